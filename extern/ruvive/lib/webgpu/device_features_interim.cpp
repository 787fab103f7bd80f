#include "webgpu/device_features_interim.hpp"

namespace ruvive::webgpu {
uint8_t full_feature_set = 0;
uint8_t bc_textures = 0;
uint8_t device_available = 0;
}  // namespace ruvive::webgpu
