#include "gfx/texture_convert.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "gfx/texture_cmpr.hpp"
#include "log.hpp"
#include "webgpu/gpu/gpu.hpp"
#include "webgpu/wgpu_decls.h"

namespace ruvive::gfx {

namespace {
constexpr LogModule kLog{"ruvive::gfx"};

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
inline uint32_t be16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }

// Walks a tiled level in storage order, writing texel(block, index in block) to each texel inside
// the level; the source advances by whole blocks.
template <uint32_t BW, uint32_t BH, uint32_t BlockBytes, typename Out, typename Texel>
const uint8_t* untile(const uint8_t* src, uint32_t w, uint32_t h, Out* dst, Texel texel) {
  for (uint32_t by = 0; by < h; by += BH) {
    const uint32_t rows = h - by < BH ? h - by : BH;
    for (uint32_t bx = 0; bx < w; bx += BW, src += BlockBytes) {
      const uint32_t cols = w - bx < BW ? w - bx : BW;
      Out* out = dst + size_t{by} * w + bx;
      if (cols == BW) {
        for (uint32_t y = 0; y < rows; ++y, out += w) {
          for (uint32_t x = 0; x < BW; ++x) out[x] = texel(src, y * BW + x);
        }
      } else {
        for (uint32_t y = 0; y < rows; ++y, out += w) {
          for (uint32_t x = 0; x < cols; ++x) out[x] = texel(src, y * BW + x);
        }
      }
    }
  }
  return src;
}

template <uint32_t BW, uint32_t BH, uint32_t BlockBytes, typename Out, typename Texel>
void untile_chain(const uint8_t* src, uint32_t width, uint32_t height, uint32_t levels, uint8_t* out, Texel texel) {
  for (uint32_t level = 0; level < levels; ++level) {
    const uint32_t w = level_side(width, level), h = level_side(height, level);
    src = untile<BW, BH, BlockBytes>(src, w, h, reinterpret_cast<Out*>(out), texel);
    out += size_t{w} * h * sizeof(Out);
  }
}

void convert_tiled(uint32_t format, const uint8_t* src, uint32_t w, uint32_t h, uint32_t levels, uint8_t* out) {
  switch (format) {
    case GX_TF_I4:
      return untile_chain<8, 8, 32, uint32_t>(src, w, h, levels, out, [](const uint8_t* b, uint32_t i) {
        const uint32_t v = (b[i >> 1] >> ((~i & 1) * 4) & 15) * 17;
        return grey(v, v);
      });
    case GX_TF_I8:
      return untile_chain<8, 4, 32, uint32_t>(src, w, h, levels, out,
                                               [](const uint8_t* b, uint32_t i) { return grey(b[i], b[i]); });
    case GX_TF_IA4:
      return untile_chain<8, 4, 32, uint32_t>(src, w, h, levels, out, [](const uint8_t* b, uint32_t i) {
        return grey((b[i] & 15) * 17u, (b[i] >> 4) * 17u);
      });
    case GX_TF_IA8:
      return untile_chain<4, 4, 32, uint32_t>(src, w, h, levels, out,
                                               [](const uint8_t* b, uint32_t i) { return ia8_to_rgba8(be16(b + 2 * i)); });
    case GX_TF_RGB565:
      return untile_chain<4, 4, 32, uint32_t>(src, w, h, levels, out,
                                               [](const uint8_t* b, uint32_t i) { return rgb565_to_rgba8(be16(b + 2 * i)); });
    case GX_TF_RGB5A3:
      return untile_chain<4, 4, 32, uint32_t>(src, w, h, levels, out,
                                               [](const uint8_t* b, uint32_t i) { return rgb5a3_to_rgba8(be16(b + 2 * i)); });
    case GX_TF_RGBA8:
      return untile_chain<4, 4, 64, uint32_t>(src, w, h, levels, out, [](const uint8_t* b, uint32_t i) {
        return pack_rgba8(b[2 * i + 1], b[32 + 2 * i], b[33 + 2 * i], b[2 * i]);
      });
    case GX_TF_C4:
      return untile_chain<8, 8, 32, uint16_t>(src, w, h, levels, out, [](const uint8_t* b, uint32_t i) {
        return uint16_t(b[i >> 1] >> ((~i & 1) * 4) & 15);
      });
    case GX_TF_C8:
      return untile_chain<8, 4, 32, uint16_t>(src, w, h, levels, out,
                                               [](const uint8_t* b, uint32_t i) { return uint16_t(b[i]); });
    case GX_TF_C14X2:
      return untile_chain<4, 4, 32, uint16_t>(src, w, h, levels, out,
                                               [](const uint8_t* b, uint32_t i) { return uint16_t(be16(b + 2 * i) & 0x3FFF); });
    default:
      return;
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
      convert_tiled(format, data.data(), width, height, levels, image.data.append_zeroed(texels * 2));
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
        auto* out = reinterpret_cast<uint32_t*>(image.data.append_zeroed(texels * 4));
        for (uint64_t i = 0; i < texels; ++i) out[i] = grey(data[i], data[i]);
        return image;
      }
    case GX_TF_RG8_PC:
      if (has_texture_component_swizzle) {
        image.format = WGPUTextureFormat_RG8Unorm;
        return image;
      } else {
        image.format = WGPUTextureFormat_RGBA8Unorm;
        auto* out = reinterpret_cast<uint32_t*>(image.data.append_zeroed(texels * 4));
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
      convert_tiled(format, data.data(), width, height, levels, image.data.append_zeroed(texels * 4));
      if (levels >= 2) image.distinct_mips = detect_distinct_mips(width, height, levels, image.data.data());
      return image;
  }
}

void downsample_box(const uint8_t* source, uint32_t sw, uint32_t sh, uint8_t* destination, uint32_t dw, uint32_t dh) {
  for (uint32_t y = 0; y < dh; ++y) {
    const uint32_t y0 = std::min(2 * y, sh - 1), y1 = std::min(y0 + 1, sh - 1);
    const uint8_t* r0 = source + size_t{y0} * sw * 4;
    const uint8_t* r1 = source + size_t{y1} * sw * 4;
    uint8_t* out = destination + size_t{y} * dw * 4;
    for (uint32_t x = 0; x < dw; ++x) {
      const uint32_t x0 = std::min(2 * x, sw - 1) * 4, x1 = std::min(x0 / 4 + 1, sw - 1) * 4;
      for (uint32_t c = 0; c < 4; ++c) {
        out[x * 4 + c] = uint8_t((r0[x0 + c] + r0[x1 + c] + r1[x0 + c] + r1[x1 + c] + 2) >> 2);
      }
    }
  }
}

float level_difference(const uint8_t* a, const uint8_t* b, uint32_t w, uint32_t h) {
  const size_t n = size_t{w} * h * 4;
  if (n == 0) return 0.0f;
  uint64_t sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const int d = int{a[i]} - int{b[i]};
    sum += uint64_t(d * d);
  }
  return float(std::sqrt(double(sum) / double(n)) / 2.56);
}

bool detect_distinct_mips(uint32_t width, uint32_t height, uint32_t levels, const uint8_t* chain) {
  if (levels < 2 || chain == nullptr) return false;
  std::vector<uint8_t> previous, reduced;
  const uint8_t* prevData = chain;
  uint32_t pw = level_side(width, 0), ph = level_side(height, 0);
  const uint8_t* stored = chain + size_t{pw} * ph * 4;
  float sum = 0.0f;
  for (uint32_t level = 1; level < levels; ++level) {
    const uint32_t w = level_side(width, level), h = level_side(height, level);
    reduced.resize(size_t{w} * h * 4);
    downsample_box(prevData, pw, ph, reduced.data(), w, h);
    sum += level_difference(stored, reduced.data(), w, h);
    stored += size_t{w} * h * 4;
    previous.swap(reduced);
    prevData = previous.data();
    pw = w;
    ph = h;
  }
  return sum / float(levels - 1) > 15.0f;
}

}  // namespace ruvive::gfx
