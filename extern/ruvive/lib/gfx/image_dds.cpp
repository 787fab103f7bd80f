#include "gfx/image_dds.hpp"

#include <SDL3/SDL_iostream.h>

#include <atomic>
#include <cstring>

#include "gfx/file_services.hpp"
#include "gfx/image_png.hpp"
#include "gfx/texture_formats.hpp"
#include "log.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx::dds {

namespace {
constexpr LogModule kLog{"ruvive::gfx"};
constexpr uint32_t kMagic = 0x20534444;  // "DDS "
constexpr uint32_t kMipCountFlag = 0x20000;
constexpr uint32_t kFourCcFlag = 0x4, kRgbFlag = 0x40;
constexpr uint32_t kCapsComplex = 0x8, kCapsMipmap = 0x400000;
constexpr uint32_t kCaps2Cube = 0x200, kCaps2Volume = 0x200000;
constexpr uint64_t kHeaderSize = 128, kDx10HeaderSize = 148;

uint32_t u32(const uint8_t* p, size_t offset) {
  uint32_t v;
  std::memcpy(&v, p + offset, 4);
  return v;
}

constexpr uint32_t fourcc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

uint32_t format_from_dxgi(uint32_t dxgi) {
  switch (dxgi) {
    case 10: return WGPUTextureFormat_RGBA16Float;
    case 28: return WGPUTextureFormat_RGBA8Unorm;
    case 29: return WGPUTextureFormat_RGBA8UnormSrgb;
    case 71: return WGPUTextureFormat_BC1RGBAUnorm;
    case 72: return WGPUTextureFormat_BC1RGBAUnormSrgb;
    case 77: return WGPUTextureFormat_BC3RGBAUnorm;
    case 78: return WGPUTextureFormat_BC3RGBAUnormSrgb;
    case 83: return WGPUTextureFormat_BC5RGUnorm;
    case 87: return WGPUTextureFormat_BGRA8Unorm;
    case 95: return WGPUTextureFormat_BC6HRGBUfloat;
    case 96: return WGPUTextureFormat_BC6HRGBFloat;
    case 98: return WGPUTextureFormat_BC7RGBAUnorm;
    case 99: return WGPUTextureFormat_BC7RGBAUnormSrgb;
    default: break;
  }
  if (dxgi >= 134 && dxgi <= 187) {
    const uint32_t k = (dxgi - 134) / 4, srgb = (dxgi - 134) % 4;
    if (srgb <= 1) return WGPUTextureFormat_ASTC4x4Unorm + 2 * k + srgb;
  }
  return 0;
}

uint32_t format_from_pixel_format(const uint8_t* p, uint64_t length) {
  const uint32_t flags = u32(p, 80);
  if ((flags & kFourCcFlag) != 0) {
    const uint32_t code = u32(p, 84);
    if (code == fourcc("DXT1")) return WGPUTextureFormat_BC1RGBAUnorm;
    if (code == fourcc("DXT5")) return WGPUTextureFormat_BC3RGBAUnorm;
    if (code == fourcc("ATI2")) return WGPUTextureFormat_BC5RGUnorm;
    if (code != fourcc("DX10") || length < kDx10HeaderSize) return 0;
    if (u32(p, 132) != 3 || u32(p, 140) != 1) return 0;
    return format_from_dxgi(u32(p, 128));
  }
  if ((flags & kRgbFlag) == 0 || u32(p, 88) != 32) return 0;
  const uint32_t r = u32(p, 92), g = u32(p, 96), b = u32(p, 100), a = u32(p, 104);
  if (r == 0xFF && g == 0xFF00 && b == 0xFF0000 && a == 0xFF000000) return WGPUTextureFormat_RGBA8Unorm;
  if (r == 0xFF0000 && g == 0xFF00 && b == 0xFF && a == 0xFF000000) return WGPUTextureFormat_BGRA8Unorm;
  return 0;
}

bool is_astc(uint32_t format) {
  return format >= WGPUTextureFormat_ASTC4x4Unorm && format <= WGPUTextureFormat_ASTC12x12UnormSrgb;
}

// ASTC data reach no upload on a device without ASTC: refused here, said once per run.
bool device_takes(uint32_t format) {
  if (!is_astc(format) || has_texture_compression_astc) return true;
  static std::atomic<bool> said{false};
  if (!said.exchange(true)) kLog.warn("DDS: this device has no ASTC textures; ASTC files are refused");
  return false;
}

std::optional<ConvertedImage> copy_image(uint32_t format, uint32_t width, uint32_t height, uint32_t levels,
                                         const uint8_t* data, uint64_t size) {
  ConvertedImage image;
  image.format = format;
  image.width = width;
  image.height = height;
  image.mip_count = levels;
  image.data.append(data, size);
  image.distinct_mips = false;
  return image;
}

}  // namespace

std::optional<DdsInfo> parse_header(const void* bytes, uint64_t length) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  if (p == nullptr || length < kHeaderSize || u32(p, 0) != kMagic) return std::nullopt;
  if (u32(p, 4) != 124 || u32(p, 76) != 32) return std::nullopt;
  const uint32_t height = u32(p, 12), width = u32(p, 16);
  if (width == 0 || height == 0) return std::nullopt;
  // Sides past the device's limit could not be uploaded, and their chain sizes could overflow.
  const uint32_t limit = png::image_dimension_limit();
  if (width > limit || height > limit) return std::nullopt;
  if ((u32(p, 112) & (kCaps2Cube | kCaps2Volume)) != 0) return std::nullopt;
  const uint32_t format = format_from_pixel_format(p, length);
  if (format == 0) return std::nullopt;
  uint32_t levels = u32(p, 28);
  if (levels < 2) {
    levels = 1;
  } else {
    const uint32_t caps = u32(p, 108);
    if ((u32(p, 8) & kMipCountFlag) == 0 || (caps & kCapsComplex) == 0 || (caps & kCapsMipmap) == 0 ||
        levels > full_mip_count(width, height)) {
      return std::nullopt;
    }
  }
  const bool dx10 = (u32(p, 80) & kFourCcFlag) != 0 && u32(p, 84) == fourcc("DX10");
  return DdsInfo{format, dx10 ? kDx10HeaderSize : kHeaderSize, width, height, levels};
}

std::optional<ConvertedImage> load_dds(const void* bytes, uint64_t length) {
  const auto info = parse_header(bytes, length);
  if (!info || !device_takes(info->format)) return std::nullopt;
  const uint64_t size = mip_chain_size(WGPUTextureFormat(info->format), info->width, info->height, info->mipCount);
  if (size == 0 || length - info->dataOffset < size) return std::nullopt;
  return copy_image(info->format, info->width, info->height, info->mipCount,
                    static_cast<const uint8_t*>(bytes) + info->dataOffset, size);
}

std::optional<ConvertedImage> load_dds_file(const std::filesystem::path& path) {
  const FileBytes file = read_file(path);
  if (!file.ok) return std::nullopt;
  return load_dds(file.bytes.data(), file.bytes.size());
}

std::optional<DdsLevelRange> select_levels(const DdsInfo& info, uint32_t max_dimension) {
  if (max_dimension == 0) return std::nullopt;
  const auto format = WGPUTextureFormat(info.format);
  const auto side = [](uint32_t s, uint32_t i) { return i >= 32 ? 1u : std::max(s >> i, 1u); };
  uint32_t fit = info.mipCount;
  for (uint32_t i = 0; i < info.mipCount; ++i) {
    if (side(info.width, i) <= max_dimension && side(info.height, i) <= max_dimension) {
      fit = i;
      break;
    }
  }
  if (fit == info.mipCount) return std::nullopt;
  int64_t first = -1;
  for (int64_t i = fit; i >= 0; --i) {
    if (is_block_aligned(format, side(info.width, uint32_t(i)), side(info.height, uint32_t(i)))) {
      first = i;
      break;
    }
  }
  if (first < 0) return std::nullopt;
  const auto f = uint32_t(first);
  DdsLevelRange range;
  range.width = side(info.width, f);
  range.height = side(info.height, f);
  range.levels = info.mipCount - f;
  range.size = mip_chain_size(format, range.width, range.height, range.levels);
  if (range.size == 0) return std::nullopt;
  const uint64_t skipped = f == 0 ? 0 : mip_chain_size(format, info.width, info.height, f);
  if (info.dataOffset > UINT64_MAX - skipped) return std::nullopt;
  range.offset = info.dataOffset + skipped;
  range.keepsLargestLevel = f == 0;
  return range;
}

std::optional<DdsLevels> load_dds_levels(const void* bytes, uint64_t length, uint32_t max_dimension) {
  const auto info = parse_header(bytes, length);
  if (!info || !device_takes(info->format)) return std::nullopt;
  const auto range = select_levels(*info, max_dimension);
  if (!range || range->offset > length || length - range->offset < range->size) return std::nullopt;
  auto image = copy_image(info->format, range->width, range->height, range->levels,
                          static_cast<const uint8_t*>(bytes) + range->offset, range->size);
  return DdsLevels{std::move(*image), range->keepsLargestLevel};
}

std::optional<DdsLevels> load_dds_file_levels(const std::filesystem::path& path, uint32_t max_dimension) {
  SDL_IOStream* stream = open_io(path, "rb");
  if (stream == nullptr) return std::nullopt;
  std::optional<DdsLevels> result;
  const Sint64 file_size = SDL_GetIOSize(stream);
  uint8_t head[kDx10HeaderSize] = {};
  const uint64_t head_size = file_size < 1 ? 0 : std::min<uint64_t>(uint64_t(file_size), kDx10HeaderSize);
  if (head_size > 0 && read_exact(stream, head, head_size)) {
    const auto info = parse_header(head, head_size);
    const auto range = info && device_takes(info->format) ? select_levels(*info, max_dimension) : std::nullopt;
    if (range && range->offset <= uint64_t(file_size) && uint64_t(file_size) - range->offset >= range->size) {
      ConvertedImage image;
      uint8_t* out = image.data.append_uninitialized(range->size);
      if (read_exact_at(stream, range->offset, out, range->size)) {
        image.format = info->format;
        image.width = range->width;
        image.height = range->height;
        image.mip_count = range->levels;
        result = DdsLevels{std::move(image), range->keepsLargestLevel};
      }
    }
  }
  close_io(stream);
  return result;
}

ByteBuffer make_rgba8_dds(uint32_t width, uint32_t height, const void* pixels, uint64_t length) {
  ByteBuffer out;
  if (uint64_t(width) * height * 4 != length || (length != 0 && pixels == nullptr)) return out;
  uint8_t* p = out.append_zeroed(kHeaderSize + length);
  const auto put = [p](size_t offset, uint32_t v) { std::memcpy(p + offset, &v, 4); };
  put(0, kMagic);
  put(4, 124);
  put(8, 0x100F);
  put(12, height);
  put(16, width);
  put(20, width * 4);
  put(28, 1);
  put(76, 32);
  put(80, 0x41);
  put(88, 32);
  put(92, 0xFF);
  put(96, 0xFF00);
  put(100, 0xFF0000);
  put(104, 0xFF000000);
  put(108, 0x1000);
  if (length != 0) std::memcpy(p + kHeaderSize, pixels, length);
  return out;
}

bool write_rgba8_dds_file(const std::filesystem::path& path, uint32_t width, uint32_t height, const void* pixels,
                          uint64_t length) {
  const ByteBuffer file = make_rgba8_dds(width, height, pixels, length);
  if (file.size() == 0) return false;
  return write_file_atomic(path, file.data(), file.size());
}

}  // namespace ruvive::gfx::dds
