#include "platform/harness.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/console/console_queue_interim.hpp"
#include "platform/input/input_interim.hpp"
#include "platform/options.hpp"
#include "platform/savestate/savestate_interim.hpp"
#include "platform/vr/openxr_integration_interim.hpp"
#include "screenshot.hpp"

namespace {

struct TimeShot {
  double seconds = 0;
  bool fired = false;
};
struct UpdateCommand {
  int update = 0;
  std::string command;
};
struct TimeCommand {
  double seconds = 0;
  std::string command;
  bool fired = false;
};

struct HarnessState {
  std::uint32_t counter = 0;
  std::uint32_t startValue = 0;
  double lastUpdateSeconds = 0;
  bool anyUpdate = false;
  bool stallWarned = false;
  bool runOver = false;
  bool loaded = false;
  int frameLimit = 0;
  double exitAt = 0;
  std::vector<int> shotUpdates;
  std::vector<TimeShot> shotTimes;
  std::vector<UpdateCommand> consoleUpdates;
  std::vector<TimeCommand> consoleTimes;

  bool skipLoaded = false;
  bool skipActive = false;
  int skipBudget = 3600;
  bool skipDone = false;
  int skipUpdatesSeen = 0;
  int skipConsecutive = 0;
  int skipMemos = 0;
  std::int32_t lastSkippedCamera = -1;
  bool inGameplay = false;
};

HarnessState gHarness;
std::atomic<int> gFlowState{-1};
std::atomic<bool> gPauseScreen{false};
std::function<double()> gClockForTest;

bool NoGameUpdateYet() { return !gHarness.anyUpdate; }

void ParseShotList(const char* text) {
  const char* p = text;
  for (;;) {
    char* end = nullptr;
    if (*p == 't') {
      const double seconds = std::strtod(p + 1, &end);
      if (end == p + 1) break;
      gHarness.shotTimes.push_back({seconds, false});
    } else {
      if (*p == '\0') break;
      const long update = std::strtol(p, &end, 10);
      if (end == p) break;
      if (update > 0) gHarness.shotUpdates.push_back(static_cast<int>(update));
    }
    p = end;
    if (*p == ',') ++p;
  }
}

void ParseConsoleList(const std::string& text) {
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t semi = text.find(';', pos);
    if (semi == std::string::npos) semi = text.size();
    const std::string segment = text.substr(pos, semi - pos);
    pos = semi + 1;
    if (segment.empty()) continue;
    const std::size_t colon = segment.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = segment.substr(0, colon);
    const std::string command = segment.substr(colon + 1);
    if (!key.empty() && key[0] == 't') {
      gHarness.consoleTimes.push_back({std::atof(key.c_str() + 1), command, false});
    } else {
      const int update = std::atoi(key.c_str());
      if (update >= 1) gHarness.consoleUpdates.push_back({update, command});
    }
  }
}

void LoadHarness() {
  if (gHarness.loaded) return;
  gHarness.loaded = true;
  if (const char* exitAt = std::getenv("ZK2_EXIT_AT")) gHarness.exitAt = std::atof(exitAt);
  if (const char* shots = std::getenv("ZK2_SHOT_AT")) {
    ParseShotList(shots);
    std::fprintf(stderr, "[harness] ZK2_SHOT_AT=%s: %zu screenshot(s) at those game updates\n", shots,
                 gHarness.shotUpdates.size());
  }
  if (const char* console = std::getenv("ZK2_CONSOLE_AT")) {
    ParseConsoleList(console);
    std::fprintf(stderr, "[harness] ZK2_CONSOLE_AT: %zu console command(s) at given game updates\n",
                 gHarness.consoleUpdates.size());
  }
  if (const char* frames = std::getenv("ZK2_FRAMES")) {
    const int limit = std::atoi(frames);
    if (limit <= 0) {
      std::fprintf(stderr, "[harness] ZK2_FRAMES=%s is not a positive frame count; no limit\n", frames);
    } else {
      gHarness.frameLimit = limit;
      std::fprintf(stderr, "[harness] ZK2_FRAMES=%d: the run ends itself after %d game updates\n", limit, limit);
    }
  }
}

void LoadSkipIntro() {
  if (gHarness.skipLoaded) return;
  gHarness.skipLoaded = true;
  const char* skip = std::getenv("ZK2_SKIP_INTRO");
  if (!skip) return;
  gHarness.skipActive = skip[0] != '\0' && skip[0] != '0';
  if (!gHarness.skipActive) return;
  if (const char* budget = std::getenv("ZK2_SKIP_INTRO_FRAMES")) {
    const int value = std::atoi(budget);
    if (value > 0) gHarness.skipBudget = value;
  }
  std::fprintf(stderr,
               "[harness] ZK2_SKIP_INTRO=%s: HUD memos are dismissed and the level-load text is not played until "
               "gameplay (budget %d game updates)\n",
               skip, gHarness.skipBudget);
}

bool SkipIntroRunning() {
  LoadSkipIntro();
  return gHarness.skipActive && !gHarness.skipDone;
}

}  // namespace

std::uint32_t GetFrameCounter() { return gHarness.counter; }

double HarnessSeconds() {
  if (gClockForTest) return gClockForTest();
  static const auto zero = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - zero).count();
}

void RebaseFrameCounter(std::uint32_t count) {
  if (gHarness.anyUpdate) return;
  gHarness.counter = count;
  gHarness.startValue = count;
  std::fprintf(stderr,
               "[harness] direct boot: the update count starts at %u, where a save-world boot served its warp "
               "(ZK2_FRAMES, @f and `frame` keep their meaning)\n",
               count);
}

bool HarnessOnGameUpdate() {
  LoadHarness();
  const std::uint32_t before = gHarness.counter++;
  const double now = HarnessSeconds();
  if (before == gHarness.startValue) std::fprintf(stderr, "[harness] the first game update is at %.1f s\n", now);
  gHarness.anyUpdate = true;
  gHarness.lastUpdateSeconds = now;
  gHarness.stallWarned = false;
  const int counter = static_cast<int>(gHarness.counter);
  for (const int update : gHarness.shotUpdates) {
    if (update != counter) continue;
    std::fprintf(stderr, "[harness] screenshot at game update %d\n", update);
    ruvive::request_screenshot();
  }
  for (const UpdateCommand& entry : gHarness.consoleUpdates) {
    if (entry.update != counter) continue;
    std::fprintf(stderr, "[harness] console at game update %d: %s\n", entry.update, entry.command.c_str());
    QueueConsoleCommand(entry.command.c_str(), entry.command.size());
  }
  if (gHarness.frameLimit > 0 && !gHarness.runOver && gHarness.counter >= static_cast<std::uint32_t>(gHarness.frameLimit)) {
    gHarness.runOver = true;
    return true;
  }
  return false;
}

void HarnessOnFrame() {
  LoadHarness();
  const bool timed = !gHarness.shotTimes.empty() || !gHarness.consoleTimes.empty() || gHarness.exitAt > 0;
  const double now = timed ? HarnessSeconds() : 0;
  const int counter = static_cast<int>(gHarness.counter);
  for (TimeShot& shot : gHarness.shotTimes) {
    if (shot.fired || shot.seconds > now) continue;
    shot.fired = true;
    std::fprintf(stderr, "[harness] screenshot at %.1f s (game update %d)\n", now, counter);
    ruvive::request_screenshot();
  }
  for (TimeCommand& entry : gHarness.consoleTimes) {
    if (entry.fired || entry.seconds > now) continue;
    entry.fired = true;
    std::fprintf(stderr, "[harness] console at %.1f s (game update %d): %s\n", now, counter, entry.command.c_str());
    QueueConsoleCommand(entry.command.c_str(), entry.command.size());
  }
  if (gHarness.exitAt > 0 && now >= gHarness.exitAt && !gHarness.runOver) {
    std::fprintf(stderr, "[harness] ZK2_EXIT_AT=%.1f: the run ends itself at %.1f s\n", gHarness.exitAt, now);
    gHarness.runOver = true;
  }
  if (NoGameUpdateYet() || gHarness.stallWarned) return;
  const double since = HarnessSeconds() - gHarness.lastUpdateSeconds;
  if (since < 30.0) return;
  gHarness.stallWarned = true;
  std::fprintf(stderr,
               "[harness] no game update for %.1f s (%d updates so far, limit %d): the game may be paused - a paused "
               "game performs no game update, so ZK2_FRAMES is never reached and only the script's timeout ends the "
               "run\n",
               since, counter, gHarness.frameLimit);
}

bool IsHarnessRunOver() { return gHarness.runOver; }

int TicksPerFrameOverride() {
  const char* text = std::getenv("ZK2_TICKS_PER_FRAME");
  const int value = text ? std::atoi(text) : 0;
  return value >= 1 && value <= 16 ? value : 0;
}

bool HarnessSkipsFramePacing() {
  static const bool fastLoad = [] {
    const char* fast = std::getenv("ZK2_FAST_LOAD");
    const char* frontEnd = std::getenv("ZK2_SKIP_FRONTEND");
    return fast && fast[0] == '1' && frontEnd && frontEnd[0] != '\0' && frontEnd[0] != '0';
  }();
  static const int ticks = TicksPerFrameOverride();
  if (ticks != 0 && !OptionFrameLimit()) return true;
  return fastLoad && NoGameUpdateYet();
}

bool IsMouseAimEnabled() {
  EnsureAimOptionsLoaded();
  return MouseAimSetting() && !PortVr::IsSessionRunning();
}

bool SkipIntroActive() {
  LoadSkipIntro();
  return gHarness.skipActive;
}

bool SkipIntroDismissMemo(std::uint32_t memoId) {
  if (!SkipIntroRunning()) return false;
  ++gHarness.skipMemos;
  std::fprintf(stderr, "[harness] ZK2_SKIP_INTRO dismissed HUD memo %08x at %.1f s\n", memoId, HarnessSeconds());
  return true;
}

bool SkipIntroSkipsCamera(std::int32_t cameraId) {
  if (IsSaveStateRestorePending()) return true;
  if (!SkipIntroRunning()) return false;
  if (cameraId != gHarness.lastSkippedCamera) {
    gHarness.lastSkippedCamera = cameraId;
    std::fprintf(stderr, "[harness] ZK2_SKIP_INTRO skips cinematic camera %04x at %.1f s\n",
                 static_cast<unsigned>(cameraId) & 0xFFFFu, HarnessSeconds());
  }
  return true;
}

void SkipIntroOnUpdate(bool freeGameplay) {
  if (!SkipIntroRunning()) return;
  ++gHarness.skipUpdatesSeen;
  if (freeGameplay && gHarness.inGameplay) {
    if (gHarness.skipConsecutive++ >= 119) {
      gHarness.skipDone = true;
      std::fprintf(stderr, "[harness] gameplay reached at %.1f s (frame %u)\n", HarnessSeconds(), gHarness.counter);
      return;
    }
  } else {
    gHarness.skipConsecutive = 0;
  }
  if (gHarness.skipUpdatesSeen >= gHarness.skipBudget) {
    gHarness.skipDone = true;
    std::fprintf(stderr,
                 "[harness] ZK2_SKIP_INTRO gave up after %d game updates at %.1f s (%d memo(s) dismissed); no longer "
                 "dismissing\n",
                 gHarness.skipBudget, HarnessSeconds(), gHarness.skipMemos);
  }
}

void PublishGameFlowState(int state, bool inGameplay) {
  gPauseScreen.store(false);
  gFlowState.store(state);
  gHarness.inGameplay = inGameplay;
  if (!inGameplay) gHarness.skipConsecutive = 0;
}

int GameFlowState() { return gFlowState.load(); }
void MarkPauseScreenOpened() { gPauseScreen.store(true); }
bool PauseScreenOpened() { return gPauseScreen.load(); }

void ResetHarnessForTest(std::function<double()> clock) {
  gHarness = HarnessState{};
  gFlowState = -1;
  gPauseScreen = false;
  gClockForTest = std::move(clock);
}
