#include "gfx/texture_formats.hpp"

#include <algorithm>

#include "log.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx {

namespace {
constexpr LogModule kLog{"ruvive::gfx"};

// The ASTC formats come in (format, sRGB twin) pairs from ASTC4x4Unorm on.
constexpr uint8_t kAstc[][2] = {{4, 4}, {5, 4},  {5, 5},  {6, 5},   {6, 6},   {8, 5},   {8, 6},
                               {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};

// Row of a format, blockBytes 0 for a format outside the table.
constexpr TextureFormatInfo row(WGPUTextureFormat format) {
  switch (format) {
    case WGPUTextureFormat_R8Unorm:
      return {1, 1, 1, false};
    case WGPUTextureFormat_R16Sint:
    case WGPUTextureFormat_RG8Unorm:
      return {1, 1, 2, false};
    case WGPUTextureFormat_R32Float:
    case WGPUTextureFormat_RGBA8Unorm:
    case WGPUTextureFormat_RGBA8UnormSrgb:
    case WGPUTextureFormat_BGRA8Unorm:
    case WGPUTextureFormat_BGRA8UnormSrgb:
      return {1, 1, 4, false};
    case WGPUTextureFormat_RGBA16Float:
      return {1, 1, 8, false};
    case WGPUTextureFormat_BC1RGBAUnorm:
    case WGPUTextureFormat_BC1RGBAUnormSrgb:
      return {4, 4, 8, true};
    case WGPUTextureFormat_BC3RGBAUnorm:
    case WGPUTextureFormat_BC3RGBAUnormSrgb:
    case WGPUTextureFormat_BC5RGUnorm:
    case WGPUTextureFormat_BC6HRGBUfloat:
    case WGPUTextureFormat_BC6HRGBFloat:
    case WGPUTextureFormat_BC7RGBAUnorm:
    case WGPUTextureFormat_BC7RGBAUnormSrgb:
      return {4, 4, 16, true};
    default:
      break;
  }
  if (format >= WGPUTextureFormat_ASTC4x4Unorm && format <= WGPUTextureFormat_ASTC12x12UnormSrgb) {
    const auto* b = kAstc[(format - WGPUTextureFormat_ASTC4x4Unorm) / 2];
    return {b[0], b[1], 16, true};
  }
  return {0, 0, 0, false};
}
}  // namespace

TextureFormatInfo format_info(WGPUTextureFormat format) {
  const TextureFormatInfo info = row(format);
  if (info.blockBytes == 0) kLog.fatal("unimplemented texture format {}", webgpu::texture_format_name(format));
  return info;
}

bool has_format_info(WGPUTextureFormat format) { return row(format).blockBytes != 0; }

uint64_t mip_chain_size(WGPUTextureFormat format, uint32_t width, uint32_t height, uint32_t levels) {
  const TextureFormatInfo info = format_info(format);
  uint64_t total = 0;
  for (uint32_t i = 0; i < levels; ++i) {
    const uint64_t w = i < 32 ? std::max(width >> i, 1u) : 1;
    const uint64_t h = i < 32 ? std::max(height >> i, 1u) : 1;
    total += uint64_t{info.blockBytes} * ((w + info.blockWidth - 1) / info.blockWidth) *
             ((h + info.blockHeight - 1) / info.blockHeight);
  }
  return total;
}

bool is_block_aligned(WGPUTextureFormat format, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return false;
  const TextureFormatInfo info = format_info(format);
  if (!info.compressed) return true;
  return width % info.blockWidth == 0 && height % info.blockHeight == 0;
}

uint32_t full_mip_count(uint32_t width, uint32_t height) {
  uint32_t count = 1;
  while (width > 1 || height > 1) {
    width = width > 1 ? width >> 1 : 1;
    height = height > 1 ? height >> 1 : 1;
    ++count;
  }
  return count;
}

}  // namespace ruvive::gfx
