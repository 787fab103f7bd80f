#include "gx/viewport_scale.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "gfx/frame_recording.hpp"
#include "window.hpp"

namespace ruvive::gx {

namespace {
std::atomic<int32_t> g_pendingMode{-1};
std::atomic<int32_t> g_mode{0};
std::atomic<uint8_t> g_perPixelLighting{0};
std::atomic<uint8_t> g_synchronousPipelines{0};

uint8_t g_renderMode[60];
bool g_renderModeSet = false;

// The scale from logical to target pixels, and the target size; false when scaling is off.
bool scale_factors(float* sx, float* sy, uint32_t* tw, uint32_t* th) {
  uint32_t lw, lh;
  logical_size(&lw, &lh);
  gfx::current_pass_size(tw, th);
  if (render_scale_mode() == 2 || lw == 0 || lh == 0 || *tw == 0 || *th == 0) return false;
  *sx = float(*tw) / float(lw);
  *sy = float(*th) / float(lh);
  return true;
}
}  // namespace

void request_render_scale_mode(int32_t mode) { g_pendingMode.store(mode, std::memory_order_release); }

bool apply_render_scale_mode() {
  const int32_t pending = g_pendingMode.exchange(-1, std::memory_order_acq_rel);
  if (pending == -1) return false;
  g_mode.store(pending, std::memory_order_release);
  window::set_aspect_fit(pending == 0);
  return true;
}

int32_t render_scale_mode() { return g_mode.load(std::memory_order_acquire); }

void logical_size(uint32_t* width, uint32_t* height) {
  if (gfx::is_offscreen_active()) {
    gfx::current_pass_size(width, height);
  } else {
    efb_size(width, height);
  }
}

Viewport scale_viewport(const Viewport& given) {
  float sx, sy;
  uint32_t tw, th;
  if (!scale_factors(&sx, &sy, &tw, &th)) return given;
  return Viewport{given.left * sx, given.top * sy, given.width * sx, given.height * sy, given.nearZ, given.farZ};
}

Scissor scale_scissor(const Scissor& given) {
  float sx, sy;
  uint32_t tw, th;
  if (!scale_factors(&sx, &sy, &tw, &th)) return given;
  auto r = [](float v) { return int64_t(std::lround(v)); };
  const int64_t x0 = std::clamp<int64_t>(r(float(given.left) * sx), 0, tw);
  const int64_t y0 = std::clamp<int64_t>(r(float(given.top) * sy), 0, th);
  const int64_t x1 = std::clamp<int64_t>(r(float(int64_t{given.left} + given.width) * sx), x0, tw);
  const int64_t y1 = std::clamp<int64_t>(r(float(int64_t{given.top} + given.height) * sy), y0, th);
  return Scissor{int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
}

namespace {
bool uniform_fields_differ(const Viewport& a, const Viewport& b) {
  return std::memcmp(&a.left, &b.left, 4) != 0 || std::memcmp(&a.width, &b.width, 4) != 0 ||
         std::memcmp(&a.height, &b.height, 4) != 0;
}
}  // namespace

void set_gx_viewport(const Viewport& viewport) {
  ProcessorState& s = g_processorState;
  if (uniform_fields_differ(s.gxViewport, viewport)) s.dirty |= DirtyUniforms;
  s.gxViewport = viewport;
  set_viewport(scale_viewport(viewport));
}

void set_viewport(const Viewport& v) {
  ProcessorState& s = g_processorState;
  if (uniform_fields_differ(s.viewport, v)) s.dirty |= DirtyUniforms;
  s.viewport = v;
  gfx::set_viewport(v.left, v.top, v.width, v.height, v.nearZ, v.farZ);
}

void set_gx_scissor(const Scissor& scissor) {
  g_processorState.gxScissor = scissor;
  set_scissor(scale_scissor(scissor));
}

void set_scissor(const Scissor& s) {
  g_processorState.scissor = s;
  gfx::set_scissor(s.left, s.top, s.width, s.height);
}

void set_per_pixel_lighting(bool on) { g_perPixelLighting.store(on ? 1 : 0, std::memory_order_release); }
bool per_pixel_lighting() { return g_perPixelLighting.load(std::memory_order_acquire) & 1; }
// Bit 0: asked for by the kit's user; bit 1: the self-test mode.
void set_synchronous_pipelines(bool on) {
  if (on) {
    g_synchronousPipelines.fetch_or(1, std::memory_order_acq_rel);
  } else {
    g_synchronousPipelines.fetch_and(uint8_t(~1u), std::memory_order_acq_rel);
  }
}
bool synchronous_pipelines() { return (g_synchronousPipelines.load(std::memory_order_acquire) & 3) != 0; }

TextureMapState& texture_map_slot(uint32_t map) { return g_processorState.textureMaps[map & 7]; }

void efb_size(uint32_t* width, uint32_t* height) {
  if (!g_renderModeSet) {
    *width = 640;
    *height = 480;
    return;
  }
  uint16_t w, h;
  std::memcpy(&w, g_renderMode + 4, 2);
  std::memcpy(&h, g_renderMode + 6, 2);
  *width = w;
  *height = h;
}

void set_render_mode(const void* record) {
  uint32_t w0, h0, w1, h1;
  efb_size(&w0, &h0);
  if (record) {
    std::memcpy(g_renderMode, record, sizeof g_renderMode);
    g_renderModeSet = true;
  } else {
    g_renderModeSet = false;
  }
  efb_size(&w1, &h1);
  if (w0 != w1 || h0 != h1) window::set_gx_frame_size(w1, h1);
}

}  // namespace ruvive::gx

void GXRuviveSetSelfTestMode(bool on) {
  if (on) {
    ruvive::gx::g_synchronousPipelines.fetch_or(2, std::memory_order_acq_rel);
  } else {
    ruvive::gx::g_synchronousPipelines.fetch_and(uint8_t(~2u), std::memory_order_acq_rel);
  }
}
