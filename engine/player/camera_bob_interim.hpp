#pragma once
// The least form of the player's camera-bob settings: the two static tables that publishing the
// tweaks fills (eight bob values, then six wander and scale values).
inline constexpr int kCameraBobFirstCount = 8;
inline constexpr int kCameraBobSecondCount = 6;

float* CameraBobFirstSettings();
float* CameraBobSecondSettings();
