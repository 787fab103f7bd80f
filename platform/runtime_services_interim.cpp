#include "platform/runtime_services_interim.hpp"

#include <chrono>

namespace {
// Taken during static initialisation, before main.
const std::chrono::steady_clock::time_point g_processStart = std::chrono::steady_clock::now();
int g_inGameState = 0;          // main thread
bool g_directBootPlaced = false;  // main thread
}  // namespace

double SecondsSinceStart() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - g_processStart).count();
}
int CurrentInGameState() { return g_inGameState; }
void SetCurrentInGameState(int state) { g_inGameState = state; }
bool DirectBootPlacedPlayer() { return g_directBootPlaced; }
void SetDirectBootPlacedPlayer(bool placed) { g_directBootPlaced = placed; }
