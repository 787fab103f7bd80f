// Matrices, projection and viewport: XF loads written at once. The API keeps the projection,
// the viewport and the matrix index words for the getters and GXProjectPoint.
#include <cstring>

#include "gx/gx.hpp"
#include "gx/gx_state.hpp"
#include "gx/gx_writer.hpp"

namespace {

using namespace ruvive::gx;

// Texture matrix slots below 64 share the position matrix memory; from 64 on they are the
// post-transform matrices, 0x400 words further.
uint16_t texture_matrix_address(uint32_t slot) { return uint16_t(slot < 64 ? slot * 4 : slot * 4 + 0x400); }

void store_and_write_projection(uint32_t kind, const float p[6]) {
  ApiState& s = api_state();
  s.projectionType = kind;
  std::memcpy(s.projection, p, sizeof s.projection);
  const uint32_t words[7] = {std::bit_cast<uint32_t>(p[0]), std::bit_cast<uint32_t>(p[1]),
                             std::bit_cast<uint32_t>(p[2]), std::bit_cast<uint32_t>(p[3]),
                             std::bit_cast<uint32_t>(p[4]), std::bit_cast<uint32_t>(p[5]), kind};
  write_xf(reg::XF_PROJECTION, words);
}

}  // namespace

void GXLoadPositionMatrix(const float matrix[3][4], uint32_t slot) {
  float words[12];
  std::memcpy(words, matrix, sizeof words);
  write_xf(uint16_t(slot * 4), words);
}

void GXLoadPositionMatrixIndexed(uint16_t index, uint32_t slot) {
  write_u8(GX_CMD_LOAD_INDX_A);
  write_u16(index);
  write_u16(uint16_t(0xB000 + slot * 4));
}

void GXLoadNormalMatrix(const float matrix[3][4], uint32_t slot) {
  const float words[9] = {matrix[0][0], matrix[0][1], matrix[0][2], matrix[1][0], matrix[1][1],
                          matrix[1][2], matrix[2][0], matrix[2][1], matrix[2][2]};
  write_xf(uint16_t(reg::XF_NORMAL_MATRICES + slot * 3), words);
}

void GXLoadTextureMatrix(const float* matrix, uint32_t slot, uint32_t kind) {
  const uint16_t address = texture_matrix_address(slot);
  if (kind == 1) {
    float words[8];
    std::memcpy(words, matrix, sizeof words);
    write_xf(address, words);
  } else {
    float words[12];
    std::memcpy(words, matrix, sizeof words);
    write_xf(address, words);
  }
}

void GXSelectMatrixSlot(uint32_t slot) {
  ApiState& s = api_state();
  s.matIndexA = set_bits(s.matIndexA, 0x3F, slot & 0x3F);
  write_matrix_index(GX_VA_PNMTXIDX);
}

void GXSetProjectionMatrix(const float m[4][4], uint32_t kind) {
  const bool ortho = kind == 1;
  const float p[6] = {m[0][0], ortho ? m[0][3] : m[0][2], m[1][1], ortho ? m[1][3] : m[1][2], m[2][2], m[2][3]};
  store_and_write_projection(kind, p);
}

void GXSetProjectionValues(const float values[7]) {
  store_and_write_projection(values[0] != 0.0f ? 1 : 0, values + 1);
}

void GXSetViewportRect(float left, float top, float width, float height, float nearZ, float farZ) {
  GXSetViewportRectWithField(left, top, width, height, nearZ, farZ, 1);
}

void GXSetViewportRectWithField(float left, float top, float width, float height, float nearZ, float farZ,
                                uint32_t field) {
  if (field == 0) top = top - 0.5f;
  ApiState& s = api_state();
  const float viewport[6] = {left, top, width, height, nearZ, farZ};
  std::memcpy(s.viewport, viewport, sizeof viewport);
  const float words[6] = {
      width * 0.5f,
      height * -0.5f,
      farZ * 16777215.0f - nearZ * 16777215.0f,
      left + width * 0.5f + 340.0f,
      height * 0.5f + top + 340.0f,
      farZ * 16777215.0f,
  };
  write_xf(reg::XF_VIEWPORT, words);
}

void GXGetProjectionMatrix(float values[7]) {
  const ApiState& s = api_state();
  values[0] = s.projectionType != 0 ? 1.0f : 0.0f;
  std::memcpy(values + 1, s.projection, sizeof s.projection);
}

void GXGetViewportRect(float values[6]) { std::memcpy(values, api_state().viewport, 6 * sizeof(float)); }

void GXProjectPoint(float x, float y, float z, const float mv[3][4], const float projection[7],
                    const float viewport[6], float* sx, float* sy, float* sz) {
  const float ex = mv[0][0] * x + mv[0][1] * y + mv[0][2] * z + mv[0][3];
  const float ey = mv[1][0] * x + mv[1][1] * y + mv[1][2] * z + mv[1][3];
  const float ez = mv[2][0] * x + mv[2][1] * y + mv[2][2] * z + mv[2][3];
  const float* p = projection + 1;
  float cx, cy, cz, w;
  if (projection[0] == 0.0f) {
    cx = ex * p[0] + ez * p[1];
    cy = ey * p[2] + ez * p[3];
    cz = ez * p[4] + p[5];
    w = -1.0f / ez;
  } else {
    cx = ex * p[0] + p[1];
    cy = ey * p[2] + p[3];
    cz = ez * p[4] + p[5];
    w = 1.0f;
  }
  const float left = viewport[0], top = viewport[1], width = viewport[2], height = viewport[3];
  const float nearZ = viewport[4], farZ = viewport[5];
  *sx = cx * width * 0.5f * w + left + width * 0.5f;
  *sy = top - cy * height * 0.5f * w + height * 0.5f;
  *sz = cz * (farZ - nearZ) * w + farZ;
}
