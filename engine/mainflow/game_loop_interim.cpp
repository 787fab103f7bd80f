#include "engine/mainflow/game_loop_interim.hpp"

#include <cstdio>
#include <cstdlib>

#include "platform/frame_options.hpp"
#include "platform/harness.hpp"
#include "platform/input/input_frame.hpp"
#include "ruvive.hpp"

namespace {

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

int RunGameLoopEntry(int, char*[], EngineOsContext&) {
  std::printf("port: the game loop is not part of this build yet\n");
  std::fflush(stdout);
  const bool held = HarnessHoldsTheRun();
  for (;;) {
    RunFrameLimiter();
    if (RunInputFrame()) break;
    PresentOneFrame();
    HarnessOnGameUpdate();
    if (!held) break;
  }
  return 0;
}
