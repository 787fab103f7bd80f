#include "platform/savestate/savestate_interim.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "engine/foundation/pak_reload_interim.hpp"
#include "platform/disc/mods_mount.hpp"
#include "platform/options.hpp"

namespace {
// Set by any thread that asks; taken by the main flow's tick.
std::atomic<bool> gModsReloadRequested{false};
std::atomic<bool> gModsReloading{false};
}  // namespace

void ReleaseSavestateState() {}
bool IsSaveStateRestorePending() { return false; }

void WriteResumeSnapshotOnQuit(bool) {
  if (OptionQuickResume()) std::fprintf(stderr, "resume: not written - no game running, no snapshot\n");
}
void FlushResumeSnapshot() {}
void FlushResumeSnapshotAndClose() {}

void RequestModsReload() { gModsReloadRequested.store(true); }

bool IsModsReloadPending() { return gModsReloadRequested.load() || gModsReloading.load(); }

void RunRequestedModsReload() {
  if (!gModsReloadRequested.load()) return;
  gModsReloading.store(true);
  gModsReloadRequested.store(false);
  ReloadPaksAround([] { ReloadMods(); });
  std::fprintf(stderr, "mods reloaded (%u disc file(s))\n", ModsTable().servedCount);
  gModsReloading.store(false);
}

namespace {
// Main thread.
bool g_quickResumePending = false;
unsigned g_quickResumeWorld = 0;
unsigned g_quickResumeArea = 0;
}  // namespace

bool GetQuickResumeTarget(unsigned& world, unsigned& area) {
  if (!g_quickResumePending || std::getenv("ZK2_WORLD") || std::getenv("ZK2_TELEPORT")) return false;
  world = g_quickResumeWorld;
  area = g_quickResumeArea;
  return true;
}

void SetQuickResumeTarget(bool pending, unsigned world, unsigned area) {
  g_quickResumePending = pending;
  g_quickResumeWorld = world;
  g_quickResumeArea = area;
}
