#include "engine/mainflow/game_loop_interim.hpp"

#include <SDL3/SDL_timer.h>

#include <cstdio>
#include <cstdlib>

#include "engine/audio/audio_interface.hpp"
#include "engine/audio/sound_backend_interim.hpp"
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

}  // namespace

int RunGameLoopEntry(int, char*[], EngineOsContext&) {
  std::printf("port: the game loop is not part of this build yet\n");
  std::fflush(stdout);
  const bool held = HarnessHoldsTheRun();
  CSoundBackEnd::Initialize(48, 48, 48, 48, kSoundMemorySize);
  for (;;) {
    if (ExitRequested()) break;
    if (ruvive::begin_frame()) ruvive::end_frame();
    HarnessOnGameUpdate();
    AIPumpOutput();
    HarnessOnFrame();
    if (IsHarnessRunOver() || !held) break;
    if (!HarnessSkipsFramePacing()) SDL_Delay(16);
  }
  CSoundBackEnd::Shutdown();
  return 0;
}
