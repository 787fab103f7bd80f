#include "gx/vertex_size.hpp"

#include "gx/gx_component.hpp"
#include "gx/gx_types.hpp"
#include "gx/processor_state.hpp"

namespace ruvive::gx {

uint32_t compute_vertex_size(uint32_t format) {
  const ProcessorState& s = g_processorState;
  const VertexFormat& f = s.vertexFormats[format & 7];
  uint32_t size = 0;
  for (uint32_t a = GX_VA_PNMTXIDX; a <= GX_VA_TEX7; ++a) {
    const bool nbt3 = a == GX_VA_NRM && f.attrs[a].count == GX_NRM_NBT3;
    switch (s.vertexDescriptors[a]) {
      case GX_NONE:
        break;
      case GX_INDEX8:
        size += nbt3 ? 3 : 1;
        break;
      case GX_INDEX16:
        size += nbt3 ? 6 : 2;
        break;
      default:
        size += uint32_t{gfx::comp_cnt_count(a, f.attrs[a].count)} * gfx::comp_type_size(a, f.attrs[a].type);
        break;
    }
  }
  return size;
}

uint32_t vertex_size(uint32_t format) {
  ProcessorState& s = g_processorState;
  if (s.cachedVertexSizeFormat == format) return s.cachedVertexSize;
  const uint32_t size = compute_vertex_size(format);
  s.cachedVertexSize = uint16_t(size);
  s.cachedVertexSizeFormat = format;
  return size;
}

uint32_t primitive_kind(uint8_t primitive) {
  switch (primitive) {
    case GX_LINES: return 1;
    case GX_LINESTRIP: return 2;
    case GX_POINTS: return 3;
    default: return 0;
  }
}

}  // namespace ruvive::gx
