#include "engine/mainflow/game_loop_interim.hpp"

#include <SDL3/SDL_timer.h>

#include <cstdio>
#include <cstdlib>

#include "engine/audio/audio_interface.hpp"
#include "engine/audio/sound_backend_interim.hpp"
#include "platform/frame_options.hpp"
#include "platform/harness.hpp"
#include "ruvive.hpp"

namespace {

bool ExitRequested() {
  for (const RuviveEvent* e = ruvive::poll_events(); e && e->type != RuviveEventType_None; ++e) {
    if (e->type == RuviveEventType_Exit) return true;
  }
  return false;
}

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
    if (IsHarnessRunOver()) {
      std::fprintf(stderr, "[harness] the run is over (ZK2_FRAMES); shutting down\n");
      break;
    }
    if (ExitRequested()) break;
    PresentOneFrame();
    HarnessOnGameUpdate();
    AIPumpOutput();
    HarnessOnFrame();
    if (!held) break;
    if (!HarnessSkipsFramePacing()) SDL_Delay(16);
  }
  CSoundBackEnd::Shutdown();
  return 0;
}
