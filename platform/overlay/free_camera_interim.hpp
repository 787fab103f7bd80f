#pragma once
// The free camera's controller state in its least form: its pose, move input and look deltas.
// Replaced by the overlay's free camera and photo mode.
struct FreeCameraPose {
  float x = 0, y = 0, z = 0;
  float yawDegrees = 0, pitchDegrees = 0, rollDegrees = 0;
};

// Stores the pose of a camera world transform given by its translation and its forward column:
// yaw = atan2(-forward.x, forward.y), pitch = asin(forward.z clamped to [-1, 1]), in degrees.
void CaptureFreeCameraPose(const float translation[3], const float forward[3]);
FreeCameraPose GetFreeCameraPose();
// Each clamped to [-1, 1]; NaN or infinity stores 0.
void SetFreeCameraMoveInput(float sideways, float forward);
void GetFreeCameraMoveInput(float& sideways, float& forward);
// The accumulated look deltas that the photo-mode input adds to and the free camera consumes.
struct FreeCameraLook {
  float yaw = 0, pitch = 0;
};
FreeCameraLook& FreeCameraLookDeltas();
