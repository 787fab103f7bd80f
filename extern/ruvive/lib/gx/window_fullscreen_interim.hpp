#pragma once
// Stand-in for the GX layer's window entry point that switches fullscreen: it forwards to the
// window layer (which warns when there is no window) and remembers the request for tests.

void SetWindowFullscreen(bool on);
// The last request, and how many were made; tests only.
bool WindowFullscreenRequested();
int WindowFullscreenRequestsForTest();
