#include "platform/disc/disc_settings_interim.hpp"

#include <mutex>
#include <thread>

namespace {
bool gModsEnabled = true;
std::string gDisabledMods;
std::mutex gCopyMutex;
std::thread gCopyThread;
}  // namespace

void SetModsEnabled(bool on) { gModsEnabled = on; }
bool ModsEnabled() { return gModsEnabled; }
void SetDisabledModsSetting(const std::string& text) { gDisabledMods = text; }
std::string DisabledModsSetting() { return gDisabledMods; }

void JoinDiscCopyThread() {
  std::lock_guard lock(gCopyMutex);
  if (gCopyThread.joinable()) gCopyThread.join();
}

void ResetDiscSettingsForTest() {
  gModsEnabled = true;
  gDisabledMods.clear();
}
