// The process entry: control goes straight to SDL's application runner, which calls PortMain.
#define SDL_MAIN_HANDLED
#include <SDL3/SDL_main.h>

#include "platform/port_main.hpp"

namespace {
int RunPortMain(int argc, char* argv[]) { return PortMain(argc, argv); }
}  // namespace

int main(int argc, char* argv[]) { return SDL_RunApp(argc, argv, RunPortMain, nullptr); }
