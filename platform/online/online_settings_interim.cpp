#include "platform/online/online_settings_interim.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/options.hpp"
#include "platform/overlay/overlay_interim.hpp"
#include "platform/settings.hpp"

namespace {

std::atomic<bool> gLiveSplit{false};
std::atomic<bool> gSplitUpgrades{true};
std::mutex gTimerLinkMutex;
std::string gAddress = "127.0.0.1:16834";
TimerClientState gTimer;
bool gDiscord = false;
bool gDiscordRunning = false;
bool gCheckUnderWay = false;
int gChecksRequested = 0;

// Starts, restarts or stops the timer client with the values in effect.
void ReapplyTimerClient() {
  if (SettingSideEffectsHeld()) return;
  const bool enabled = LiveSplitEnabled();
  const std::string address = LiveSplitAddress();
  const bool split = LiveSplitSplitUpgrades();
  std::lock_guard lock(gTimerLinkMutex);
  if (!enabled) {
    gTimer.running = false;
    return;
  }
  if (gTimer.running && gTimer.address == address && gTimer.splitUpgrades == split) return;
  gTimer.running = true;
  gTimer.address = address;
  gTimer.splitUpgrades = split;
  ++gTimer.starts;
}

}  // namespace

void StartDiscordPresence(bool on) {
  if (SettingSideEffectsHeld()) return;
  gDiscord = on;
  if (on && !gDiscordRunning) gDiscordRunning = true;
}

bool DiscordPresenceRunning() { return gDiscordRunning; }

void RequestUpdateCheck() {
  if (SettingSideEffectsHeld() || !UpdateCheckerStarted() || gCheckUnderWay) return;
  ++gChecksRequested;
}

int UpdateChecksRequested() { return gChecksRequested; }

void SetLiveSplitEnabled(bool on) {
  gLiveSplit.store(on);
  ReapplyTimerClient();
}

void SetLiveSplitSplitUpgrades(bool on) {
  gSplitUpgrades.store(on);
  ReapplyTimerClient();
}

void SetLiveSplitAddress(const std::string& address) {
  {
    std::lock_guard lock(gTimerLinkMutex);
    gAddress = address;
  }
  ReapplyTimerClient();
}

bool LiveSplitEnabled() { return EnvFlag("ZK2_LIVESPLIT", gLiveSplit.load()); }
bool LiveSplitSplitUpgrades() { return EnvFlag("ZK2_LIVESPLIT_SPLIT_UPGRADES", gSplitUpgrades.load()); }

std::string LiveSplitAddress() {
  const char* v = std::getenv("ZK2_LIVESPLIT_ADDR");
  if (v && *v) return v;
  std::lock_guard lock(gTimerLinkMutex);
  return gAddress;
}

TimerClientState TimerClient() {
  std::lock_guard lock(gTimerLinkMutex);
  return gTimer;
}

void ResetOnlineSettingsForTest() {
  gLiveSplit.store(false);
  gSplitUpgrades.store(true);
  std::lock_guard lock(gTimerLinkMutex);
  gAddress = "127.0.0.1:16834";
  gTimer = TimerClientState{};
  gDiscord = false;
  gDiscordRunning = false;
  gCheckUnderWay = false;
  gChecksRequested = 0;
}
