#include "engine/mainflow/game_loop_interim.hpp"

#include <cstdio>

int RunGameLoopEntry(int, char*[], EngineOsContext&) {
  std::printf("port: the game loop is not part of this build yet\n");
  return 0;
}
