#pragma once
// The camera manager's current camera transform in its least form: no cameras exist in this
// build, so the identity pose at the origin is reported. Replaced by the camera manager.
class CStateManager;

// The current camera's world translation and forward column (the world's forward axis).
void GetCurrentCameraTransform(CStateManager& manager, float translation[3], float forward[3]);
