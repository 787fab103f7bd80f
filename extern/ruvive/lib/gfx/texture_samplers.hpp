// WebGPU sampler descriptors from a GX texture binding's two sampler mode words, adapted to
// WebGPU's rules and to textures whose mip chains are special.
#pragma once

#include <cstdint>

#include "webgpu/wgpu_decls.h"

namespace ruvive::gfx {

// What the sampler reads of a binding: its texture's mip traits (no texture: all defaults) and
// the two mode words.
struct SamplerBinding {
  bool hasTexture = false;
  // 0, or the mipmap filter used where GX asks for no mipmapping (replacement textures).
  uint8_t mipFilterOverride = 0;
  bool distinctMips = false;
  uint32_t mode0 = 0;
  uint32_t mode1 = 0;
};

// maxAnisotropy: the kit's setting (1 to 16). A wrap field of 3 is logged once and taken as
// clamp.
WGPUSamplerDescriptor sampler_descriptor(const SamplerBinding& binding, uint16_t maxAnisotropy);
// With the kit's current anisotropy setting.
WGPUSamplerDescriptor sampler_descriptor(const SamplerBinding& binding);

}  // namespace ruvive::gfx
