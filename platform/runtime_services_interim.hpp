#pragma once
// Port runtime services the engine's front-end skip and radial selectors read, in their least
// form: the process clock, the in-game state the game mode last set, and whether a direct boot
// already placed the player.
#include <cstdint>

// Seconds since the process started (high-resolution counter).
double SecondsSinceStart();
// The in-game state last set by the game mode (1 is normal play); 0 before any.
int CurrentInGameState();
void SetCurrentInGameState(int state);
// True once a direct boot (a world and area asked for at start) has placed the player.
bool DirectBootPlacedPlayer();
void SetDirectBootPlacedPlayer(bool placed);
