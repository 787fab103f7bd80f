#include "platform/input/aim_pointer_touch_interim.hpp"

void RunTouchFrame() {}
void PointerFrame() {}
void HandlePointerEvent(const SDL_Event&) {}
void AddMouseMotion(float, float) {}
void SetPointerMenuMode(bool) {}
double PointerMenuIdleSeconds() { return 1.0e9; }
void UpdateCursorAutoHide(bool, bool) {}
void PhotoTouchSticksHandleEvent(const SDL_Event&) {}
bool PhotoCursorWanted() { return false; }
