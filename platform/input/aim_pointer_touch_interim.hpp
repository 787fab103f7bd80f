#pragma once
// Stand-in for the input frame's later layers: the touch controls' step, the pointer layer, the
// mouse aim and the cursor's auto-hide. Each takes what the frame hands it and does nothing yet.
#include <SDL3/SDL_events.h>

void RunTouchFrame();
void PointerFrame();
void HandlePointerEvent(const SDL_Event& event);
void AddMouseMotion(float dx, float dy);
void SetPointerMenuMode(bool on);
// Seconds since the pointer layer last served a menu; large while it never did.
double PointerMenuIdleSeconds();
void UpdateCursorAutoHide(bool realMouseUsed, bool photoCursorWanted);
void PhotoTouchSticksHandleEvent(const SDL_Event& event);
bool PhotoCursorWanted();
