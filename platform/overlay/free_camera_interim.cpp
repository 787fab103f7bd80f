#include "platform/overlay/free_camera_interim.hpp"

#include <algorithm>
#include <cmath>

namespace {
FreeCameraPose gPose;
float gMoveSideways = 0, gMoveForward = 0;
FreeCameraLook gLook;

float ClampInput(float v) { return std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f; }
}  // namespace

void CaptureFreeCameraPose(const float translation[3], const float forward[3]) {
  constexpr float kDegrees = 57.29577951308232f;
  gPose.x = translation[0];
  gPose.y = translation[1];
  gPose.z = translation[2];
  gPose.yawDegrees = std::atan2(-forward[0], forward[1]) * kDegrees;
  gPose.pitchDegrees = std::asin(std::clamp(forward[2], -1.0f, 1.0f)) * kDegrees;
  gPose.rollDegrees = 0;
}

FreeCameraPose GetFreeCameraPose() { return gPose; }

void SetFreeCameraMoveInput(float sideways, float forward) {
  gMoveSideways = ClampInput(sideways);
  gMoveForward = ClampInput(forward);
}

void GetFreeCameraMoveInput(float& sideways, float& forward) {
  sideways = gMoveSideways;
  forward = gMoveForward;
}

FreeCameraLook& FreeCameraLookDeltas() { return gLook; }
