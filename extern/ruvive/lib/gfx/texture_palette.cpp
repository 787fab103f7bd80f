#include "gfx/texture_palette.hpp"

#include <fmt/format.h>

#include "log.hpp"
#include "webgpu/wgpu_decls.h"

namespace ruvive::gfx {

namespace {
constexpr LogModule kLog{"ruvive::gfx"};
enum Site : uint32_t { kTlutFormat = 0x200, kTlutTextureFormat, kShortPalette };
}  // namespace

std::string tlut_format_name(uint32_t format) {
  switch (format) {
    case GX_TL_IA8:
      return "GX_TL_IA8";
    case GX_TL_RGB565:
      return "GX_TL_RGB565";
    case GX_TL_RGB5A3:
      return "GX_TL_RGB5A3";
    default:
      return fmt::format("GXTlutFmt({})", format);
  }
}

uint32_t tlut_texture_format(uint32_t tlutFormat) {
  if (tlutFormat >= 3) {
    if (first_report(kTlutFormat, tlutFormat)) {
      kLog.error("tlut_texture_format: unsupported tlut format {}", tlut_format_name(tlutFormat));
    }
    return 0xFFFFFFFFu;
  }
  return tlutFormat + 3;
}

ConvertedImage convert_tlut(uint32_t textureFormat, uint32_t entries, std::span<const uint8_t> data) {
  ConvertedImage image;
  if (textureFormat < GX_TF_IA8 || textureFormat > GX_TF_RGB5A3) {
    if (first_report(kTlutTextureFormat, textureFormat)) {
      kLog.error("convert_tlut: unsupported tlut format {}", textureFormat);
    }
    return image;
  }
  if (data.size() < uint64_t{entries} * 2 || (entries != 0 && data.data() == nullptr)) {
    if (first_report(kShortPalette, entries)) {
      kLog.error("convert_tlut: palette of {} bytes is shorter than its {} entries", data.size(), entries);
    }
    return image;
  }
  image.format = WGPUTextureFormat_RGBA8Unorm;
  image.width = entries;
  image.height = 1;
  if (entries == 0) return image;
  auto* out = reinterpret_cast<uint32_t*>(image.data.append_zeroed(uint64_t{entries} * 4));
  for (uint32_t i = 0; i < entries; ++i) {
    const uint32_t v = uint32_t{data[2 * i]} << 8 | data[2 * i + 1];
    out[i] = textureFormat == GX_TF_IA8      ? ia8_to_rgba8(v)
             : textureFormat == GX_TF_RGB565 ? rgb565_to_rgba8(v)
                                             : rgb5a3_to_rgba8(v);
  }
  return image;
}

ConvertedImage expand_indexed_texture(uint32_t format, uint32_t width, uint32_t height, uint32_t levels,
                                      std::span<const uint8_t> indices, uint32_t tlutFormat, uint16_t entries,
                                      std::span<const uint8_t> palette) {
  ConvertedImage empty;
  const ConvertedImage index = convert_texture(format, width, height, levels, indices, false);
  if (index.refused() || index.format != WGPUTextureFormat_R16Sint || index.data.size() == 0) return empty;
  const uint32_t textureFormat = tlut_texture_format(tlutFormat);
  if (textureFormat == 0xFFFFFFFFu) return empty;
  const ConvertedImage colours = convert_tlut(textureFormat, entries, palette);
  if (colours.refused() || colours.data.size() == 0) return empty;

  ConvertedImage image;
  image.format = WGPUTextureFormat_RGBA8Unorm;
  image.width = width;
  image.height = height;
  image.mip_count = levels;
  const uint64_t texels = index.data.size() / 2;
  auto* out = reinterpret_cast<uint32_t*>(image.data.append_zeroed(texels * 4));
  const auto* in = reinterpret_cast<const uint16_t*>(index.data.data());
  const auto* entry = reinterpret_cast<const uint32_t*>(colours.data.data());
  for (uint64_t i = 0; i < texels; ++i) out[i] = in[i] < entries ? entry[in[i]] : 0;
  image.distinct_mips = detect_distinct_mips(width, height, levels, image.data.data());
  return image;
}

}  // namespace ruvive::gfx
