#include "engine/cameras/camera_transform_interim.hpp"

void GetCurrentCameraTransform(CStateManager&, float translation[3], float forward[3]) {
  translation[0] = translation[1] = translation[2] = 0.0f;
  forward[0] = 0.0f;
  forward[1] = 1.0f;
  forward[2] = 0.0f;
}
