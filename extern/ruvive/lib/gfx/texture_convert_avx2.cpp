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
// 5, 6 and 4 bits widened to 8 by repeating the top bits.
inline V widen5(V v) { return _mm256_or_si256(_mm256_slli_epi16(v, 3), _mm256_srli_epi16(v, 2)); }
inline V widen6(V v) { return _mm256_or_si256(_mm256_slli_epi16(v, 2), _mm256_srli_epi16(v, 4)); }
inline V widen4(V v) { return _mm256_or_si256(_mm256_slli_epi16(v, 4), v); }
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

void rgb565(V v, V& rg, V& ba) {
  const V r = widen5(_mm256_srli_epi16(v, 11));
  const V g = widen6(_mm256_and_si256(_mm256_srli_epi16(v, 5), lanes(63)));
  const V b = widen5(_mm256_and_si256(v, lanes(31)));
  rg = _mm256_or_si256(r, _mm256_slli_epi16(g, 8));
  ba = _mm256_or_si256(b, lanes(0xFF00));
}

void rgb5a3(V v, V& rg, V& ba) {
  const V opaque = _mm256_srai_epi16(v, 15);  // all ones where the top bit is set
  const V r5 = widen5(_mm256_and_si256(_mm256_srli_epi16(v, 10), lanes(31)));
  const V g5 = widen5(_mm256_and_si256(_mm256_srli_epi16(v, 5), lanes(31)));
  const V b5 = widen5(_mm256_and_si256(v, lanes(31)));
  const V r4 = widen4(_mm256_and_si256(_mm256_srli_epi16(v, 8), lanes(15)));
  const V g4 = widen4(_mm256_and_si256(_mm256_srli_epi16(v, 4), lanes(15)));
  const V b4 = widen4(_mm256_and_si256(v, lanes(15)));
  const V a3 = _mm256_and_si256(_mm256_srli_epi16(v, 12), lanes(7));
  const V a = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(a3, 5), _mm256_slli_epi16(a3, 2)),
                              _mm256_srli_epi16(a3, 1));
  rg = _mm256_blendv_epi8(_mm256_or_si256(r4, _mm256_slli_epi16(g4, 8)), _mm256_or_si256(r5, _mm256_slli_epi16(g5, 8)),
                          opaque);
  ba = _mm256_blendv_epi8(_mm256_or_si256(b4, _mm256_slli_epi16(a, 8)), _mm256_or_si256(b5, lanes(0xFF00)), opaque);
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

const uint8_t* cmpr_tile_row(const uint8_t* src, uint32_t* out, uint32_t stride, uint32_t tiles) {
  for (uint32_t t = 0; t < tiles; ++t, src += 32, out += 8) {
    // Sub-blocks top left, top right, bottom left, bottom right; a row of the left and right
    // sub-blocks side by side per store.
    for (uint32_t half = 0; half < 2; ++half) {
      const uint8_t* left = src + 16 * half;
      const uint8_t* right = left + 8;
      const V palettes = both(palette_of(be16(left), be16(left + 2), true), palette_of(be16(right), be16(right + 2), true));
      uint32_t* row = out + 4 * size_t{stride} * half;
      for (uint32_t y = 0; y < 4; ++y, row += stride) {
        const V pick = both(load16(kCmprRows.row[left[4 + y]]), load16(kCmprRows.row[right[4 + y]]));
        store32(row, _mm256_shuffle_epi8(palettes, pick));
      }
    }
  }
  return src;
}

const uint8_t* bc1_block_row(const uint8_t* src, uint32_t* out, uint32_t stride, uint32_t blocks) {
  uint32_t b = 0;
  for (; b + 2 <= blocks; b += 2, src += 16, out += 8) {
    const uint8_t* right = src + 8;
    const V palettes = both(palette_of(le16(src), le16(src + 2), false), palette_of(le16(right), le16(right + 2), false));
    uint32_t* row = out;
    for (uint32_t y = 0; y < 4; ++y, row += stride) {
      const V pick = both(load16(kBc1Rows.row[src[4 + y]]), load16(kBc1Rows.row[right[4 + y]]));
      store32(row, _mm256_shuffle_epi8(palettes, pick));
    }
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
  const V zero = _mm256_setzero_si256(), two = _mm256_set1_epi16(2);
  // Four output texels from eight of each row, in 16-bit channels: lane 0 the first two, lane 1
  // the next two.
  auto squares = [&](const uint32_t* a, const uint32_t* b) {
    const V ta = load32(a), tb = load32(b);
    const V low = _mm256_add_epi16(_mm256_unpacklo_epi8(ta, zero), _mm256_unpacklo_epi8(tb, zero));
    const V high = _mm256_add_epi16(_mm256_unpackhi_epi8(ta, zero), _mm256_unpackhi_epi8(tb, zero));
    const V first = _mm256_add_epi16(low, _mm256_srli_si256(low, 8));
    const V second = _mm256_add_epi16(high, _mm256_srli_si256(high, 8));
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_unpacklo_epi64(first, second), two), 2);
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
