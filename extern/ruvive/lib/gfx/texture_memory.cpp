#include "gfx/texture_memory.hpp"

#include <algorithm>
#include <string_view>

#include "gfx/texture_formats.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx {

namespace {
// Bytes per texel of an uncompressed format, from its name: the leading channel letters times the
// bit count after them.
uint64_t texel_bytes(WGPUTextureFormat format, std::string_view name) {
  switch (format) {
    case WGPUTextureFormat_Depth32FloatStencil8:
      return 8;
    case WGPUTextureFormat_Depth16Unorm:
      return 2;
    case WGPUTextureFormat_Stencil8:
      return 1;
    case WGPUTextureFormat_RGB10A2Uint:
    case WGPUTextureFormat_RGB10A2Unorm:
    case WGPUTextureFormat_RG11B10Ufloat:
    case WGPUTextureFormat_RGB9E5Ufloat:
      return 4;
    default:
      break;
  }
  size_t channels = 0;
  while (channels < name.size() && std::string_view("RGBA").find(name[channels]) != std::string_view::npos) ++channels;
  if (channels == 0) return 4;
  uint64_t bits = 0;
  for (size_t i = channels; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) bits = bits * 10 + (name[i] - '0');
  const uint64_t product = channels * bits;
  return product < 9 ? 1 : product / 8;
}
}  // namespace

uint64_t texture_allocation_estimate(WGPUTextureFormat format, uint32_t width, uint32_t height, uint32_t mipCount,
                                     uint32_t layers, uint32_t samples) {
  const std::string_view name = webgpu::texture_format_name(format);
  uint64_t bytes;
  if (name.starts_with("BC") || name.starts_with("ETC2") || name.starts_with("EAC") || name.starts_with("ASTC")) {
    bytes = mip_chain_size(format, width, height, mipCount);
  } else {
    bytes = texel_bytes(format, name) * width * height;
    if (mipCount > 1) bytes += bytes / 3;
  }
  return bytes * std::max(layers, 1u) * std::max(samples, 1u);
}

}  // namespace ruvive::gfx
