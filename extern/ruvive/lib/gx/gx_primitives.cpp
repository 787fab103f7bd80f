// Primitive submission: GXBegin, GXBeginIndexed and GXEnd.
#include "gx/gx.hpp"
#include "gx/gx_state.hpp"
#include "gx/gx_writer.hpp"

namespace {

namespace fifo = ruvive::gx::fifo;

struct DrawBookkeeping {
  uint8_t primitiveOpen = 0;
  uint16_t vertexCount = 0;
  uint32_t beginPosition = 0;  // FIFO write position just after the begin call's header
  uint8_t autoSize = 0;        // begun with GX_AUTO: GXEnd fills in the size
  uint32_t sizeOffset = 0;     // FIFO offset of the size placeholder
};
DrawBookkeeping g_draw;

void open_primitive(uint16_t vertexCount) {
  g_draw.vertexCount = vertexCount;
  g_draw.beginPosition = fifo::write_offset();
  g_draw.primitiveOpen = 1;
}

}  // namespace

using namespace ruvive::gx;

void GXBegin(uint8_t primitive, uint8_t format, uint16_t count) {
  flush_if_dirty();
  ++g_drawCallCount;
  const uint8_t command = primitive | format;
  if (count != GX_AUTO) {
    write_u8(command);
    write_u16(count);
    g_draw.autoSize = 0;
  } else {
    if (fifo::in_display_list()) kGxLog.fatal("GXBegin: GX_AUTO not supported in display lists");
    write_port(GX_RUVIVE_DRAW_SIZED);
    write_u8(command);
    g_draw.sizeOffset = fifo::write_offset();
    write_u32(0);
    g_draw.autoSize = 1;
  }
  open_primitive(count);
}

void GXBeginIndexed(uint8_t format, uint16_t vertexCount, const uint16_t* indices, uint32_t indexCount) {
  flush_if_dirty();
  if (vertexCount == 0) kGxLog.fatal("GXBeginIndexed: vertex count must be nonzero");
  if (!indices) kGxLog.fatal("GXBeginIndexed: indices must not be null");
  if (indexCount == 0) kGxLog.fatal("GXBeginIndexed: index count must be nonzero");
  if (indexCount % 3 != 0) kGxLog.fatal("GXBeginIndexed: index count must describe whole triangles");
  if (indexCount >= 0x80000000u) kGxLog.fatal("GXBeginIndexed: index data size overflow");
  g_draw.autoSize = 0;
  write_port(GX_RUVIVE_DRAW_INDEXED);
  write_u8(GX_TRIANGLES | format);
  write_u16(vertexCount);
  write_u32(indexCount);
  write_bytes(indices, indexCount * 2);  // host order, as they stand
  open_primitive(vertexCount);
}

void GXEnd() {
  if (!g_draw.primitiveOpen) return;
  const uint32_t bytes = fifo::write_offset() - g_draw.beginPosition;
  if (g_draw.autoSize) {
    fifo::patch_u32(g_draw.sizeOffset, bytes);
    g_draw.autoSize = 0;
  } else if (g_draw.vertexCount != 0 && bytes != 0 && bytes % g_draw.vertexCount != 0) {
    kGxLog.log(2, "GXEnd: vertex data not evenly divisible: {} bytes for {} vertices", bytes, g_draw.vertexCount);
  }
  g_draw.primitiveOpen = 0;
  fifo::primitive_done();
}
