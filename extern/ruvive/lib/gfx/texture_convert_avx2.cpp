// The converters' 256-bit forms. This file alone is compiled for AVX2: everything in it stays
// in its own unnamed namespace or behind the entry points of texture_convert_avx2.hpp, and it
// holds no start-up code, so that a processor without the unit never runs an instruction of it.
#include "gfx/texture_convert_avx2.hpp"

#if defined(__AVX2__)

#include <immintrin.h>

#include "gfx/texture_convert.hpp"

namespace ruvive::gfx::avx2 {

namespace {
using V = __m256i;

inline V load32(const void* p) { return _mm256_loadu_si256(static_cast<const V*>(p)); }
inline __m128i load16(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store32(uint32_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
inline V lanes(uint16_t v) { return _mm256_set1_epi16(int16_t(v)); }
inline V both(__m128i low, __m128i high) { return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1); }
inline V swap_bytes16(V v) { return _mm256_or_si256(_mm256_slli_epi16(v, 8), _mm256_srli_epi16(v, 8)); }
inline uint32_t be16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }
inline uint32_t le16(const uint8_t* p) { return uint32_t{p[1]} << 8 | p[0]; }

// Two 4 x 4 blocks of big-endian 16-bit texels side by side, eight texels a row. Each 128-bit lane
// takes one block's two rows, so that the (R, G) and (B, A) registers interleave into a whole
// output row per lane pair.
template <typename Expand>
inline void pair_16bit(const uint8_t* src, uint32_t* out, uint32_t stride, Expand expand) {
  const V a = load32(src), b = load32(src + 32);
  const V halves[2] = {_mm256_permute2x128_si256(a, b, 0x20), _mm256_permute2x128_si256(a, b, 0x31)};
  for (const V& half : halves) {
    V rg, ba;
    expand(swap_bytes16(half), rg, ba);
    store32(out, _mm256_unpacklo_epi16(rg, ba));
    store32(out + stride, _mm256_unpackhi_epi16(rg, ba));
    out += 2 * size_t{stride};
  }
}

// Field widening by multiplication: a field masked in place times k, high half, is the field
// scaled by k / 2^(16 - shift); e.g. a 5-bit field x at bit 10 times 528 gives x * 33 / 4, that is
// x << 3 | x >> 2. A 4-bit field times 17 is x << 4 | x; a 3-bit one times 73 / 2 is
// x << 5 | x << 2 | x >> 1.
inline V scaled(V v, uint16_t mask, uint16_t k) { return _mm256_mulhi_epu16(_mm256_and_si256(v, lanes(mask)), lanes(k)); }

void rgb565(V v, V& rg, V& ba) {
  const V r = scaled(v, 0xF800, 264), g = scaled(v, 0x07E0, 8320);
  const V b = _mm256_mulhi_epu16(_mm256_slli_epi16(v, 11), lanes(264));
  rg = _mm256_or_si256(r, _mm256_slli_epi16(g, 8));
  ba = _mm256_or_si256(b, lanes(0xFF00));
}

void rgb5a3(V v, V& rg, V& ba) {
  const V opaque = _mm256_srai_epi16(v, 15);  // all ones where the top bit is set
  const V r5 = scaled(v, 0x7C00, 528), g5 = scaled(v, 0x03E0, 16896);
  const V b5 = _mm256_mulhi_epu16(_mm256_slli_epi16(v, 11), lanes(264));
  // Four-bit red in the low byte, green times 17 straight into the high byte.
  const V rg4 = _mm256_or_si256(scaled(v, 0x0F00, 4352), _mm256_mullo_epi16(_mm256_and_si256(v, lanes(0x00F0)), lanes(272)));
  const V ba4 = _mm256_or_si256(_mm256_mullo_epi16(_mm256_and_si256(v, lanes(15)), lanes(17)),
                                _mm256_slli_epi16(scaled(v, 0x7000, 584), 8));
  rg = _mm256_blendv_epi8(rg4, _mm256_or_si256(r5, _mm256_slli_epi16(g5, 8)), opaque);
  ba = _mm256_blendv_epi8(ba4, _mm256_or_si256(b5, lanes(0xFF00)), opaque);
}

void ia8(V v, V& rg, V& ba) {
  const V i = _mm256_and_si256(v, lanes(0xFF));  // alpha in the high byte, intensity low
  rg = _mm256_or_si256(i, _mm256_slli_epi16(i, 8));
  ba = _mm256_or_si256(i, _mm256_and_si256(v, lanes(0xFF00)));
}

// RGBA8: a block holds 16 (A, R) pairs, then 16 (G, B) pairs.
void rgba8_pair(const uint8_t* src, uint32_t* out, uint32_t stride) {
  const V arA = load32(src), gbA = load32(src + 32), arB = load32(src + 64), gbB = load32(src + 96);
  for (int h = 0; h < 2; ++h, out += 2 * size_t{stride}) {
    const V ar = h == 0 ? _mm256_permute2x128_si256(arA, arB, 0x20) : _mm256_permute2x128_si256(arA, arB, 0x31);
    const V gb = h == 0 ? _mm256_permute2x128_si256(gbA, gbB, 0x20) : _mm256_permute2x128_si256(gbA, gbB, 0x31);
    const V rg = _mm256_or_si256(_mm256_srli_epi16(ar, 8), _mm256_slli_epi16(gb, 8));
    const V ba = _mm256_or_si256(_mm256_srli_epi16(gb, 8), _mm256_slli_epi16(ar, 8));
    store32(out, _mm256_unpacklo_epi16(rg, ba));
    store32(out + stride, _mm256_unpackhi_epi16(rg, ba));
  }
}

// One byte per texel, eight texels in the low 64 bits of both lanes: each byte four times.
inline V grey_row(V row) {
  const V spread = _mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3,  //
                                    4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7);
  return _mm256_shuffle_epi8(row, spread);
}

// I8: an 8 x 4 block, one row per 64 bits.
void i8_block(const uint8_t* src, uint32_t* out, uint32_t stride) {
  const V b = load32(src);
  store32(out, grey_row(_mm256_permute4x64_epi64(b, 0x00)));
  store32(out + stride, grey_row(_mm256_permute4x64_epi64(b, 0x55)));
  store32(out + 2 * size_t{stride}, grey_row(_mm256_permute4x64_epi64(b, 0xAA)));
  store32(out + 3 * size_t{stride}, grey_row(_mm256_permute4x64_epi64(b, 0xFF)));
}

// IA4: an 8 x 4 block, alpha in the high nibble; (I, A) byte pairs spread to (I, I, I, A).
void ia4_block(const uint8_t* src, uint32_t* out, uint32_t stride) {
  const V b = load32(src);
  const V nibble = _mm256_set1_epi8(15);
  const V low = _mm256_and_si256(b, nibble), high = _mm256_and_si256(_mm256_srli_epi16(b, 4), nibble);
  const V i = _mm256_or_si256(low, _mm256_slli_epi16(low, 4)), a = _mm256_or_si256(high, _mm256_slli_epi16(high, 4));
  const V rows02 = _mm256_unpacklo_epi8(i, a), rows13 = _mm256_unpackhi_epi8(i, a);
  const V spread = _mm256_setr_epi8(0, 0, 0, 1, 2, 2, 2, 3, 4, 4, 4, 5, 6, 6, 6, 7,  //
                                    8, 8, 8, 9, 10, 10, 10, 11, 12, 12, 12, 13, 14, 14, 14, 15);
  store32(out, _mm256_shuffle_epi8(_mm256_permute4x64_epi64(rows02, 0x44), spread));
  store32(out + stride, _mm256_shuffle_epi8(_mm256_permute4x64_epi64(rows13, 0x44), spread));
  store32(out + 2 * size_t{stride}, _mm256_shuffle_epi8(_mm256_permute4x64_epi64(rows02, 0xEE), spread));
  store32(out + 3 * size_t{stride}, _mm256_shuffle_epi8(_mm256_permute4x64_epi64(rows13, 0xEE), spread));
}

// I4: an 8 x 8 block, the left texel of a pair in the high nibble.
void i4_block(const uint8_t* src, uint32_t* out, uint32_t stride) {
  const V b = load32(src);
  const V nibble = _mm256_set1_epi8(15);
  const V low = _mm256_and_si256(b, nibble), high = _mm256_and_si256(_mm256_srli_epi16(b, 4), nibble);
  V first = _mm256_unpacklo_epi8(high, low), second = _mm256_unpackhi_epi8(high, low);  // rows 0, 1, 4, 5 | 2, 3, 6, 7
  first = _mm256_or_si256(first, _mm256_slli_epi16(first, 4));
  second = _mm256_or_si256(second, _mm256_slli_epi16(second, 4));
  const size_t s = stride;
  store32(out, grey_row(_mm256_permute4x64_epi64(first, 0x00)));
  store32(out + s, grey_row(_mm256_permute4x64_epi64(first, 0x55)));
  store32(out + 2 * s, grey_row(_mm256_permute4x64_epi64(second, 0x00)));
  store32(out + 3 * s, grey_row(_mm256_permute4x64_epi64(second, 0x55)));
  store32(out + 4 * s, grey_row(_mm256_permute4x64_epi64(first, 0xAA)));
  store32(out + 5 * s, grey_row(_mm256_permute4x64_epi64(first, 0xFF)));
  store32(out + 6 * s, grey_row(_mm256_permute4x64_epi64(second, 0xAA)));
  store32(out + 7 * s, grey_row(_mm256_permute4x64_epi64(second, 0xFF)));
}

// Shuffle controls taking a row's four palette entries from its index byte: the leftmost texel
// in bits 7-6 (the console's sub-blocks) or in bits 1-0 (BC1).
struct RowShuffles {
  alignas(16) uint8_t row[256][16];
};
constexpr RowShuffles make_row_shuffles(bool leftHigh) {
  RowShuffles t{};
  for (uint32_t bits = 0; bits < 256; ++bits) {
    for (uint32_t x = 0; x < 4; ++x) {
      const uint32_t index = bits >> (leftHigh ? 6 - 2 * x : 2 * x) & 3;
      for (uint32_t c = 0; c < 4; ++c) t.row[bits][4 * x + c] = uint8_t(4 * index + c);
    }
  }
  return t;
}
constexpr RowShuffles kCmprRows = make_row_shuffles(true);
constexpr RowShuffles kBc1Rows = make_row_shuffles(false);

// The palettes of eight consecutive 8-byte blocks (end colours first, big-endian for the console's
// sub-blocks), all at once in 32-bit lanes, as block_palette works them out: pairs[k] holds the
// palettes of blocks 2k and 2k + 1 in its two 128-bit lanes.
inline void palettes_of_eight(const uint8_t* src, bool bigEndian, bool cmpr, V pairs[4]) {
  const V a = load32(src), b = load32(src + 32);
  // The colour words of blocks 0, 1, 4, 5 | 2, 3, 6, 7.
  V words = _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), 0x88));
  if (bigEndian) words = swap_bytes16(words);
  const V c0 = _mm256_and_si256(words, _mm256_set1_epi32(0xFFFF)), c1 = _mm256_srli_epi32(words, 16);
  const V bytes = _mm256_set1_epi32(0x00FF00FF);
  // Red and blue as 16-bit lanes of one word, green apart; each widened to eight bits.
  auto red_blue = [&](V c) {
    const V x = _mm256_or_si256(_mm256_srli_epi32(c, 11), _mm256_slli_epi32(_mm256_and_si256(c, _mm256_set1_epi32(31)), 16));
    return _mm256_and_si256(_mm256_or_si256(_mm256_slli_epi32(x, 3), _mm256_srli_epi32(x, 2)), bytes);
  };
  auto green = [](V c) {
    const V x = _mm256_and_si256(_mm256_srli_epi32(c, 5), _mm256_set1_epi32(63));
    return _mm256_or_si256(_mm256_slli_epi32(x, 2), _mm256_srli_epi32(x, 4));
  };
  auto times5 = [](V x) { return _mm256_add_epi32(_mm256_slli_epi32(x, 2), x); };
  auto times3 = [](V x) { return _mm256_add_epi32(_mm256_slli_epi32(x, 1), x); };
  auto word = [](V rb, V g) { return _mm256_or_si256(rb, _mm256_slli_epi32(g, 8)); };
  const V rb0 = red_blue(c0), rb1 = red_blue(c1), g0 = green(c0), g1 = green(c1);
  const V two = word(_mm256_and_si256(_mm256_srli_epi32(_mm256_add_epi32(times5(rb0), times3(rb1)), 3), bytes),
                     _mm256_srli_epi32(_mm256_add_epi32(times5(g0), times3(g1)), 3));
  const V three = word(_mm256_and_si256(_mm256_srli_epi32(_mm256_add_epi32(times3(rb0), times5(rb1)), 3), bytes),
                       _mm256_srli_epi32(_mm256_add_epi32(times3(g0), times5(g1)), 3));
  const V mid = word(_mm256_and_si256(_mm256_srli_epi32(_mm256_add_epi32(rb0, rb1), 1), bytes),
                     _mm256_srli_epi32(_mm256_add_epi32(g0, g1), 1));
  const V alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
  const V four = _mm256_cmpgt_epi32(c0, c1);
  const V e0 = _mm256_or_si256(word(rb0, g0), alpha), e1 = _mm256_or_si256(word(rb1, g1), alpha);
  const V e2 = _mm256_or_si256(_mm256_blendv_epi8(mid, two, four), alpha);
  const V e3 = _mm256_blendv_epi8(cmpr ? mid : _mm256_setzero_si256(), _mm256_or_si256(three, alpha), four);
  // Entries 0-3 of each block side by side: a 4 x 4 transpose per lane.
  const V t0 = _mm256_unpacklo_epi32(e0, e1), t1 = _mm256_unpacklo_epi32(e2, e3);
  const V t2 = _mm256_unpackhi_epi32(e0, e1), t3 = _mm256_unpackhi_epi32(e2, e3);
  const V p02 = _mm256_unpacklo_epi64(t0, t1), p13 = _mm256_unpackhi_epi64(t0, t1);
  const V p46 = _mm256_unpacklo_epi64(t2, t3), p57 = _mm256_unpackhi_epi64(t2, t3);
  pairs[0] = _mm256_permute2x128_si256(p02, p13, 0x20);
  pairs[1] = _mm256_permute2x128_si256(p02, p13, 0x31);
  pairs[2] = _mm256_permute2x128_si256(p46, p57, 0x20);
  pairs[3] = _mm256_permute2x128_si256(p46, p57, 0x31);
}

inline __m128i palette_of(uint32_t c0, uint32_t c1, bool cmpr) {
  uint32_t p[4];
  block_palette(c0, c1, cmpr, p);
  return load16(p);
}
}  // namespace

const uint8_t* tile_row(uint32_t format, const uint8_t* src, uint32_t* out, uint32_t stride, uint32_t groups) {
  switch (format) {
    case GX_TF_I4:
      for (uint32_t g = 0; g < groups; ++g, src += 32, out += 8) i4_block(src, out, stride);
      break;
    case GX_TF_I8:
      for (uint32_t g = 0; g < groups; ++g, src += 32, out += 8) i8_block(src, out, stride);
      break;
    case GX_TF_IA4:
      for (uint32_t g = 0; g < groups; ++g, src += 32, out += 8) ia4_block(src, out, stride);
      break;
    case GX_TF_IA8:
      for (uint32_t g = 0; g < groups; ++g, src += 64, out += 8) pair_16bit(src, out, stride, ia8);
      break;
    case GX_TF_RGB565:
      for (uint32_t g = 0; g < groups; ++g, src += 64, out += 8) pair_16bit(src, out, stride, rgb565);
      break;
    case GX_TF_RGB5A3:
      for (uint32_t g = 0; g < groups; ++g, src += 64, out += 8) pair_16bit(src, out, stride, rgb5a3);
      break;
    case GX_TF_RGBA8:
      for (uint32_t g = 0; g < groups; ++g, src += 128, out += 8) rgba8_pair(src, out, stride);
      break;
    default:
      break;
  }
  return src;
}

namespace {
// Four rows of two blocks side by side (`left` and the block 8 bytes on) from their palettes.
inline void pair_rows(V palettes, const uint8_t* left, const RowShuffles& shuffles, uint32_t* row, uint32_t stride) {
  for (uint32_t y = 0; y < 4; ++y, row += stride) {
    const V pick = both(load16(shuffles.row[left[4 + y]]), load16(shuffles.row[left[12 + y]]));
    store32(row, _mm256_shuffle_epi8(palettes, pick));
  }
}
}  // namespace

const uint8_t* cmpr_tile_row(const uint8_t* src, uint32_t* out, uint32_t stride, uint32_t tiles) {
  // Sub-blocks top left, top right, bottom left, bottom right: the top two side by side, then
  // the bottom two.
  uint32_t t = 0;
  for (; t + 2 <= tiles; t += 2, src += 64, out += 16) {  // two tiles' palettes at once
    V pairs[4];
    palettes_of_eight(src, true, true, pairs);
    for (uint32_t half = 0; half < 4; ++half) {  // tile 0 top, bottom; tile 1 top, bottom
      pair_rows(pairs[half], src + 16 * half, kCmprRows, out + 8 * (half >> 1) + 4 * size_t{stride} * (half & 1),
                stride);
    }
  }
  for (; t < tiles; ++t, src += 32, out += 8) {
    for (uint32_t half = 0; half < 2; ++half) {
      const uint8_t* left = src + 16 * half;
      const V palettes = both(palette_of(be16(left), be16(left + 2), true), palette_of(be16(left + 8), be16(left + 10), true));
      pair_rows(palettes, left, kCmprRows, out + 4 * size_t{stride} * half, stride);
    }
  }
  return src;
}

const uint8_t* bc1_block_row(const uint8_t* src, uint32_t* out, uint32_t stride, uint32_t blocks) {
  uint32_t b = 0;
  for (; b + 8 <= blocks; b += 8, src += 64, out += 32) {  // eight blocks' palettes at once
    V pairs[4];
    palettes_of_eight(src, false, false, pairs);
    for (uint32_t k = 0; k < 4; ++k) pair_rows(pairs[k], src + 16 * k, kBc1Rows, out + 8 * k, stride);
  }
  for (; b + 2 <= blocks; b += 2, src += 16, out += 8) {
    const V palettes = both(palette_of(le16(src), le16(src + 2), false), palette_of(le16(src + 8), le16(src + 10), false));
    pair_rows(palettes, src, kBc1Rows, out, stride);
  }
  if (b < blocks) {
    const __m128i palette = palette_of(le16(src), le16(src + 2), false);
    for (uint32_t y = 0; y < 4; ++y) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + y * size_t{stride}),
                       _mm_shuffle_epi8(palette, load16(kBc1Rows.row[src[4 + y]])));
    }
    src += 8;
  }
  return src;
}

uint32_t downsample_row(const uint32_t* r0, const uint32_t* r1, uint32_t* out, uint32_t count) {
  // Each channel of two neighbouring texels side by side, so that one multiply-add of unsigned
  // bytes by ones sums the pair: four source texels a lane give two outputs' 16-bit channels.
  const V pairs = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,  //
                                   0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const V ones = _mm256_set1_epi8(1), two = _mm256_set1_epi16(2);
  // Four output texels from eight of each row: lane 0 the first two, lane 1 the next two.
  auto squares = [&](const uint32_t* a, const uint32_t* b) {
    const V top = _mm256_maddubs_epi16(_mm256_shuffle_epi8(load32(a), pairs), ones);
    const V bottom = _mm256_maddubs_epi16(_mm256_shuffle_epi8(load32(b), pairs), ones);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(top, bottom), two), 2);
  };
  uint32_t x = 0;
  for (; x + 8 <= count; x += 8) {
    const V left = squares(r0 + 2 * x, r1 + 2 * x), right = squares(r0 + 2 * x + 8, r1 + 2 * x + 8);
    store32(out + x, _mm256_permute4x64_epi64(_mm256_packus_epi16(left, right), 0xD8));
  }
  return x;
}

uint64_t squared_difference(const uint8_t* a, const uint8_t* b, size_t n) {
  const V zero = _mm256_setzero_si256();
  uint64_t total = 0;
  size_t i = 0;
  while (i + 32 <= n) {
    // 32-bit lanes gain at most 260,100 a step: 4,096 steps stay below 2^32.
    const size_t end = i + 32 * 4096 < n ? i + 32 * 4096 : n;
    V sum = zero;
    for (; i + 32 <= end; i += 32) {
      const V va = load32(a + i), vb = load32(b + i);
      const V low = _mm256_sub_epi16(_mm256_unpacklo_epi8(va, zero), _mm256_unpacklo_epi8(vb, zero));
      const V high = _mm256_sub_epi16(_mm256_unpackhi_epi8(va, zero), _mm256_unpackhi_epi8(vb, zero));
      sum = _mm256_add_epi32(sum, _mm256_add_epi32(_mm256_madd_epi16(low, low), _mm256_madd_epi16(high, high)));
    }
    const V wide = _mm256_add_epi64(_mm256_unpacklo_epi32(sum, zero), _mm256_unpackhi_epi32(sum, zero));
    alignas(32) uint64_t parts[4];
    _mm256_store_si256(reinterpret_cast<V*>(parts), wide);
    total += parts[0] + parts[1] + parts[2] + parts[3];
  }
  for (; i < n; ++i) {
    const int d = int{a[i]} - int{b[i]};
    total += uint64_t(d * d);
  }
  return total;
}

}  // namespace ruvive::gfx::avx2

#endif
