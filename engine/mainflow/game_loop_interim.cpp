#include "engine/mainflow/game_loop_interim.hpp"

#include <SDL3/SDL_timer.h>

#include <cstdio>
#include <cstdlib>

#include "platform/harness.hpp"
#include "ruvive.hpp"

namespace {

bool ExitRequested() {
  for (const RuviveEvent* e = ruvive::poll_events(); e && e->type != RuviveEventType_None; ++e) {
    if (e->type == RuviveEventType_Exit) return true;
  }
  return false;
}

bool HarnessHoldsTheRun() { return std::getenv("ZK2_FRAMES") || std::getenv("ZK2_EXIT_AT"); }

}  // namespace

int RunGameLoopEntry(int, char*[], SEngineBootContext&) {
  std::printf("port: the game loop is not part of this build yet\n");
  std::fflush(stdout);
  const bool held = HarnessHoldsTheRun();
  for (;;) {
    if (ExitRequested()) break;
    if (ruvive::begin_frame()) ruvive::end_frame();
    HarnessOnGameUpdate();
    HarnessOnFrame();
    if (IsHarnessRunOver() || !held) break;
    if (!HarnessSkipsFramePacing()) SDL_Delay(16);
  }
  return 0;
}
