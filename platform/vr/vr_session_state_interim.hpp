#pragma once
// Stand-in for the VR runtime's session state: no headset runtime is driven yet, so no session
// is ever active or running.
namespace PortVr {
// A VR session is active (the headset shows the game).
bool IsActive();
// The OpenXR session is running.
bool IsSessionRunning();
// Tests only: pretend a session is active and running.
void SetSessionStateForTest(bool active, bool running);
}  // namespace PortVr
