#include "gfx/texture_convert.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gfx/texture_cmpr.hpp"
#include "gfx/texture_convert_avx2.hpp"
#include "gx/gx_types.hpp"
#include "log.hpp"
#include "webgpu/gpu/gpu.hpp"
#include "webgpu/wgpu_decls.h"

// RUVIVE_AVX2_FORMS: the build compiles texture_convert_avx2.cpp for AVX2 (x86-64).

namespace ruvive::gfx {

namespace {
constexpr LogModule kLog{"ruvive::gfx"};

TextureVectorPath widest_path() {
#if defined(RUVIVE_AVX2_FORMS)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return TextureVectorPath::Avx2;
#endif
#if defined(__SSE2__)
  return TextureVectorPath::Sse2;
#else
  return TextureVectorPath::Scalar;
#endif
}

std::atomic<TextureVectorPath>& path_in_use() {
  static std::atomic<TextureVectorPath> path{widest_path()};
  return path;
}

// A tiled format's 256-bit whole-block form, or none.
constexpr uint32_t kNoWideForm = ~0u;
uint32_t wide_form(uint32_t format, TextureVectorPath path) {
  if (path != TextureVectorPath::Avx2) return kNoWideForm;
  switch (format) {
    case GX_TF_I4:
    case GX_TF_I8:
    case GX_TF_IA4:
    case GX_TF_IA8:
    case GX_TF_RGB565:
    case GX_TF_RGB5A3:
    case GX_TF_RGBA8:
      return format;
    default:
      return kNoWideForm;
  }
}

struct Layout {
  uint8_t blockWidth, blockHeight, blockBytes;
};

// Storage blocks of a format; blockBytes 0 for formats the converters refuse.
constexpr Layout layout(uint32_t format) {
  switch (format) {
    case GX_TF_I4:
    case GX_TF_C4:
    case GX_TF_CMPR:
      return {8, 8, 32};
    case GX_TF_I8:
    case GX_TF_IA4:
    case GX_TF_C8:
      return {8, 4, 32};
    case GX_TF_IA8:
    case GX_TF_RGB565:
    case GX_TF_RGB5A3:
    case GX_TF_C14X2:
      return {4, 4, 32};
    case GX_TF_RGBA8:
      return {4, 4, 64};
    case GX_TF_R8_PC:
      return {1, 1, 1};
    case GX_TF_RG8_PC:
      return {1, 1, 2};
    case GX_TF_RGBA8_PC:
      return {1, 1, 4};
    case GX_TF_BC1_PC:
      return {4, 4, 8};
    default:
      return {0, 0, 0};
  }
}

inline uint32_t grey(uint32_t i, uint32_t a) { return i * 0x010101u | a << 24; }
inline uint32_t be16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return __builtin_bswap16(v);
}

// RGB5A3 without a branch, so that whole rows convert at once.
inline uint32_t rgb5a3_select(uint32_t v) {
  const uint32_t r = v >> 10 & 31, g = v >> 5 & 31, b = v & 31, a = v >> 12 & 7;
  const uint32_t opaque = pack_rgba8(r << 3 | r >> 2, g << 3 | g >> 2, b << 3 | b >> 2, 255);
  const uint32_t clear = pack_rgba8((v >> 8 & 15) * 17, (v >> 4 & 15) * 17, (v & 15) * 17, a << 5 | a << 2 | a >> 1);
  return v & 0x8000 ? opaque : clear;
}

// Texel tables, built once: IA4 by byte, I4 by byte (two texels).
struct Tables {
  uint32_t ia4[256];
  uint64_t i4pair[256];
};
const Tables& tables() {
  static const Tables* t = [] {
    auto* n = new Tables();
    for (uint32_t b = 0; b < 256; ++b) {
      n->ia4[b] = grey((b & 15) * 17u, (b >> 4) * 17u);
      const uint32_t left = (b >> 4) * 17u, right = (b & 15) * 17u;
      n->i4pair[b] = uint64_t{grey(left, left)} | uint64_t{grey(right, right)} << 32;
    }
    return n;
  }();
  return *t;
}

// Walks a tiled level in storage order; `block(src, out, stride, cols, rows)` writes one block's
// texels inside the level (cols x rows of BW x BH); the source advances by whole blocks.
// `wide` names the format's 256-bit form, which takes whole block rows eight texels at a time
// before the block writer finishes the row.
template <uint32_t BW, uint32_t BH, uint32_t BlockBytes, typename Out, typename Block>
const uint8_t* untile(const uint8_t* src, uint32_t w, uint32_t h, Out* dst, Block block, uint32_t wide) {
  for (uint32_t by = 0; by < h; by += BH) {
    const uint32_t rows = h - by < BH ? h - by : BH;
    Out* out = dst + size_t{by} * w;
    uint32_t bx = 0;
    if (rows == BH) {
#if defined(RUVIVE_AVX2_FORMS)
      if constexpr (sizeof(Out) == 4) {
        if (wide != kNoWideForm && w >= 8) {
          src = avx2::tile_row(wide, src, reinterpret_cast<uint32_t*>(out), w, w / 8);
          bx = w / 8 * 8;
        }
      }
#endif
      for (; bx + BW <= w; bx += BW, src += BlockBytes) block.template full<BW, BH>(src, out + bx, w);
    }
    for (; bx < w; bx += BW, src += BlockBytes) {
      block.partial(src, out + bx, w, w - bx < BW ? w - bx : BW, rows);
    }
  }
  return src;
}

// A block writer from a texel function texel(block bytes, index in block).
template <uint32_t BW, typename Out, typename Texel>
struct TexelBlock {
  Texel texel;
  template <uint32_t W, uint32_t H>
  void full(const uint8_t* src, Out* out, uint32_t stride) const {
    for (uint32_t y = 0; y < H; ++y, out += stride) {
      for (uint32_t x = 0; x < W; ++x) out[x] = texel(src, y * W + x);
    }
  }
  void partial(const uint8_t* src, Out* out, uint32_t stride, uint32_t cols, uint32_t rows) const {
    for (uint32_t y = 0; y < rows; ++y, out += stride) {
      for (uint32_t x = 0; x < cols; ++x) out[x] = texel(src, y * BW + x);
    }
  }
};

// A block writer whose whole blocks go through `rows(src, out, stride)` (several texels at once;
// a null `rows` takes the texel function there too) and whose edge blocks take the texel function.
template <uint32_t BW, typename Out, typename Texel, typename Rows>
struct RowsBlock {
  Texel texel;
  Rows rows;
  template <uint32_t W, uint32_t H>
  void full(const uint8_t* src, Out* out, uint32_t stride) const {
    if constexpr (std::is_same_v<Rows, std::nullptr_t>) {
      TexelBlock<BW, Out, Texel>{texel}.template full<W, H>(src, out, stride);
    } else {
      rows(src, out, stride);
    }
  }
  void partial(const uint8_t* src, Out* out, uint32_t stride, uint32_t cols, uint32_t rows_) const {
    TexelBlock<BW, Out, Texel>{texel}.partial(src, out, stride, cols, rows_);
  }
};

template <uint32_t BW, uint32_t BH, uint32_t BlockBytes, typename Out, typename Texel, typename Rows>
void untile_chain_rows(const uint8_t* src, uint32_t width, uint32_t height, uint32_t levels, uint8_t* out,
                       Texel texel, Rows rows, uint32_t wide) {
  const RowsBlock<BW, Out, Texel, Rows> block{texel, rows};
  for (uint32_t level = 0; level < levels; ++level) {
    const uint32_t w = level_side(width, level), h = level_side(height, level);
    src = untile<BW, BH, BlockBytes>(src, w, h, reinterpret_cast<Out*>(out), block, wide);
    out += size_t{w} * h * sizeof(Out);
  }
}

#if defined(__SSE2__)
// Whole blocks eight or sixteen texels at a time. Each 16-bit lane builds two output bytes, one
// register of (R, G) and one of (B, A), interleaved into RGBA8 texels at the end.
inline __m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store16(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
inline __m128i swap_bytes16(__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); }
// Four texels from lanes 0-3 and 4-7 of (R | G << 8) and (B | A << 8).
inline void store_rgba(uint32_t* first, uint32_t* second, __m128i rg, __m128i ba) {
  store16(first, _mm_unpacklo_epi16(rg, ba));
  store16(second, _mm_unpackhi_epi16(rg, ba));
}
inline __m128i lanes(uint16_t v) { return _mm_set1_epi16(int16_t(v)); }

// 4x4 blocks of big-endian 16-bit texels: two rows per 16 bytes.
template <typename Expand>
inline void rows_4x4_16bit(const uint8_t* src, uint32_t* out, uint32_t stride, Expand expand) {
  for (int half = 0; half < 2; ++half, src += 16, out += 2 * size_t{stride}) {
    __m128i rg, ba;
    expand(swap_bytes16(load16(src)), rg, ba);
    store_rgba(out, out + stride, rg, ba);
  }
}

// Field widening by multiplication: a field masked in place times k, high half, is the field
// scaled by k / 2^(16 - shift); e.g. a 5-bit field x at bit 10 times 528 gives x * 33 / 4, that is
// x << 3 | x >> 2. A 4-bit field times 17 is x << 4 | x; a 3-bit one times 73 / 2 is
// x << 5 | x << 2 | x >> 1.
inline __m128i scaled(__m128i v, uint16_t mask, uint16_t k) { return _mm_mulhi_epu16(_mm_and_si128(v, lanes(mask)), lanes(k)); }

struct Rgb565Rows {
  void operator()(const uint8_t* src, uint32_t* out, uint32_t stride) const {
    rows_4x4_16bit(src, out, stride, [](__m128i v, __m128i& rg, __m128i& ba) {
      const __m128i r = scaled(v, 0xF800, 264), g = scaled(v, 0x07E0, 8320);
      const __m128i b = _mm_mulhi_epu16(_mm_slli_epi16(v, 11), lanes(264));
      rg = _mm_or_si128(r, _mm_slli_epi16(g, 8));
      ba = _mm_or_si128(b, lanes(0xFF00));
    });
  }
};

struct Rgb5a3Rows {
  void operator()(const uint8_t* src, uint32_t* out, uint32_t stride) const {
    rows_4x4_16bit(src, out, stride, [](__m128i v, __m128i& rg, __m128i& ba) {
      const __m128i opaque = _mm_srai_epi16(v, 15);  // all ones where the top bit is set
      const __m128i r5 = scaled(v, 0x7C00, 528), g5 = scaled(v, 0x03E0, 16896);
      const __m128i b5 = _mm_mulhi_epu16(_mm_slli_epi16(v, 11), lanes(264));
      // Four-bit red in the low byte, green times 17 straight into the high byte.
      const __m128i rgClear = _mm_or_si128(scaled(v, 0x0F00, 4352), _mm_mullo_epi16(_mm_and_si128(v, lanes(0x00F0)), lanes(272)));
      const __m128i baClear = _mm_or_si128(_mm_mullo_epi16(_mm_and_si128(v, lanes(15)), lanes(17)),
                                           _mm_slli_epi16(scaled(v, 0x7000, 584), 8));
      const __m128i rgOpaque = _mm_or_si128(r5, _mm_slli_epi16(g5, 8));
      const __m128i baOpaque = _mm_or_si128(b5, lanes(0xFF00));
      rg = _mm_or_si128(_mm_and_si128(opaque, rgOpaque), _mm_andnot_si128(opaque, rgClear));
      ba = _mm_or_si128(_mm_and_si128(opaque, baOpaque), _mm_andnot_si128(opaque, baClear));
    });
  }
};

struct Ia8Rows {
  void operator()(const uint8_t* src, uint32_t* out, uint32_t stride) const {
    rows_4x4_16bit(src, out, stride, [](__m128i v, __m128i& rg, __m128i& ba) {
      const __m128i i = _mm_and_si128(v, lanes(0xFF));  // alpha in the high byte, intensity low
      rg = _mm_or_si128(i, _mm_slli_epi16(i, 8));
      ba = _mm_or_si128(i, _mm_and_si128(v, lanes(0xFF00)));
    });
  }
};

// RGBA8: 16 (A, R) pairs, then 16 (G, B) pairs; eight texels (two rows) per pair of loads.
struct Rgba8Rows {
  void operator()(const uint8_t* src, uint32_t* out, uint32_t stride) const {
    for (int half = 0; half < 2; ++half, out += 2 * size_t{stride}) {
      const __m128i ar = load16(src + 16 * half), gb = load16(src + 32 + 16 * half);
      const __m128i rg = _mm_or_si128(_mm_srli_epi16(ar, 8), _mm_slli_epi16(gb, 8));
      const __m128i ba = _mm_or_si128(_mm_srli_epi16(gb, 8), _mm_slli_epi16(ar, 8));
      store_rgba(out, out + stride, rg, ba);
    }
  }
};

// 8x4 blocks of one byte per texel: two rows of eight per 16 bytes. `split` gives the (R, G) and
// (B, A) byte pairs of eight texels from their eight bytes (in the low half of the register).
template <typename Split>
inline void rows_8x4_8bit(const uint8_t* src, uint32_t* out, uint32_t stride, Split split) {
  for (int half = 0; half < 2; ++half, src += 16) {
    const __m128i bytes = load16(src);
    for (int row = 0; row < 2; ++row, out += stride) {
      __m128i rg, ba;
      split(row == 0 ? bytes : _mm_srli_si128(bytes, 8), rg, ba);
      store_rgba(out, out + 4, rg, ba);
    }
  }
}

struct I8Rows {
  void operator()(const uint8_t* src, uint32_t* out, uint32_t stride) const {
    rows_8x4_8bit(src, out, stride, [](__m128i b, __m128i& rg, __m128i& ba) { rg = ba = _mm_unpacklo_epi8(b, b); });
  }
};

struct Ia4Rows {
  void operator()(const uint8_t* src, uint32_t* out, uint32_t stride) const {
    rows_8x4_8bit(src, out, stride, [](__m128i b, __m128i& rg, __m128i& ba) {
      const __m128i low = _mm_and_si128(b, _mm_set1_epi8(15));
      const __m128i high = _mm_and_si128(_mm_srli_epi16(b, 4), _mm_set1_epi8(15));
      const __m128i i = _mm_or_si128(low, _mm_slli_epi16(low, 4));  // nibble * 17, per byte
      const __m128i a = _mm_or_si128(high, _mm_slli_epi16(high, 4));
      rg = _mm_unpacklo_epi8(i, i);
      ba = _mm_unpacklo_epi8(i, a);
    });
  }
};

// I4: 8x8 blocks of four bits per texel, the left texel of a pair in the high nibble; four rows
// per 16 bytes.
struct I4Rows {
  void operator()(const uint8_t* src, uint32_t* out, uint32_t stride) const {
    for (int half = 0; half < 2; ++half, src += 16) {
      const __m128i bytes = load16(src);
      const __m128i low = _mm_and_si128(bytes, _mm_set1_epi8(15));
      const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), _mm_set1_epi8(15));
      // Texels in order, one per byte, widened to eight bits.
      const __m128i pairs[2] = {_mm_unpacklo_epi8(high, low), _mm_unpackhi_epi8(high, low)};
      for (const __m128i& p : pairs) {
        const __m128i t = _mm_or_si128(p, _mm_slli_epi16(p, 4));
        for (int row = 0; row < 2; ++row, out += stride) {
          const __m128i eight = row == 0 ? t : _mm_srli_si128(t, 8);
          const __m128i twice = _mm_unpacklo_epi8(eight, eight);
          store_rgba(out, out + 4, twice, twice);
        }
      }
    }
  }
};

// Palette indices as 16-bit texels. C8: 8x4 blocks, two rows per 16 bytes.
struct C8Rows {
  void operator()(const uint8_t* src, uint16_t* out, uint32_t stride) const {
    const __m128i zero = _mm_setzero_si128();
    for (int half = 0; half < 2; ++half, src += 16, out += 2 * size_t{stride}) {
      const __m128i bytes = load16(src);
      store16(out, _mm_unpacklo_epi8(bytes, zero));
      store16(out + stride, _mm_unpackhi_epi8(bytes, zero));
    }
  }
};

// C4: 8x8 blocks, the left texel of a pair in the high nibble; four rows per 16 bytes.
struct C4Rows {
  void operator()(const uint8_t* src, uint16_t* out, uint32_t stride) const {
    const __m128i zero = _mm_setzero_si128(), nibble = _mm_set1_epi8(15);
    for (int half = 0; half < 2; ++half, src += 16) {
      const __m128i bytes = load16(src);
      const __m128i low = _mm_and_si128(bytes, nibble), high = _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble);
      const __m128i pairs[2] = {_mm_unpacklo_epi8(high, low), _mm_unpackhi_epi8(high, low)};
      for (const __m128i& p : pairs) {
        store16(out, _mm_unpacklo_epi8(p, zero));
        store16(out + stride, _mm_unpackhi_epi8(p, zero));
        out += 2 * size_t{stride};
      }
    }
  }
};

// C14X2: 4x4 blocks of big-endian 16-bit texels, two rows per 16 bytes.
struct C14x2Rows {
  void operator()(const uint8_t* src, uint16_t* out, uint32_t stride) const {
    for (int half = 0; half < 2; ++half, src += 16, out += 2 * size_t{stride}) {
      const __m128i v = _mm_and_si128(swap_bytes16(load16(src)), lanes(0x3FFF));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), v);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + stride), _mm_unpackhi_epi64(v, v));
    }
  }
};
#endif

#if defined(__SSE2__)
constexpr Rgb565Rows kRgb565Rows;
constexpr Rgb5a3Rows kRgb5a3Rows;
constexpr Ia8Rows kIa8Rows;
constexpr Rgba8Rows kRgba8Rows;
constexpr I8Rows kI8Rows;
constexpr Ia4Rows kIa4Rows;
constexpr I4Rows kI4Rows;
constexpr C8Rows kC8Rows;
constexpr C4Rows kC4Rows;
constexpr C14x2Rows kC14x2Rows;
#else
constexpr std::nullptr_t kRgb565Rows = nullptr, kRgb5a3Rows = nullptr, kIa8Rows = nullptr, kRgba8Rows = nullptr,
                         kI8Rows = nullptr, kIa4Rows = nullptr, kI4Rows = nullptr, kC8Rows = nullptr, kC4Rows = nullptr,
                         kC14x2Rows = nullptr;
#endif

// The whole-block writer of a format, or none for the texel-by-texel walk.
template <bool Plain, typename Rows>
constexpr auto rows_or_texels(Rows rows) {
  if constexpr (Plain) {
    return nullptr;
  } else {
    return rows;
  }
}

template <bool Plain>
void convert_tiled(uint32_t format, const uint8_t* src, uint32_t w, uint32_t h, uint32_t levels, uint8_t* out,
                   uint32_t wide) {
  const Tables& t = tables();
  if constexpr (Plain) wide = kNoWideForm;
  switch (format) {
    case GX_TF_I4:
      return untile_chain_rows<8, 8, 32, uint32_t>(src, w, h, levels, out, [&t](const uint8_t* b, uint32_t i) {
        return uint32_t(t.i4pair[b[i >> 1]] >> ((i & 1) * 32));
      }, rows_or_texels<Plain>(kI4Rows), wide);
    case GX_TF_I8:
      return untile_chain_rows<8, 4, 32, uint32_t>(src, w, h, levels, out,
                                                   [](const uint8_t* b, uint32_t i) { return b[i] * 0x01010101u; },
                                                   rows_or_texels<Plain>(kI8Rows), wide);
    case GX_TF_IA4:
      return untile_chain_rows<8, 4, 32, uint32_t>(
          src, w, h, levels, out, [&t](const uint8_t* b, uint32_t i) { return t.ia4[b[i]]; },
          rows_or_texels<Plain>(kIa4Rows), wide);
    case GX_TF_IA8:
      return untile_chain_rows<4, 4, 32, uint32_t>(
          src, w, h, levels, out, [](const uint8_t* b, uint32_t i) { return ia8_to_rgba8(be16(b + 2 * i)); },
          rows_or_texels<Plain>(kIa8Rows), wide);
    case GX_TF_RGB565:
      return untile_chain_rows<4, 4, 32, uint32_t>(
          src, w, h, levels, out, [](const uint8_t* b, uint32_t i) { return rgb565_to_rgba8(be16(b + 2 * i)); },
          rows_or_texels<Plain>(kRgb565Rows), wide);
    case GX_TF_RGB5A3:
      return untile_chain_rows<4, 4, 32, uint32_t>(
          src, w, h, levels, out, [](const uint8_t* b, uint32_t i) { return rgb5a3_select(be16(b + 2 * i)); },
          rows_or_texels<Plain>(kRgb5a3Rows), wide);
    case GX_TF_RGBA8:
      // A block holds 16 (A, R) pairs, then 16 (G, B) pairs.
      return untile_chain_rows<4, 4, 64, uint32_t>(src, w, h, levels, out, [](const uint8_t* b, uint32_t i) {
        uint16_t ar, gb;
        std::memcpy(&ar, b + 2 * i, 2);
        std::memcpy(&gb, b + 32 + 2 * i, 2);
        return uint32_t{ar} >> 8 | uint32_t{gb} << 8 | (uint32_t{ar} & 0xFF) << 24;
      }, rows_or_texels<Plain>(kRgba8Rows), wide);
    case GX_TF_C4:
      return untile_chain_rows<8, 8, 32, uint16_t>(src, w, h, levels, out, [](const uint8_t* b, uint32_t i) {
        return uint16_t(b[i >> 1] >> ((~i & 1) * 4) & 15);
      }, rows_or_texels<Plain>(kC4Rows), wide);
    case GX_TF_C8:
      return untile_chain_rows<8, 4, 32, uint16_t>(src, w, h, levels, out,
                                                   [](const uint8_t* b, uint32_t i) { return uint16_t(b[i]); },
                                                   rows_or_texels<Plain>(kC8Rows), wide);
    case GX_TF_C14X2:
      return untile_chain_rows<4, 4, 32, uint16_t>(
          src, w, h, levels, out, [](const uint8_t* b, uint32_t i) { return uint16_t(be16(b + 2 * i) & 0x3FFF); },
          rows_or_texels<Plain>(kC14x2Rows), wide);
    default:
      return;
  }
}

// The tiled walk on the path in use.
void convert_tiled_on_path(uint32_t format, const uint8_t* src, uint32_t w, uint32_t h, uint32_t levels,
                           uint8_t* out) {
  const TextureVectorPath path = texture_vector_path();
  if (path == TextureVectorPath::Scalar) {
    convert_tiled<true>(format, src, w, h, levels, out, kNoWideForm);
  } else {
    convert_tiled<false>(format, src, w, h, levels, out, wide_form(format, path));
  }
}

ConvertedImage refused(uint32_t width, uint32_t height, uint32_t levels) {
  ConvertedImage image;
  image.width = width;
  image.height = height;
  image.mip_count = levels;
  return image;
}

enum Site : uint32_t { kUnknownFormat = 1, kShortSource = 2, kZeroSized = 3 };
}  // namespace

bool first_report(uint32_t site, uint32_t value) {
  static std::mutex mutex;
  static auto* seen = new absl::flat_hash_set<uint64_t>();
  std::lock_guard lock(mutex);
  return seen->insert(uint64_t{site} << 32 | value).second;
}

TextureVectorPath texture_vector_path() { return path_in_use().load(std::memory_order_relaxed); }

TextureVectorPath force_texture_vector_path(TextureVectorPath path) {
  const TextureVectorPath taken = std::min(path, widest_path());
  path_in_use().store(taken, std::memory_order_relaxed);
  return taken;
}

void convert_tiled_texels(uint32_t format, const uint8_t* source, uint32_t width, uint32_t height, uint32_t levels,
                          uint8_t* out, bool texelByTexel) {
  if (texelByTexel) {
    convert_tiled<true>(format, source, width, height, levels, out, kNoWideForm);
  } else {
    convert_tiled_on_path(format, source, width, height, levels, out);
  }
}

uint64_t gx_texture_bytes(uint32_t format, uint32_t width, uint32_t height, uint32_t levels) {
  const Layout l = layout(format);
  if (l.blockBytes == 0 || width == 0 || height == 0) return 0;
  uint64_t total = 0;
  for (uint32_t level = 0; level < levels; ++level) {
    const uint64_t w = level_side(width, level), h = level_side(height, level);
    total += (w + l.blockWidth - 1) / l.blockWidth * ((h + l.blockHeight - 1) / l.blockHeight) * l.blockBytes;
  }
  return total;
}

uint64_t texel_count(uint32_t width, uint32_t height, uint32_t levels) {
  uint64_t total = 0;
  for (uint32_t level = 0; level < levels; ++level) {
    total += uint64_t{level_side(width, level)} * level_side(height, level);
  }
  return total;
}

bool read_texture_object_rgba8(const GXTextureObject* object, uint32_t& width, uint32_t& height, uint8_t* destination,
                               uint64_t destinationSize) {
  if (object == nullptr || object->imageData == nullptr || destination == nullptr) return false;
  const uint32_t image0 = object->image0;
  const bool unset = image0 == 0xFFFFFFFFu;
  const uint32_t w = object->width != 0 ? object->width : unset ? 0 : (image0 & 0x3FF) + 1;
  const uint32_t h = object->height != 0 ? object->height : unset ? 0 : ((image0 >> 10) & 0x3FF) + 1;
  if (w == 0 || h == 0) return false;
  const uint64_t bytes = uint64_t{w} * h * 4;
  if (bytes > destinationSize) return false;
  const uint32_t format = object->format != 0xFFFFFFFFu ? object->format : (image0 >> 20) & 0xF;
  if (format == GX_TF_C4 || format == GX_TF_C8 || format == GX_TF_C14X2 || (format & 0x40) != 0) return false;
  const auto* source = static_cast<const uint8_t*>(object->imageData);
  const ConvertedImage image =
      convert_texture(format, w, h, 1, std::span(source, size_t(gx_texture_bytes(format, w, h, 1))), false);
  if (image.format != WGPUTextureFormat_RGBA8Unorm || image.data.size() < bytes) return false;
  std::memcpy(destination, image.data.data(), size_t(bytes));
  width = w;
  height = h;
  return true;
}

ConvertedImage convert_texture(uint32_t format, uint32_t width, uint32_t height, uint32_t levels,
                               std::span<const uint8_t> data, bool allowBc1) {
  if (layout(format).blockBytes == 0) {
    if (first_report(kUnknownFormat, format)) kLog.error("convert_texture: unknown texture format {}", format);
    return refused(width, height, levels);
  }
  if (width == 0 || height == 0 || levels == 0) {
    if (first_report(kZeroSized, format)) {
      kLog.error("convert_texture: format {} texture of {}x{} with {} levels has no texels", format, width, height,
                 levels);
    }
    return refused(width, height, levels);
  }
  const uint64_t need = gx_texture_bytes(format, width, height, levels);
  if (data.data() == nullptr || data.size() < need) {
    if (first_report(kShortSource, format)) {
      kLog.error("convert_texture: format {} {}x{} chain of {} levels needs {} bytes, given {}", format, width, height,
                 levels, need, data.size());
    }
    return refused(width, height, levels);
  }
  data = data.first(need);

  ConvertedImage image;
  image.width = width;
  image.height = height;
  image.mip_count = levels;
  const uint64_t texels = texel_count(width, height, levels);
  switch (format) {
    case GX_TF_C4:
    case GX_TF_C8:
    case GX_TF_C14X2:
      image.format = WGPUTextureFormat_R16Sint;
      convert_tiled_on_path(format, data.data(), width, height, levels, image.data.append_uninitialized(texels * 2));
      return image;
    case GX_TF_CMPR: {
      image.format = WGPUTextureFormat_RGBA8Unorm;
      image.data = decode_cmpr(width, height, levels, data);
      if (levels >= 2) image.distinct_mips = detect_distinct_mips(width, height, levels, image.data.data());
      if (allowBc1 && has_texture_compression_bc && width % 4 == 0 && height % 4 == 0 && levels <= 16 &&
          !cmpr_has_transparency(width, height, levels, data)) {
        image.format = WGPUTextureFormat_BC1RGBAUnorm;
        image.data = cmpr_to_bc1(width, height, levels, data);
      }
      return image;
    }
    case GX_TF_R8_PC:
      if (has_texture_component_swizzle) {
        image.format = WGPUTextureFormat_R8Unorm;
        return image;
      } else {
        image.format = WGPUTextureFormat_RGBA8Unorm;
        auto* out = reinterpret_cast<uint32_t*>(image.data.append_uninitialized(texels * 4));
        for (uint64_t i = 0; i < texels; ++i) out[i] = grey(data[i], data[i]);
        return image;
      }
    case GX_TF_RG8_PC:
      if (has_texture_component_swizzle) {
        image.format = WGPUTextureFormat_RG8Unorm;
        return image;
      } else {
        image.format = WGPUTextureFormat_RGBA8Unorm;
        auto* out = reinterpret_cast<uint32_t*>(image.data.append_uninitialized(texels * 4));
        for (uint64_t i = 0; i < texels; ++i) out[i] = grey(data[2 * i], data[2 * i + 1]);
        return image;
      }
    case GX_TF_RGBA8_PC:
      image.format = WGPUTextureFormat_RGBA8Unorm;
      return image;
    case GX_TF_BC1_PC:
      if (has_texture_compression_bc) {
        image.format = WGPUTextureFormat_BC1RGBAUnorm;
      } else {
        image.format = WGPUTextureFormat_RGBA8Unorm;
        image.data = decode_bc1(width, height, levels, data);
      }
      return image;
    default:
      image.format = WGPUTextureFormat_RGBA8Unorm;
      convert_tiled_on_path(format, data.data(), width, height, levels, image.data.append_uninitialized(texels * 4));
      if (levels >= 2) image.distinct_mips = detect_distinct_mips(width, height, levels, image.data.data());
      return image;
  }
}

namespace {
// The box average of four RGBA8 texels, all channels at once: (a + b + c + d + 2) >> 2 each.
inline uint32_t box4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  constexpr uint32_t m = 0x00FF00FFu;
  const uint32_t lo = (a & m) + (b & m) + (c & m) + (d & m) + 0x00020002u;
  const uint32_t hi = (a >> 8 & m) + (b >> 8 & m) + (c >> 8 & m) + (d >> 8 & m) + 0x00020002u;
  return (lo >> 2 & m) | (hi >> 2 & m) << 8;
}

// The sum of squared byte differences of two runs of bytes.
uint64_t squared_difference(const uint8_t* a, const uint8_t* b, size_t n) {
#if defined(RUVIVE_AVX2_FORMS)
  if (texture_vector_path() == TextureVectorPath::Avx2) return avx2::squared_difference(a, b, n);
#endif
  uint64_t total = 0;
  // 32-bit partial sums: 16,384 bytes of at most 65,025 each stay below 2^32.
  for (size_t start = 0; start < n; start += 16384) {
    const size_t end = std::min(n, start + 16384);
    uint32_t sum = 0;
    for (size_t i = start; i < end; ++i) {
      const int d = int{a[i]} - int{b[i]};
      sum += uint32_t(d * d);
    }
    total += sum;
  }
  return total;
}

// The RMS difference as a percentage of full scale.
float difference_percent(uint64_t squares, size_t bytes) {
  if (bytes == 0) return 0.0f;
  return float(std::sqrt(double(squares) / double(bytes)) / 2.56);
}

// One output row of the box reduction from source rows r0 and r1 (the same row at a level's edge).
void downsample_row(const uint32_t* r0, const uint32_t* r1, uint32_t sw, uint32_t* out, uint32_t dw,
                    TextureVectorPath path) {
  // Texels whose right neighbour lies inside the row take the plain pairs.
  const uint32_t inner = std::min(dw, sw / 2);
  uint32_t x = 0;
#if defined(RUVIVE_AVX2_FORMS)
  if (path == TextureVectorPath::Avx2) x = avx2::downsample_row(r0, r1, out, inner);
#endif
#if defined(__SSE2__)
  if (path != TextureVectorPath::Scalar) {
    // Four output texels a step: the 16-bit sums of each 2x2 square, all channels at once.
    const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    auto squares = [&](const uint32_t* a, const uint32_t* b) {
      const __m128i ta = load16(reinterpret_cast<const uint8_t*>(a));
      const __m128i tb = load16(reinterpret_cast<const uint8_t*>(b));
      const __m128i low = _mm_add_epi16(_mm_unpacklo_epi8(ta, zero), _mm_unpacklo_epi8(tb, zero));
      const __m128i high = _mm_add_epi16(_mm_unpackhi_epi8(ta, zero), _mm_unpackhi_epi8(tb, zero));
      const __m128i first = _mm_add_epi16(low, _mm_srli_si128(low, 8));
      const __m128i second = _mm_add_epi16(high, _mm_srli_si128(high, 8));
      return _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(first, second), two), 2);
    };
    for (; x + 4 <= inner; x += 4) {
      const __m128i left = squares(r0 + 2 * x, r1 + 2 * x);
      const __m128i right = squares(r0 + 2 * x + 4, r1 + 2 * x + 4);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(left, right));
    }
  }
#endif
  for (; x < inner; ++x) out[x] = box4(r0[2 * x], r0[2 * x + 1], r1[2 * x], r1[2 * x + 1]);
  for (x = inner; x < dw; ++x) {
    const uint32_t x0 = std::min(2 * x, sw - 1), x1 = std::min(x0 + 1, sw - 1);
    out[x] = box4(r0[x0], r0[x1], r1[x0], r1[x1]);
  }
}

// Source rows of output row y: 2y and 2y + 1, repeating the last row at the edge.
inline void source_rows(uint32_t y, uint32_t sh, uint32_t& y0, uint32_t& y1) {
  y0 = std::min(2 * y, sh - 1);
  y1 = std::min(y0 + 1, sh - 1);
}
}  // namespace

void downsample_box(const uint8_t* source, uint32_t sw, uint32_t sh, uint8_t* destination, uint32_t dw, uint32_t dh) {
  const auto* src = reinterpret_cast<const uint32_t*>(source);
  auto* dst = reinterpret_cast<uint32_t*>(destination);
  const TextureVectorPath path = texture_vector_path();
  for (uint32_t y = 0; y < dh; ++y) {
    uint32_t y0, y1;
    source_rows(y, sh, y0, y1);
    downsample_row(src + size_t{y0} * sw, src + size_t{y1} * sw, sw, dst + size_t{y} * dw, dw, path);
  }
}

float level_difference(const uint8_t* a, const uint8_t* b, uint32_t w, uint32_t h) {
  const size_t n = size_t{w} * h * 4;
  return difference_percent(squared_difference(a, b, n), n);
}

bool detect_distinct_mips(uint32_t width, uint32_t height, uint32_t levels, const uint8_t* chain) {
  if (levels < 2 || chain == nullptr) return false;
  // Two reduction buffers in turn; the first reduction (level 1) is the largest. Each reduced row
  // is compared with the stored row while it is still in the cache. The buffers stay with the
  // thread up to 4 MiB each (a 2048 x 2048 top level): fresh pages for every texture cost more
  // than the analysis.
  constexpr size_t kKeptTexels = size_t{1} << 20;
  const size_t largest = size_t{level_side(width, 1)} * level_side(height, 1);
  thread_local std::unique_ptr<uint32_t[]> kept[2];
  thread_local size_t keptTexels = 0;
  std::unique_ptr<uint32_t[]> own[2];
  std::unique_ptr<uint32_t[]>* buffers = kept;
  if (largest > kKeptTexels) {
    buffers = own;
    for (auto& buffer : own) buffer = std::make_unique_for_overwrite<uint32_t[]>(largest);
  } else if (keptTexels < largest) {
    for (auto& buffer : kept) buffer = std::make_unique_for_overwrite<uint32_t[]>(largest);
    keptTexels = largest;
  }
  const TextureVectorPath path = texture_vector_path();
  const uint32_t* previous = reinterpret_cast<const uint32_t*>(chain);
  uint32_t pw = level_side(width, 0), ph = level_side(height, 0);
  const uint8_t* stored = chain + size_t{pw} * ph * 4;
  float sum = 0.0f;
  for (uint32_t level = 1; level < levels; ++level) {
    const uint32_t w = level_side(width, level), h = level_side(height, level);
    uint32_t* reduced = buffers[level & 1].get();
    uint64_t squares = 0;
    for (uint32_t y = 0; y < h; ++y) {
      uint32_t y0, y1;
      source_rows(y, ph, y0, y1);
      uint32_t* row = reduced + size_t{y} * w;
      downsample_row(previous + size_t{y0} * pw, previous + size_t{y1} * pw, pw, row, w, path);
      squares += squared_difference(stored + size_t{y} * w * 4, reinterpret_cast<const uint8_t*>(row), size_t{w} * 4);
    }
    sum += difference_percent(squares, size_t{w} * h * 4);
    stored += size_t{w} * h * 4;
    previous = reduced;
    pw = w;
    ph = h;
  }
  return sum / float(levels - 1) > 15.0f;
}

}  // namespace ruvive::gfx
