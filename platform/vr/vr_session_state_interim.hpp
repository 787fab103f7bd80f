#pragma once
// Stand-in for the VR runtime's session state: no headset runtime is driven yet, so no session
// is ever active or running.
namespace PortVr {
// A VR session is active (the headset shows the game).
bool IsActive();
// The OpenXR session is running.
bool IsSessionRunning();
// How long the frame limiter waits for the headset's next frame, in ms.
int PacingTimeoutMs();
// Waits up to `timeoutMs` for the headset's next frame; true when one came. No headset runtime is
// driven, so no frame ever comes and nothing waits.
bool WaitForPacing(int timeoutMs);
// The controllers' gamepad mode: nothing to pump without a headset runtime.
void PumpGamepadMode();
// VR is active and the presentation is immersive (never, without a headset runtime).
bool IsImmersive();
// Tests only: pretend a session is active and running.
void SetSessionStateForTest(bool active, bool running);
// Tests only: pretend the presentation is immersive (while a session is active).
void SetImmersiveForTest(bool immersive);
}  // namespace PortVr

// The value the engine hands to the kit's begin and end of frame (no headset: an untagged frame).
unsigned long long PortFrameHandle();
// The VR menu's per-frame update at the end of every presented frame (no VR menu yet).
void VrMenuFrame();
