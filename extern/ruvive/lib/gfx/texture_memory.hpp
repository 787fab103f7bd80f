// Texture memory accounting: the byte estimate charged to a texture allocation site.
#pragma once

#include <cstdint>

#include "webgpu/wgpu_decls.h"

namespace ruvive::gfx {

// Bytes a texture of that descriptor is charged: the exact chain for block-compressed formats,
// else texel size x width x height plus a third for a mip chain; times layers and samples.
uint64_t texture_allocation_estimate(WGPUTextureFormat format, uint32_t width, uint32_t height, uint32_t mipCount,
                                     uint32_t layers, uint32_t samples);

}  // namespace ruvive::gfx
