#pragma once
// The automation harness: lets a script run the game unattended and end it by itself (ZK2_FRAMES,
// ZK2_EXIT_AT), take screenshots and run console commands at given game updates or times
// (ZK2_SHOT_AT, ZK2_CONSOLE_AT), skip the intro (ZK2_SKIP_INTRO), boot uncapped (ZK2_FAST_LOAD)
// and run several ticks per frame (ZK2_TICKS_PER_FRAME). Reports through "[harness] " lines.
// Also keeps the game-update counter, the harness clock and the published game-flow state.
#include <cstdint>
#include <functional>

// Counter and clock.
std::uint32_t GetFrameCounter();
double HarnessSeconds();
void RebaseFrameCounter(std::uint32_t count);

// Run control.
bool HarnessOnGameUpdate();
void HarnessOnFrame();
bool IsHarnessRunOver();
bool HarnessSkipsFramePacing();
int TicksPerFrameOverride();

// Skip intro.
bool SkipIntroActive();
bool SkipIntroDismissMemo(std::uint32_t memoId);
bool SkipIntroSkipsCamera(std::int32_t cameraId);
void SkipIntroOnUpdate(bool freeGameplay);

// Game-flow state: -1 no game, 1 playing, 2 an in-game screen that stops play is open.
void PublishGameFlowState(int state, bool inGameplay);
int GameFlowState();
void MarkPauseScreenOpened();
bool PauseScreenOpened();

// Mouse aim is on (exactly 1) and no headset session runs.
bool IsMouseAimEnabled();

// Tests: forget everything read and counted, and read the harness clock from the given function
// (null: the steady clock).
void ResetHarnessForTest(std::function<double()> clock = nullptr);
