// THP video: a baseline JPEG picture (three components, 2x2 luminance sampling, one interleaved
// scan, Huffman coding) decoded straight into tiled Y, U and V planes. Everything lives in one
// decoding record on the stack; nothing is allocated per frame.

#include <cmath>
#include <cstring>
#include <limits>

#include "thp/thp.hpp"

namespace {

using v4f = float __attribute__((vector_size(16)));
using v4i = int32_t __attribute__((vector_size(16)));

constexpr uint8_t kZigzagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

struct HuffTable {
  uint16_t lookahead[512];  // (length << 8) | symbol for codes of up to 9 bits; 0 = longer
  int32_t maxcode[17];      // largest code of each length, -1 for none
  int32_t valoffset[17];    // symbol index = code + valoffset
  uint8_t symbols[256];
  uint8_t defined;
};

struct Component {
  uint8_t quant;
  uint8_t dc;
  uint8_t ac;
  int32_t pred;
};

struct Decoder {
  float quant[3][64];
  uint8_t quant_defined[3];
  HuffTable huff[4];  // slot id * 2 + class
  Component comp[3];
  uint16_t width;
  uint16_t height;
  uint16_t restart_interval;
  // Bit reader: the next bit is bit 63 of `bits`.
  const uint8_t* pos;
  size_t left;
  uint64_t bits;
  int nbits;
};

inline uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// ---- tables ----

int parse_quant(Decoder& d, const uint8_t* p, size_t n) {
  static const double s[8] = {1.0,
                              std::cos(1 * M_PI / 16) * M_SQRT2,
                              std::cos(2 * M_PI / 16) * M_SQRT2,
                              std::cos(3 * M_PI / 16) * M_SQRT2,
                              std::cos(4 * M_PI / 16) * M_SQRT2,
                              std::cos(5 * M_PI / 16) * M_SQRT2,
                              std::cos(6 * M_PI / 16) * M_SQRT2,
                              std::cos(7 * M_PI / 16) * M_SQRT2};
  while (n > 0) {
    if (n < 65) return THP_VIDEO_MALFORMED;
    const uint8_t id = p[0];
    if (id > 2) return THP_VIDEO_MALFORMED;
    for (int k = 0; k < 64; ++k) {
      const int natural = kZigzagToNatural[k];
      d.quant[id][natural] = float(double(p[1 + k]) * s[natural / 8] * s[natural % 8]);
    }
    d.quant_defined[id] = 1;
    p += 65;
    n -= 65;
  }
  return THP_VIDEO_OK;
}

int parse_huffman(Decoder& d, const uint8_t* p, size_t n) {
  while (n > 0) {
    if (n <= 16) return THP_VIDEO_MALFORMED;
    const uint8_t cls = p[0] >> 4, id = p[0] & 0xF;
    if (cls > 1 || id > 1) return THP_VIDEO_MALFORMED;
    const uint8_t* counts = p + 1;
    uint32_t total = 0;
    for (int l = 0; l < 16; ++l) total += counts[l];
    if (total > 256 || total > n - 17) return THP_VIDEO_MALFORMED;
    // Every length must fit the code space left by the shorter ones.
    uint64_t used = 0;
    for (int l = 1; l <= 16; ++l) {
      used = used * 2 + counts[l - 1];
      if (used > (uint64_t(1) << l)) return THP_VIDEO_MALFORMED;
    }
    HuffTable& t = d.huff[id * 2 + cls];
    std::memset(t.lookahead, 0, sizeof t.lookahead);
    std::memcpy(t.symbols, p + 17, total);
    uint32_t code = 0, k = 0;
    for (int l = 1; l <= 16; ++l) {
      const uint32_t count = counts[l - 1];
      t.valoffset[l] = int32_t(k) - int32_t(code);
      for (uint32_t i = 0; i < count; ++i, ++code, ++k) {
        if (l <= 9) {
          const uint32_t shift = 9 - l;
          const uint16_t entry = uint16_t(l << 8 | t.symbols[k]);
          for (uint32_t fill = 0; fill < (1u << shift); ++fill) t.lookahead[(code << shift) | fill] = entry;
        }
      }
      t.maxcode[l] = count ? int32_t(code) - 1 : -1;
      code <<= 1;
    }
    t.defined = 1;
    p += 17 + total;
    n -= 17 + total;
  }
  return THP_VIDEO_OK;
}

// ---- bit reader ----

inline void refill(Decoder& d) {
  while (d.nbits <= 32) {
    if (d.left >= 4) {
      const uint32_t w = uint32_t(d.pos[0]) << 24 | uint32_t(d.pos[1]) << 16 | uint32_t(d.pos[2]) << 8 | d.pos[3];
      d.bits |= uint64_t(w) << (32 - d.nbits);
      d.pos += 4;
      d.left -= 4;
      d.nbits += 32;
    } else if (d.left > 0) {
      d.bits |= uint64_t(*d.pos) << (56 - d.nbits);
      ++d.pos;
      --d.left;
      d.nbits += 8;
    } else {
      d.nbits += 32;  // past the end: zero bits
    }
  }
}

inline void consume(Decoder& d, int n) {
  d.bits <<= n;
  d.nbits -= n;
}

inline int decode_symbol(Decoder& d, const HuffTable& t) {
  if (d.nbits < 16) refill(d);
  const uint16_t e = t.lookahead[d.bits >> 55];
  if (e >> 8) {
    consume(d, e >> 8);
    return e & 0xFF;
  }
  for (int l = 10; l <= 16; ++l) {
    const int32_t code = int32_t(d.bits >> (64 - l));
    if (code <= t.maxcode[l]) {
      consume(d, l);
      return t.symbols[code + t.valoffset[l]];
    }
  }
  consume(d, 16);
  return -1;
}

// Reads s bits (1..16) and extends them to a signed value.
inline int32_t receive_extend(Decoder& d, int s) {
  if (d.nbits < 16) refill(d);
  const int32_t v = int32_t(d.bits >> (64 - s));
  consume(d, s);
  return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v;
}

// ---- inverse transform ----

constexpr float kR2 = 1.4142135f;
constexpr float kA5 = 1.847759f;
constexpr float kA2 = 1.0823922f;
constexpr float kA4 = 2.613126f;

// One-dimensional transform of eight values (full butterfly); T is float or a vector of four.
template <typename T>
inline void idct8(T i0, T i1, T i2, T i3, T i4, T i5, T i6, T i7, T* o, size_t stride) {
  T tmp10 = i0 + i4;
  T tmp11 = i0 - i4;
  T tmp13 = i2 + i6;
  T tmp12 = (i2 - i6) * kR2 - tmp13;
  T e0 = tmp10 + tmp13;
  T e3 = tmp10 - tmp13;
  T e1 = tmp11 + tmp12;
  T e2 = tmp11 - tmp12;

  T z13 = i5 + i3;
  T z10 = i5 - i3;
  T z11 = i1 + i7;
  T z12 = i1 - i7;
  T t7 = z11 + z13;
  T t11 = (z11 - z13) * kR2;
  T z5 = (z10 + z12) * kA5;
  T t10 = z12 * kA2 - z5;
  T t12 = z5 - z10 * kA4;
  T t6 = t12 - t7;
  T t5 = t11 - t6;
  T t4 = t10 + t5;

  o[0 * stride] = e0 + t7;
  o[7 * stride] = e0 - t7;
  o[1 * stride] = e1 + t6;
  o[6 * stride] = e1 - t6;
  o[2 * stride] = e2 + t5;
  o[5 * stride] = e2 - t5;
  o[4 * stride] = e3 + t4;
  o[3 * stride] = e3 - t4;
}

// The same with inputs 2..7 zero; gives the full butterfly's values.
inline void idct8_two(float i0, float i1, float* o) {
  float t7 = i1;
  float t11 = i1 * kR2;
  float z5 = i1 * kA5;
  float t10 = i1 * kA2 - z5;
  float t12 = z5;
  float t6 = t12 - t7;
  float t5 = t11 - t6;
  float t4 = t10 + t5;
  o[0] = i0 + t7;
  o[7] = i0 - t7;
  o[1] = i0 + t6;
  o[6] = i0 - t6;
  o[2] = i0 + t5;
  o[5] = i0 - t5;
  o[4] = i0 + t4;
  o[3] = i0 - t4;
}

// The same with inputs 4..7 zero.
inline void idct8_four(float i0, float i1, float i2, float i3, float* o) {
  float tmp13 = i2;
  float tmp12 = i2 * kR2 - tmp13;
  float e0 = i0 + tmp13;
  float e3 = i0 - tmp13;
  float e1 = i0 + tmp12;
  float e2 = i0 - tmp12;
  float z13 = i3;
  float z10 = -i3;
  float t7 = i1 + z13;
  float t11 = (i1 - z13) * kR2;
  float z5 = (z10 + i1) * kA5;
  float t10 = i1 * kA2 - z5;
  float t12 = z5 - z10 * kA4;
  float t6 = t12 - t7;
  float t5 = t11 - t6;
  float t4 = t10 + t5;
  o[0] = e0 + t7;
  o[7] = e0 - t7;
  o[1] = e1 + t6;
  o[6] = e1 - t6;
  o[2] = e2 + t5;
  o[5] = e2 - t5;
  o[4] = e3 + t4;
  o[3] = e3 - t4;
}

// Rows first (scalar, with shortened paths for sparse rows), then the columns four at a time.
// Writes 8 x 8 samples in natural order.
inline void inverse_transform(const float* coef, const uint8_t* row_mask, uint8_t* out) {
  alignas(16) float w[64];
  for (int r = 0; r < 8; ++r) {
    const float* in = coef + r * 8;
    float* o = w + r * 8;
    const uint8_t m = row_mask[r];
    if (m <= 1) {
      for (int c = 0; c < 8; ++c) o[c] = in[0];
    } else if (m < 4) {
      idct8_two(in[0], in[1], o);
    } else if (m < 16) {
      idct8_four(in[0], in[1], in[2], in[3], o);
    } else {
      idct8(in[0], in[1], in[2], in[3], in[4], in[5], in[6], in[7], o, 1);
    }
  }
  for (int half = 0; half < 2; ++half) {
    v4f row[8];
    for (int r = 0; r < 8; ++r) std::memcpy(&row[r], w + r * 8 + half * 4, sizeof(v4f));
    row[0] += 1024.0f;
    v4f res[8];
    idct8<v4f>(row[0], row[1], row[2], row[3], row[4], row[5], row[6], row[7], res, 1);
    for (int r = 0; r < 8; ++r) {
      v4f v = res[r] * 0.125f;
      v = v > 0.0f ? v : 0.0f;
      v = v < 255.0f ? v : 255.0f;
      const v4i i = __builtin_convertvector(v, v4i);
      uint8_t* dst = out + r * 8 + half * 4;
      dst[0] = uint8_t(i[0]);
      dst[1] = uint8_t(i[1]);
      dst[2] = uint8_t(i[2]);
      dst[3] = uint8_t(i[3]);
    }
  }
}

// ---- blocks ----

bool decode_block(Decoder& d, Component& c, uint8_t* samples) {
  alignas(16) float coef[64];
  std::memset(coef, 0, sizeof coef);
  uint8_t row_mask[8] = {};
  const HuffTable& dc = d.huff[c.dc * 2];
  const HuffTable& ac = d.huff[c.ac * 2 + 1];
  const float* q = d.quant[c.quant];

  const int s = decode_symbol(d, dc);
  if (s < 0 || s > 16) return false;
  const int32_t diff = s ? receive_extend(d, s) : 0;
  c.pred = int32_t(uint32_t(c.pred) + uint32_t(diff));
  coef[0] = float(c.pred) * q[0];
  row_mask[0] = 1;

  for (int k = 1; k <= 63;) {
    const int rs = decode_symbol(d, ac);
    if (rs < 0) return false;
    const int r = rs >> 4, sz = rs & 15;
    if (sz) {
      if (k + r > 63) return false;
      k += r;
      const int natural = kZigzagToNatural[k];
      coef[natural] = float(receive_extend(d, sz)) * q[natural];
      row_mask[natural >> 3] |= uint8_t(1u << (natural & 7));
      ++k;
    } else if (rs == 0xF0) {
      k += 16;
    } else {
      break;
    }
  }
  if (!d.quant_defined[c.quant]) return false;
  inverse_transform(coef, row_mask, samples);
  return true;
}

void store_block(const uint8_t* samples, uint8_t* plane, uint32_t pw, uint32_t ph, uint32_t bx, uint32_t by) {
  if (bx >= pw || by >= ph) return;
  const uint32_t cols = pw - bx < 8 ? pw - bx : 8;
  const uint32_t tiles_per_row = (pw + 7) / 8;
  for (uint32_t r = 0; r < 8 && by + r < ph; ++r) {
    const uint32_t y = by + r;
    uint8_t* dst = plane + (size_t(y / 4) * tiles_per_row + bx / 8) * 32 + (y % 4) * 8;
    std::memcpy(dst, samples + r * 8, cols);
  }
}

int decode_picture(Decoder& d, uint8_t* yp, uint8_t* up, uint8_t* vp, uint16_t max_w, uint16_t max_h) {
  if (d.width > max_w || d.height > max_h) return THP_VIDEO_MALFORMED;
  if (d.width == 0 || d.height == 0) return THP_VIDEO_OK;
  const uint32_t w = d.width, h = d.height;
  const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  const uint32_t rows = (h + 15) / 16, cols = (w + 15) / 16;
  alignas(16) uint8_t samples[64];
  uint32_t mcus = 0;
  for (uint32_t m = 0; m < rows; ++m) {
    for (uint32_t n = 0; n < cols; ++n) {
      for (int b = 0; b < 4; ++b) {
        if (!decode_block(d, d.comp[0], samples)) return THP_VIDEO_MALFORMED;
        store_block(samples, yp, w, h, 16 * n + 8 * (b & 1), 16 * m + 8 * (b >> 1));
      }
      if (!decode_block(d, d.comp[1], samples)) return THP_VIDEO_MALFORMED;
      store_block(samples, up, cw, ch, 8 * n, 8 * m);
      if (!decode_block(d, d.comp[2], samples)) return THP_VIDEO_MALFORMED;
      store_block(samples, vp, cw, ch, 8 * n, 8 * m);
      if (d.restart_interval && ++mcus == d.restart_interval) {
        consume(d, d.nbits % 8);
        d.comp[0].pred = d.comp[1].pred = d.comp[2].pred = 0;
        mcus = 0;
      }
    }
  }
  return THP_VIDEO_OK;
}

int parse_frame_header(Decoder& d, const uint8_t* p, size_t n) {
  if (n <= 5) return THP_VIDEO_MALFORMED;
  if (p[0] != 8) return THP_VIDEO_BAD_PRECISION;
  d.height = be16(p + 1);
  d.width = be16(p + 3);
  if (p[5] != 3) return THP_VIDEO_BAD_COMPONENT_COUNT;
  if (n <= 14 || d.width == 0 || d.height == 0) return THP_VIDEO_MALFORMED;
  for (int i = 0; i < 3; ++i) {
    const uint8_t sampling = p[7 + 3 * i];
    if (sampling != (i == 0 ? 0x22 : 0x11)) return THP_VIDEO_BAD_SAMPLING;
    const uint8_t q = p[8 + 3 * i];
    if (q > 2) return THP_VIDEO_MALFORMED;
    d.comp[i].quant = q;
  }
  return THP_VIDEO_OK;
}

int parse_scan_header(Decoder& d, const uint8_t* p, size_t n) {
  if (n == 0) return THP_VIDEO_MALFORMED;
  if (p[0] != 3) return THP_VIDEO_BAD_COMPONENT_COUNT;
  if (n <= 9) return THP_VIDEO_MALFORMED;
  for (int i = 0; i < 3; ++i) {
    const uint8_t tables = p[2 + 2 * i];
    const uint8_t dc = tables >> 4, ac = tables & 0xF;
    if (dc >= 2 || ac >= 2 || !d.huff[dc * 2].defined || !d.huff[ac * 2 + 1].defined) return THP_VIDEO_BAD_HUFFMAN_TABLE;
    d.comp[i].dc = dc;
    d.comp[i].ac = ac;
    d.comp[i].pred = 0;
  }
  if (p[7] != 0 || p[8] != 63 || p[9] != 0) return THP_VIDEO_MALFORMED;
  return THP_VIDEO_OK;
}

}  // namespace

extern "C" int32_t ruvive_thp_decode_video(const void* frame, size_t length, void* y_plane, void* u_plane,
                                           void* v_plane, uint16_t max_width, uint16_t max_height) {
  if (!frame || length == 0) return THP_VIDEO_NO_DATA;
  if (!y_plane || !u_plane || !v_plane) return THP_VIDEO_NO_PLANE;
  Decoder d;
  std::memset(d.quant_defined, 0, sizeof d.quant_defined);
  for (HuffTable& t : d.huff) t.defined = 0;
  std::memset(d.comp, 0, sizeof d.comp);
  d.width = d.height = d.restart_interval = 0;

  const uint8_t* p = static_cast<const uint8_t*>(frame);
  size_t left = length;
  for (;;) {
    if (left == 0) return THP_VIDEO_MALFORMED;  // no scan header
    if (*p != 0xFF) return THP_VIDEO_MALFORMED;
    while (left > 0 && *p == 0xFF) {
      ++p;
      --left;
    }
    if (left == 0) return THP_VIDEO_MALFORMED;
    const uint8_t marker = *p++;
    --left;
    if (marker == 0xD8) continue;
    const bool known = marker == 0xC0 || marker == 0xC4 || marker == 0xDB || marker == 0xDD || marker == 0xDA ||
                       marker == 0xFE || (marker >= 0xE0 && marker <= 0xEF);
    if (!known) return THP_VIDEO_UNSUPPORTED_MARKER;
    if (left < 2) return THP_VIDEO_MALFORMED;
    const uint16_t seg = be16(p);
    if (seg < 2 || seg > left) return THP_VIDEO_MALFORMED;
    const uint8_t* payload = p + 2;
    const size_t n = seg - 2u;
    p += seg;
    left -= seg;
    int r = THP_VIDEO_OK;
    switch (marker) {
      case 0xC0: r = parse_frame_header(d, payload, n); break;
      case 0xC4: r = parse_huffman(d, payload, n); break;
      case 0xDB: r = parse_quant(d, payload, n); break;
      case 0xDD:
        if (n != 2) return THP_VIDEO_MALFORMED;
        d.restart_interval = be16(payload);
        break;
      case 0xDA:
        r = parse_scan_header(d, payload, n);
        if (r != THP_VIDEO_OK) return r;
        d.pos = p;
        d.left = left;
        d.bits = 0;
        d.nbits = 0;
        return decode_picture(d, static_cast<uint8_t*>(y_plane), static_cast<uint8_t*>(u_plane),
                              static_cast<uint8_t*>(v_plane), max_width, max_height);
      default: break;  // application and comment segments
    }
    if (r != THP_VIDEO_OK) return r;
  }
}

extern "C" int32_t THPDecodeVideo(const void* frame, void* y_plane, void* u_plane, void* v_plane) {
  return ruvive_thp_decode_video(frame, std::numeric_limits<size_t>::max(), y_plane, u_plane, v_plane, 0xFFFF, 0xFFFF);
}
