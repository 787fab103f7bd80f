#pragma once
// Device feature flags in their least form: set by device creation, read by the GX API. Both stay
// 0 until a device layer sets them.
#include <cstdint>

namespace ruvive::webgpu {
// Device creation came through with the complete set of features and limits it asked for.
extern uint8_t full_feature_set;
// The device has BC texture compression.
extern uint8_t bc_textures;
// A WebGPU device has been created.
extern uint8_t device_available;
}  // namespace ruvive::webgpu
