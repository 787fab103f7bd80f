// The vertex stream the benchmarks write: position and normal as three floats, a packed colour
// and a texture coordinate pair per vertex, all direct in vertex format 0, in draws of up to
// 0xFFF0 vertices.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "gx/gx.hpp"
#include "gx/gx_vertex.hpp"

namespace bench {

constexpr size_t kVertexBytes = 12 + 12 + 4 + 8;
constexpr uint16_t kVerticesPerDraw = 0xFFF0;
constexpr uint8_t kFormat = 0;

// Describes the stream to the command processor, which otherwise reads vertex bytes as commands.
inline void set_layout() {
  GXClearVertexDescriptors();
  GXSetVertexDescriptor(GX_VA_POS, GX_DIRECT);
  GXSetVertexDescriptor(GX_VA_NRM, GX_DIRECT);
  GXSetVertexDescriptor(GX_VA_CLR0, GX_DIRECT);
  GXSetVertexDescriptor(GX_VA_TEX0, GX_DIRECT);
  GXSetVertexAttributeFormat(kFormat, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVertexAttributeFormat(kFormat, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
  GXSetVertexAttributeFormat(kFormat, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  GXSetVertexAttributeFormat(kFormat, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
}

// `count` vertices in draws of at most `per_draw` (each one primitive, kicked at its end).
inline void write_vertices(size_t count, uint16_t per_draw = kVerticesPerDraw) {
  size_t left = count;
  float f = 0.0f;
  while (left) {
    const uint16_t n = uint16_t(std::min<size_t>(left, per_draw));
    GXBegin(GX_TRIANGLES, kFormat, n);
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
