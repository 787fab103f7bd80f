#include "gfx/texture_cmpr.hpp"

#include <cstring>

#include "gfx/texture_convert.hpp"
#include "gfx/texture_convert_avx2.hpp"
#include "log.hpp"

// RUVIVE_AVX2_FORMS: the build compiles texture_convert_avx2.cpp for AVX2 (x86-64).

namespace ruvive::gfx {

namespace {
constexpr LogModule kLog{"ruvive::gfx"};

inline uint32_t be16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }
inline uint32_t le16(const uint8_t* p) { return uint32_t{p[1]} << 8 | p[0]; }

bool source_holds(std::span<const uint8_t> source, uint32_t format, uint32_t width, uint32_t height, uint32_t levels,
                  const char* what) {
  const uint64_t need = gx_texture_bytes(format, width, height, levels);
  if (source.data() != nullptr && source.size() >= need) return true;
  if (first_report(format | 0x100, 0)) {
    kLog.error("{}: source of {} bytes is shorter than the {}x{} chain of {} levels ({} bytes)", what, source.size(),
               width, height, levels, need);
  }
  return false;
}

// Sub-block s of a tile at texel (tx, ty) is inside the level.
inline bool sub_block_inside(uint32_t s, uint32_t tx, uint32_t ty, uint32_t w, uint32_t h) {
  return ((s & 1) == 0 || tx + 4 < w) && ((s & 2) == 0 || ty + 4 < h);
}
}  // namespace

ByteBuffer decode_cmpr(uint32_t width, uint32_t height, uint32_t levels, std::span<const uint8_t> source) {
  ByteBuffer out;
  if (!source_holds(source, GX_TF_CMPR, width, height, levels, "decode_cmpr")) return out;
  uint8_t* base = out.append_uninitialized(texel_count(width, height, levels) * 4);
  const uint8_t* src = source.data();
  [[maybe_unused]] const bool wide = texture_vector_path() == TextureVectorPath::Avx2;
  for (uint32_t level = 0; level < levels; ++level) {
    const uint32_t w = level_side(width, level), h = level_side(height, level);
    auto* dst = reinterpret_cast<uint32_t*>(base);
    for (uint32_t ty = 0; ty < h; ty += 8) {
      uint32_t tx = 0;
#if defined(RUVIVE_AVX2_FORMS)
      if (wide && ty + 8 <= h) {
        src = avx2::cmpr_tile_row(src, dst + size_t{ty} * w, w, w / 8);
        tx = w / 8 * 8;
      }
#endif
      for (; tx < w; tx += 8) {
        for (uint32_t s = 0; s < 4; ++s, src += 8) {
          const uint32_t sx = tx + (s & 1) * 4, sy = ty + (s >> 1) * 4;
          if (sx >= w || sy >= h) continue;
          uint32_t palette[4];
          block_palette(be16(src), be16(src + 2), true, palette);
          const uint32_t cols = w - sx < 4 ? w - sx : 4, rows = h - sy < 4 ? h - sy : 4;
          if (cols == 4 && rows == 4) {
            for (uint32_t y = 0; y < 4; ++y) {
              const uint32_t bits = src[4 + y];
              uint32_t* row = dst + size_t{sy + y} * w + sx;
              row[0] = palette[bits >> 6];
              row[1] = palette[bits >> 4 & 3];
              row[2] = palette[bits >> 2 & 3];
              row[3] = palette[bits & 3];
            }
            continue;
          }
          for (uint32_t y = 0; y < rows; ++y) {
            const uint32_t bits = src[4 + y];
            uint32_t* row = dst + size_t{sy + y} * w + sx;
            for (uint32_t x = 0; x < cols; ++x) row[x] = palette[bits >> (6 - 2 * x) & 3];
          }
        }
      }
    }
    base += size_t{w} * h * 4;
  }
  return out;
}

ByteBuffer decode_bc1(uint32_t width, uint32_t height, uint32_t levels, std::span<const uint8_t> source) {
  ByteBuffer out;
  if (!source_holds(source, GX_TF_BC1_PC, width, height, levels, "decode_bc1")) return out;
  uint8_t* base = out.append_uninitialized(texel_count(width, height, levels) * 4);
  const uint8_t* src = source.data();
  [[maybe_unused]] const bool wide = texture_vector_path() == TextureVectorPath::Avx2;
  for (uint32_t level = 0; level < levels; ++level) {
    const uint32_t w = level_side(width, level), h = level_side(height, level);
    auto* dst = reinterpret_cast<uint32_t*>(base);
    for (uint32_t by = 0; by < h; by += 4) {
      uint32_t bx = 0;
#if defined(RUVIVE_AVX2_FORMS)
      if (wide && by + 4 <= h) {
        src = avx2::bc1_block_row(src, dst + size_t{by} * w, w, w / 4);
        bx = w / 4 * 4;
      }
#endif
      for (; bx < w; bx += 4, src += 8) {
        uint32_t palette[4];
        block_palette(le16(src), le16(src + 2), false, palette);
        uint32_t indices;
        std::memcpy(&indices, src + 4, 4);
        const uint32_t cols = w - bx < 4 ? w - bx : 4, rows = h - by < 4 ? h - by : 4;
        for (uint32_t y = 0; y < rows; ++y) {
          uint32_t* row = dst + size_t{by + y} * w + bx;
          for (uint32_t x = 0; x < cols; ++x) row[x] = palette[indices >> (2 * (4 * y + x)) & 3];
        }
      }
    }
    base += size_t{w} * h * 4;
  }
  return out;
}

bool cmpr_has_transparency(uint32_t width, uint32_t height, uint32_t levels, std::span<const uint8_t> source) {
  if (!source_holds(source, GX_TF_CMPR, width, height, levels, "cmpr_has_transparency")) return false;
  const uint8_t* src = source.data();
  for (uint32_t level = 0; level < levels; ++level) {
    const uint32_t w = level_side(width, level), h = level_side(height, level);
    for (uint32_t ty = 0; ty < h; ty += 8) {
      for (uint32_t tx = 0; tx < w; tx += 8) {
        for (uint32_t s = 0; s < 4; ++s, src += 8) {
          if (!sub_block_inside(s, tx, ty, w, h) || be16(src) > be16(src + 2)) continue;
          for (uint32_t y = 0; y < 4; ++y) {
            if ((src[4 + y] >> 1) & src[4 + y] & 0x55) return true;
          }
        }
      }
    }
  }
  return false;
}

ByteBuffer cmpr_to_bc1(uint32_t width, uint32_t height, uint32_t levels, std::span<const uint8_t> source) {
  ByteBuffer out;
  if (!source_holds(source, GX_TF_CMPR, width, height, levels, "cmpr_to_bc1")) return out;
  uint64_t total = 0;
  for (uint32_t level = 0; level < levels; ++level) {
    total += uint64_t{(level_side(width, level) + 3) / 4} * ((level_side(height, level) + 3) / 4) * 8;
  }
  uint8_t* base = out.append_uninitialized(total);
  const uint8_t* src = source.data();
  for (uint32_t level = 0; level < levels; ++level) {
    const uint32_t w = level_side(width, level), h = level_side(height, level);
    const size_t perRow = (w + 3) / 4;
    for (uint32_t ty = 0; ty < h; ty += 8) {
      for (uint32_t tx = 0; tx < w; tx += 8) {
        for (uint32_t s = 0; s < 4; ++s, src += 8) {
          if (!sub_block_inside(s, tx, ty, w, h)) continue;
          uint8_t* d = base + ((ty / 4 + (s >> 1)) * perRow + tx / 4 + (s & 1)) * 8;
          d[0] = src[1];
          d[1] = src[0];
          d[2] = src[3];
          d[3] = src[2];
          for (uint32_t y = 0; y < 4; ++y) {
            const uint32_t b = src[4 + y];
            d[4 + y] = uint8_t((b & 0x03) << 6 | (b & 0x0C) << 2 | (b & 0x30) >> 2 | (b & 0xC0) >> 6);
          }
        }
      }
    }
    base += size_t{(w + 3) / 4} * ((h + 3) / 4) * 8;
  }
  return out;
}

}  // namespace ruvive::gfx
