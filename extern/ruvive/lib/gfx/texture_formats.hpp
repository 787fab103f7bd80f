// Block layout of every WebGPU texture format the kit creates or uploads, and the sizes built on
// it: a mip chain's bytes, whether a size is whole blocks, a full chain's level count.
#pragma once

#include <cstdint>

#include "webgpu/wgpu_decls.h"

namespace ruvive::gfx {

struct TextureFormatInfo {
  uint8_t blockWidth;
  uint8_t blockHeight;
  uint8_t blockBytes;
  bool compressed;
};

// A format outside the table is fatal.
TextureFormatInfo format_info(WGPUTextureFormat format);
// Whether the table has the format.
bool has_format_info(WGPUTextureFormat format);
// Bytes of `levels` consecutive levels starting at a level of width x height; partial blocks
// count whole.
uint64_t mip_chain_size(WGPUTextureFormat format, uint32_t width, uint32_t height, uint32_t levels);
bool is_block_aligned(WGPUTextureFormat format, uint32_t width, uint32_t height);
// Levels of a complete chain down to 1 x 1.
uint32_t full_mip_count(uint32_t width, uint32_t height);

}  // namespace ruvive::gfx
