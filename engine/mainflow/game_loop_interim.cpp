#include "engine/mainflow/game_loop_interim.hpp"

#include <cstdio>
#include <cstdlib>

#include "engine/audio/audio_interface.hpp"
#include "engine/audio/sound_backend_interim.hpp"
#include "platform/console/console_queue_interim.hpp"
#include "platform/frame_options.hpp"
#include "platform/harness.hpp"
#include "platform/input/input_frame.hpp"
#include "platform/savestate/savestate_interim.hpp"
#include "ruvive.hpp"

namespace {

// The game's sound memory area (its size is all the back end keeps of it).
constexpr uint32_t kSoundMemorySize = 0x1000000;

bool HarnessHoldsTheRun() { return std::getenv("ZK2_FRAMES") || std::getenv("ZK2_EXIT_AT"); }

// One presented frame: the per-frame option services run inside it, as the engine's present
// runs them.
void PresentOneFrame() {
  if (!ruvive::begin_frame()) return;
  FrameOptionServices();
  GpuSelfTestTick();
  ruvive::end_frame();
}

}  // namespace

int RunGameLoopEntry(int, char*[], SEngineBootContext&) {
  std::printf("port: the game loop is not part of this build yet\n");
  std::fflush(stdout);
  const bool held = HarnessHoldsTheRun();
  CSoundBackEnd::Initialize(48, 48, 48, 48, kSoundMemorySize);
  for (;;) {
    RunFrameLimiter();
    if (RunInputFrame()) break;
    PresentOneFrame();
    HarnessOnGameUpdate();
    RunQueuedConsoleCommands();
    RunRequestedModsReload();
    AIPumpOutput();
    if (!held) break;
  }
  CSoundBackEnd::Shutdown();
  return 0;
}
