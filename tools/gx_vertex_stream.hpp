// The vertex stream the benchmarks write: position and normal as three floats, a packed colour
// and a texture coordinate pair per vertex, in draws of up to 0xFFF0 vertices.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "gx/gx.hpp"
#include "gx/gx_vertex.hpp"

namespace bench {

constexpr size_t kVertexBytes = 12 + 12 + 4 + 8;
constexpr uint16_t kVerticesPerDraw = 0xFFF0;

inline void write_vertices(size_t count) {
  size_t left = count;
  float f = 0.0f;
  while (left) {
    const uint16_t n = uint16_t(std::min<size_t>(left, kVerticesPerDraw));
    GXBegin(GX_TRIANGLES, 0, n);
    for (uint16_t i = 0; i < n; ++i, f += 1.0f) {
      GXWritePositionF32x3(f, f + 1.0f, f + 2.0f);
      GXWriteNormalF32x3(0.0f, 1.0f, 0.0f);
      GXWriteColorRGBA8(0xFF8040FFu);
      GXWriteTexCoordF32x2(f, -f);
    }
    GXEnd();
    left -= n;
  }
}

}  // namespace bench
