// The texture converters' 256-bit forms. Their file is compiled for processors with AVX2, and
// nothing in it may run before texture_vector_path() has found that unit: callers check first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ruvive::gfx::avx2 {

// Converts `groups` runs of eight texels' width of one block row of a tiled format (every row of
// the blocks inside the level; two 4-wide blocks or one 8-wide block a run) into RGBA8 rows
// `stride` texels apart; returns the source past them. Formats without a 256-bit form are not
// passed here.
const uint8_t* tile_row(uint32_t format, const uint8_t* src, uint32_t* out, uint32_t stride, uint32_t groups);

// CMPR: `tiles` whole 8 x 8 tiles of one tile row (all four sub-blocks inside the level).
const uint8_t* cmpr_tile_row(const uint8_t* src, uint32_t* out, uint32_t stride, uint32_t tiles);
// BC1: `blocks` whole 4 x 4 blocks of one block row.
const uint8_t* bc1_block_row(const uint8_t* src, uint32_t* out, uint32_t stride, uint32_t blocks);

// The box reduction's output texels 0 .. count-1 of one row from source rows r0 and r1 (each
// output texel's two source texels inside the row), eight at a time; returns how many it wrote.
uint32_t downsample_row(const uint32_t* r0, const uint32_t* r1, uint32_t* out, uint32_t count);
// The sum of squared byte differences of two runs of bytes.
uint64_t squared_difference(const uint8_t* a, const uint8_t* b, size_t n);

}  // namespace ruvive::gfx::avx2

namespace ruvive::gfx {
namespace {  // unnamed: each file compiles its own copy for its own processor

// A colour's three channels in 16-bit lanes of one word (red at bit 0, green 16, blue 32), so
// that the palette's weighted sums take one multiply-add for all channels: no lane exceeds 2,040.
constexpr uint64_t kLaneBytes = 0x000000FF00FF00FFull;

inline uint64_t expand565(uint32_t c) {
  const uint64_t r = c >> 11 & 31, g = c >> 5 & 63, b = c & 31;
  return (r << 3 | r >> 2) | (g << 2 | g >> 4) << 16 | (b << 3 | b >> 2) << 32;
}
inline uint32_t pack_lanes(uint64_t x) { return uint32_t((x & 0xFF) | (x >> 8 & 0xFF00) | (x >> 16 & 0xFF0000)); }

// The four-entry block palette; `cmpr` picks the console's entry 3 in three-colour mode. Both
// modes are worked out and one chosen, without a branch on the block's data.
inline void block_palette(uint32_t c0, uint32_t c1, bool cmpr, uint32_t out[4]) {
  const uint64_t a = expand565(c0), b = expand565(c1);
  const uint32_t two = pack_lanes((5 * a + 3 * b) >> 3 & kLaneBytes);
  const uint32_t three = pack_lanes((3 * a + 5 * b) >> 3 & kLaneBytes);
  const uint32_t mid = pack_lanes((a + b) >> 1 & kLaneBytes);
  const bool four = c0 > c1;
  out[0] = pack_lanes(a) | 0xFF000000u;
  out[1] = pack_lanes(b) | 0xFF000000u;
  out[2] = (four ? two : mid) | 0xFF000000u;
  out[3] = four ? three | 0xFF000000u : (cmpr ? mid : 0);
}

}  // namespace
}  // namespace ruvive::gfx
