// Debug markers and the draw parameters that travel with the draws after them.
#include "gx/gx.hpp"
#include "gx/gx_writer.hpp"

using namespace ruvive::gx;

void GXRuvivePushDebugGroup(const char* label) {
  write_port(GX_RUVIVE_PUSH_DEBUG_GROUP);
  write_debug_label(label);
}

void GXRuvivePopDebugGroup() { write_port(GX_RUVIVE_POP_DEBUG_GROUP); }

void GXRuviveInsertDebugMarker(const char* label) {
  write_port(GX_RUVIVE_INSERT_DEBUG_MARKER);
  write_debug_label(label);
}

void GXRuviveSetDrawTag(uint8_t tag) {
  write_port(GX_RUVIVE_DRAW_TAG);
  write_u8(tag);
}

void GXRuviveSetDrawVec3(float x, float y, float z) {
  write_port(GX_RUVIVE_SET_DRAW_VEC3);
  write_f32s<3>({x, y, z});
}

void GXRuviveSetDrawIndices(uint32_t textureMatrixId, uint32_t positionMatrixId) {
  uint8_t textureSlot = 0xFF;
  uint8_t positionSlot = 0;
  if (textureMatrixId >= 30 && textureMatrixId < 60 && positionMatrixId < 30) {
    textureSlot = uint8_t((textureMatrixId - 30) / 3);
    positionSlot = uint8_t(positionMatrixId / 3);
  }
  write_port(GX_RUVIVE_SET_DRAW_INDICES);
  write_u8(textureSlot);
  write_u8(positionSlot);
}

void GXRuviveSetDrawFlag(bool flag) {
  write_port(GX_RUVIVE_SET_DRAW_FLAG);
  write_u8(flag ? 1 : 0);
}

void GXRuviveSetDrawBlock(float v0, float v1, float v2, float v3, float v4, float v5, float v6, float v7) {
  write_port(GX_RUVIVE_SET_DRAW_BLOCK);
  write_f32s<8>({v0, v1, v2, v3, v4, v5, v6, v7});
}

void GXRuviveSetDrawBlock4(float v0, float v1, float v2, float v3) {
  GXRuviveSetDrawBlock(v0, v1, v2, v3, 0.0f, 0.0f, 0.0f, 0.0f);
}
