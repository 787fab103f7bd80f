#include "engine/mainflow/game_loop_interim.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine/audio/audio_interface.hpp"
#include "engine/audio/sound_backend_interim.hpp"
#include "engine/mainflow/engine_startup_interim.hpp"
#include "os/os_time.hpp"
#include "platform/console/console_queue_interim.hpp"
#include "platform/frame_options.hpp"
#include "platform/harness.hpp"
#include "pad/pad.hpp"
#include "platform/input/input_frame.hpp"
#include "platform/savestate/savestate_interim.hpp"
#include "ruvive.hpp"

namespace {

// The game's sound memory area (its size is all the back end keeps of it).
constexpr uint32_t kSoundMemorySize = 0x1000000;

// One frame lasts 1/60 s; the factory gets what update and draw left of it, less 0.75 ms.
constexpr std::int64_t kFrameMicroseconds = 16667;
constexpr std::int64_t kFrameReserveMicroseconds = 750;

std::int64_t NowMicroseconds() { return OSGetTimeTicks() / 40; }

bool HarnessHoldsTheRun() { return std::getenv("ZK2_FRAMES") || std::getenv("ZK2_EXIT_AT"); }

// One presented frame: the per-frame option services run inside it, as the engine's present
// runs them.
void PresentOneFrame() {
  if (!ruvive::begin_frame()) return;
  FrameOptionServices();
  GpuSelfTestTick();
  ruvive::end_frame();
}

// The game's controller layer in its least form: reads the four pads at each tick and reports a
// port whose buttons changed, so that an unattended run shows what reached the game.
void ReadPadsForTick() {
  static std::uint16_t lastButtons[4]{};
  PadStatusRecord status[4];
  PADRead(status);
  for (int port = 0; port < 4; ++port) {
    if (status[port].err != PAD_ERR_NONE || status[port].buttons == lastButtons[port]) continue;
    lastButtons[port] = status[port].buttons;
    std::printf("port: pad %d buttons 0x%04x at update %u\n", port, status[port].buttons, GetFrameCounter() + 1);
  }
}

}  // namespace

int RunGameLoopEntry(int, char*[], SEngineBootContext&) {
  std::printf("port: the game loop is not part of this build yet\n");
  std::fflush(stdout);
  const bool held = HarnessHoldsTheRun();
  CSoundBackEnd::Initialize(48, 48, 48, 48, kSoundMemorySize);
  PADInit();
  CreateGameGlobals();
  InitEngineGlobals();
  MountStartupPaks();
  LoadStartupTweaks();
  for (;;) {
    RunFrameLimiter();
    const std::int64_t frameStart = NowMicroseconds();
    if (RunInputFrame()) break;
    RunResourcePumps();
    PresentOneFrame();
    RepublishPortStatuses();
    ReadPadsForTick();
    HarnessOnGameUpdate();
    RunQueuedConsoleCommands();
    RunRequestedModsReload();
    AIPumpOutput();
    RunFrameBudget(kFrameMicroseconds - (NowMicroseconds() - frameStart) - kFrameReserveMicroseconds, false);
    if (!held) break;
  }
  DestroyGameGlobals();
  ShutdownEngineGlobals();
  CSoundBackEnd::Shutdown();
  return 0;
}
