#include "engine/player/camera_bob_interim.hpp"

namespace {
// Written once when the tweaks are published (main thread), read by the camera bob.
float g_first[kCameraBobFirstCount] = {};
float g_second[kCameraBobSecondCount] = {};
}  // namespace

float* CameraBobFirstSettings() { return g_first; }
float* CameraBobSecondSettings() { return g_second; }
