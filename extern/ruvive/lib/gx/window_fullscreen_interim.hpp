#pragma once
// Stand-in for the GX layer's window entry point that switches fullscreen; the window layer
// takes the request once it exists.

void SetWindowFullscreen(bool on);
// The last request, and how many were made; tests only.
bool WindowFullscreenRequested();
int WindowFullscreenRequestsForTest();
