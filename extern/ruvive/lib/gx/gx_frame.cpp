// Scissor, culling, clipping, the overscan helper and the port's frame-level calls.
#include <cstring>

#include "gx/gx.hpp"
#include "gx/gx_state.hpp"
#include "gx/gx_writer.hpp"
#include "window.hpp"

namespace {
uint8_t g_cullMirror = 0;
uint32_t g_lastCullMode = 0;

// The scissor registers count from 342.
constexpr uint32_t kScissorBias = 342;
}  // namespace

using namespace ruvive::gx;
namespace fifo = ruvive::gx::fifo;

void GXSetScissorRect(uint32_t left, uint32_t top, uint32_t width, uint32_t height) {
  ApiState& s = api_state();
  const uint32_t topLeft = ((left + kScissorBias) & 0xFFF) << 12 | ((top + kScissorBias) & 0xFFF);
  const uint32_t bottomRight =
      ((left + width + kScissorBias - 1) & 0xFFF) << 12 | ((top + height + kScissorBias - 1) & 0xFFF);
  s.scissorTopLeft = set_bits(s.scissorTopLeft, 0xFFFFFF, topLeft);
  s.scissorBottomRight = set_bits(s.scissorBottomRight, 0xFFFFFF, bottomRight);
  write_bp(s.scissorTopLeft);
  write_bp(s.scissorBottomRight);
}

void GXSetScissorOffset(uint32_t x, uint32_t y) {
  const uint32_t fieldX = ((x >> 1) - 171) & 0x3FF;
  const uint32_t fieldY = ((y >> 1) - 171) & 0x3FF;
  write_bp(reg::BP_SCISSOR_OFFSET, fieldX | fieldY << 10);
}

void GXGetScissorRect(uint32_t* left, uint32_t* top, uint32_t* width, uint32_t* height) {
  const ApiState& s = api_state();
  const uint32_t x0 = (s.scissorTopLeft >> 12) & 0xFFF;
  const uint32_t y0 = s.scissorTopLeft & 0xFFF;
  const uint32_t x1 = (s.scissorBottomRight >> 12) & 0xFFF;
  const uint32_t y1 = s.scissorBottomRight & 0xFFF;
  if (left) *left = x0 - kScissorBias;
  if (top) *top = y0 - kScissorBias;
  if (width) *width = x1 - x0 + 1;
  if (height) *height = y1 - y0 + 1;
}

void GXSetCullFaces(uint32_t mode) {
  g_lastCullMode = mode;
  uint32_t bits = mode & 3;
  if (!g_cullMirror && (bits == 1 || bits == 2)) bits = 3 - bits;
  ApiState& s = api_state();
  s.genMode = set_bits(s.genMode, 3u << 14, bits << 14);
  s.dirtyState |= DirtyGenMode;
}

uint8_t GXRuviveSetCullMirror(bool flag) {
  const uint8_t previous = g_cullMirror;
  const uint8_t value = flag ? 1 : 0;
  if (value != g_cullMirror) {
    g_cullMirror = value;
    GXSetCullFaces(g_lastCullMode);
  }
  return previous;
}

void GXSetClippingMode(uint32_t mode) { write_xf(reg::XF_CLIP_DISABLE, mode); }

void GXSetCoplanarMode(uint8_t flag) {
  ApiState& s = api_state();
  s.genMode = set_bits(s.genMode, 1u << 19, uint32_t{flag} << 19);
  write_bp_masked(s.genMode, 1u << 19);
}

void GXAdjustRenderModeForOverscan(const void* source, void* destination, uint16_t horizontal, uint16_t vertical) {
  // Fields of the 60-byte render-mode record used here.
  constexpr size_t kTvMode = 0, kFbWidth = 4, kEfbHeight = 6, kXfbHeight = 8, kXOrigin = 10, kYOrigin = 12,
                   kViWidth = 14, kViHeight = 16, kXfbMode = 20;
  uint8_t record[60];
  std::memcpy(record, source, sizeof record);
  auto u16 = [&](size_t at) {
    uint16_t v;
    std::memcpy(&v, record + at, 2);
    return v;
  };
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, record + at, 4);
    return v;
  };
  auto set16 = [&](size_t at, int value) {
    const uint16_t v = uint16_t(value);
    std::memcpy(record + at, &v, 2);
  };
  const uint16_t efbHeight = u16(kEfbHeight);
  const uint16_t xfbHeight = u16(kXfbHeight);
  if (xfbHeight == 0) {
    kGxLog.log(3, "GXAdjustRenderModeForOverscan: the render mode has no external frame-buffer height; left as it is");
    std::memmove(destination, source, sizeof record);
    return;
  }
  set16(kFbWidth, u16(kFbWidth) - 2 * horizontal);
  set16(kEfbHeight, efbHeight - uint16_t((2 * vertical * efbHeight) / xfbHeight));
  const bool fullHeightMargin = u32(kXfbMode) != 0 || (u32(kTvMode) & 3) != 0;
  set16(kXfbHeight, xfbHeight - (fullHeightMargin ? 2 * vertical : vertical));
  set16(kXOrigin, u16(kXOrigin) + horizontal);
  set16(kYOrigin, u16(kYOrigin) + vertical);
  set16(kViWidth, u16(kViWidth) - 2 * horizontal);
  set16(kViHeight, u16(kViHeight) - 2 * vertical);
  std::memcpy(destination, record, sizeof record);
}

void GXRuviveSetViewport(float left, float top, float width, float height, float nearZ, float farZ) {
  write_port(GX_RUVIVE_SET_VIEWPORT);
  write_f32s<6>({left, top, width, height, nearZ, farZ});
}

void GXRuviveSetScissor(uint32_t left, uint32_t top, uint32_t width, uint32_t height) {
  write_port(GX_RUVIVE_SET_SCISSOR);
  write_u32s<4>({left, top, width, height});
}

void GXRuviveLoadProjection(const void* matrix) {
  uint32_t words[16];
  std::memcpy(words, matrix, sizeof words);
  write_port(GX_RUVIVE_LOAD_PROJECTION);
  write_u32s(words);
}

void GXRuviveSetViewParams(float v0, float v1, float v2, float v3, float v4) {
  write_port(GX_RUVIVE_SET_VIEW_PARAMS);
  write_f32s<5>({v0, v1, v2, v3, v4});
}

void GXRuviveBeginOffscreen(uint32_t width, uint32_t height) {
  write_port(GX_RUVIVE_BEGIN_OFFSCREEN);
  write_u32s<2>({width, height});
  fifo::kick();
}

void GXRuviveEndOffscreen() {
  write_port(GX_RUVIVE_END_OFFSCREEN);
  fifo::kick();
}

void GXRuviveGetRenderSize(uint32_t* width, uint32_t* height) {
  const RuviveWindowSize size = ruvive::window::get_window_size();
  if (width) *width = uint32_t(size.fbWidth);
  if (height) *height = uint32_t(size.fbHeight);
}
