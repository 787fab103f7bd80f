// GX texture data to images a WebGPU texture takes as they stand: the console's tiled formats,
// its palette indices and block-compressed format, and the port's four linear formats, whole mip
// chains at a time; and the check whether a chain's stored levels were authored apart from its
// top level.
#pragma once

#include <cstdint>
#include <span>

#include "gfx/byte_buffer.hpp"

struct GXTextureObject;

namespace ruvive::gfx {

// Texture format ids, the console's numbering and the port's linear formats.
enum GxTextureFormat : uint32_t {
  GX_TF_I4 = 0,
  GX_TF_I8 = 1,
  GX_TF_IA4 = 2,
  GX_TF_IA8 = 3,
  GX_TF_RGB565 = 4,
  GX_TF_RGB5A3 = 5,
  GX_TF_RGBA8 = 6,
  GX_TF_C4 = 8,
  GX_TF_C8 = 9,
  GX_TF_C14X2 = 10,
  GX_TF_CMPR = 14,
  GX_TF_R8_PC = 65,
  GX_TF_RG8_PC = 67,
  GX_TF_RGBA8_PC = 70,
  GX_TF_BC1_PC = 78,
};

struct ConvertedImage {
  // The WebGPU format to upload with; Undefined when the data were refused.
  uint32_t format = 0;
  uint32_t width = 0, height = 0, mip_count = 1;
  // The converted chain, owned; empty: upload the caller's bytes unchanged in `format`.
  ByteBuffer data;
  bool distinct_mips = false;

  bool refused() const { return format == 0; }
};

// Bytes a GX chain of that format and size occupies (whole blocks per level); 0 for a format the
// converters do not take or a zero-sized chain.
uint64_t gx_texture_bytes(uint32_t format, uint32_t width, uint32_t height, uint32_t levels);
// Texels of the chain: the sum over the levels of w x h.
uint64_t texel_count(uint32_t width, uint32_t height, uint32_t levels);

// Converts a whole chain. Unknown formats, zero-sized chains and a span shorter than the chain are
// refused (logged once per format and cause) with an Undefined result.
ConvertedImage convert_texture(uint32_t format, uint32_t width, uint32_t height, uint32_t levels,
                               std::span<const uint8_t> data, bool allowBc1);

// Decodes level 0 of a texture object into `destination` as RGBA8 (w x h x 4 bytes) and writes its
// size out. False, with the destination and the outputs untouched, for a missing object, image or
// destination, a zero size, a level larger than `destinationSize`, a palette or linear port
// format, or a refused conversion.
bool read_texture_object_rgba8(const GXTextureObject* object, uint32_t& width, uint32_t& height, uint8_t* destination,
                               uint64_t destinationSize);

bool detect_distinct_mips(uint32_t width, uint32_t height, uint32_t levels, const uint8_t* rgba8Chain);
// Box reduction of an RGBA8 level (edge texels repeat).
void downsample_box(const uint8_t* source, uint32_t sw, uint32_t sh, uint8_t* destination, uint32_t dw, uint32_t dh);
// RMS difference of two RGBA8 levels as a percentage of full scale.
float level_difference(const uint8_t* a, const uint8_t* b, uint32_t w, uint32_t h);

// The vector unit the converters and the mip analysis use: the widest the processor has, found
// once (AVX2 where present, else SSE2). Every path gives the same bytes; Scalar is the plain
// texel-by-texel walk.
enum class TextureVectorPath : uint8_t { Scalar, Sse2, Avx2 };
TextureVectorPath texture_vector_path();
// For tests: uses `path` from now on, narrowed to what the processor has; returns the path taken.
TextureVectorPath force_texture_vector_path(TextureVectorPath path);

// The tiled formats' walk without the checks of convert_texture (`source` holds the whole chain,
// `out` its texels: RGBA8, or 16-bit indices for C4/C8/C14X2); `texelByTexel` takes the plain
// per-texel path everywhere instead of the whole-block one of texture_vector_path() (tests
// compare the two).
void convert_tiled_texels(uint32_t format, const uint8_t* source, uint32_t width, uint32_t height, uint32_t levels,
                          uint8_t* out, bool texelByTexel);

// Whether (site, value) is reported for the first time; game data that reach a refusal on the
// FIFO thread are logged once per value.
bool first_report(uint32_t site, uint32_t value);

// Texel rules shared by textures and palettes: packed RGBA8 (R in the low byte) from a 16-bit
// value.
inline uint32_t pack_rgba8(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }
inline uint32_t rgb565_to_rgba8(uint32_t v) {
  const uint32_t r = v >> 11 & 31, g = v >> 5 & 63, b = v & 31;
  return pack_rgba8(r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2, 255);
}
inline uint32_t rgb5a3_to_rgba8(uint32_t v) {
  if (v & 0x8000) {
    const uint32_t r = v >> 10 & 31, g = v >> 5 & 31, b = v & 31;
    return pack_rgba8(r << 3 | r >> 2, g << 3 | g >> 2, b << 3 | b >> 2, 255);
  }
  const uint32_t a = v >> 12 & 7;
  return pack_rgba8((v >> 8 & 15) * 17, (v >> 4 & 15) * 17, (v & 15) * 17, a << 5 | a << 2 | a >> 1);
}
// IA8: alpha in the high byte, intensity in the low.
inline uint32_t ia8_to_rgba8(uint32_t v) { return (v & 0xFF) * 0x010101u | (v >> 8) << 24; }

// Level sizes of a chain: halved with the shift, a side of 1 staying 1.
inline uint32_t level_side(uint32_t side, uint32_t level) {
  if (level >= 32) return side == 0 ? 0 : 1;
  const uint32_t s = side >> level;
  return s == 0 && side != 0 ? 1 : s;
}

}  // namespace ruvive::gfx
