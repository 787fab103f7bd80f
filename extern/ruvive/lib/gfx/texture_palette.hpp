// Palettes (TLUTs) to one-row RGBA8 images, and palette-indexed chains expanded to RGBA8.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "gfx/texture_convert.hpp"

namespace ruvive::gfx {

enum GXTlutFmt : uint32_t { GX_TL_IA8 = 0, GX_TL_RGB565 = 1, GX_TL_RGB5A3 = 2 };

// "GX_TL_IA8", ... or "GXTlutFmt(n)".
std::string tlut_format_name(uint32_t format);

// The texture format whose texel layout the entries share (IA8, RGB565, RGB5A3); a TLUT format of
// 3 or more is logged once per value and gives 0xFFFFFFFF.
uint32_t tlut_texture_format(uint32_t tlutFormat);
// A one-row RGBA8 image of the entries; a texture format other than 3, 4 or 5 or a palette span
// shorter than the entries gives a refused (Undefined) image, logged.
ConvertedImage convert_tlut(uint32_t textureFormat, uint32_t entries, std::span<const uint8_t> data);
// Indices and palette combined into an RGBA8 chain; indices past the palette give transparent
// black. Nothing to expand (refused indices, an empty or refused palette) gives the empty image.
ConvertedImage expand_indexed_texture(uint32_t format, uint32_t width, uint32_t height, uint32_t levels,
                                      std::span<const uint8_t> indices, uint32_t tlutFormat, uint16_t entries,
                                      std::span<const uint8_t> palette);

}  // namespace ruvive::gfx
