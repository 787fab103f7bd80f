#include "gfx/stereo_recording_interim.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "webgpu/surface_gates.hpp"

namespace ruvive::gfx {
namespace {

std::mutex g_mutex;
StereoFrameState g_recorder_state;
std::atomic<bool> g_eyes_only{false};
std::atomic<bool> g_diagnostics{false};
std::atomic<uint32_t> g_foveation_level{0};
stereo::EyeTarget g_eye_targets[2];

// Recording thread only.
uint8_t g_draw_class = 0;
float g_hud_plane[3] = {};
uint8_t g_placement[32] = {};
uint8_t g_texmtx_pair[2] = {0xFF, 0};

}  // namespace

void set_recorder_stereo_state(const StereoFrameState& state) {
  const std::lock_guard lock(g_mutex);
  g_recorder_state = state;
}

void copy_stereo_state(StereoFrameState& out) {
  const std::lock_guard lock(g_mutex);
  out = g_recorder_state.valid ? g_recorder_state : StereoFrameState{};
}

void mark_eyes_recorded() {
  const std::lock_guard lock(g_mutex);
  if (g_recorder_state.valid && g_recorder_state.stereo) {
    g_recorder_state.eyes_recorded = true;
  }
}

void set_eyes_only_frame(bool eyes_only) { g_eyes_only.store(eyes_only, std::memory_order_relaxed); }
bool eyes_only_frame() { return g_eyes_only.load(std::memory_order_relaxed); }

bool frame_renders_stereo() {
  const std::lock_guard lock(g_mutex);
  return g_recorder_state.valid && g_recorder_state.stereo;
}

bool frame_renders_multiview() {
  const std::lock_guard lock(g_mutex);
  return g_recorder_state.valid && g_recorder_state.stereo && g_recorder_state.multiview;
}

namespace {
std::atomic<uint8_t> g_pass_multiview_mode{0};
}  // namespace
uint8_t pass_multiview_mode() { return g_pass_multiview_mode.load(std::memory_order_relaxed); }
void set_pass_multiview_mode(uint8_t mode) { g_pass_multiview_mode.store(mode, std::memory_order_relaxed); }

uint8_t stereo_draw_class() { return g_draw_class; }
void set_stereo_draw_class(uint8_t draw_class) { g_draw_class = draw_class; }
void pass_vector3(float out[3]) { std::memcpy(out, g_hud_plane, sizeof g_hud_plane); }
void set_pass_vector3(const float v[3]) { std::memcpy(g_hud_plane, v, sizeof g_hud_plane); }
void pass_record(uint8_t out[32]) { std::memcpy(out, g_placement, sizeof g_placement); }
void set_pass_record(const uint8_t record[32]) { std::memcpy(g_placement, record, sizeof g_placement); }
void pass_bytes(uint8_t out[2]) { std::memcpy(out, g_texmtx_pair, sizeof g_texmtx_pair); }
void set_pass_bytes(const uint8_t bytes[2]) { std::memcpy(g_texmtx_pair, bytes, sizeof g_texmtx_pair); }

void reset_pass_values() {
  g_draw_class = 0;
  g_texmtx_pair[0] = 0xFF;
  g_texmtx_pair[1] = 0;
  std::memset(g_placement, 0, sizeof g_placement);
  const float one = 1.0f;
  std::memcpy(g_placement, &one, sizeof one);
}

void set_recording_diagnostics(bool enabled) { g_diagnostics.store(enabled, std::memory_order_relaxed); }
bool recording_diagnostics() { return g_diagnostics.load(std::memory_order_relaxed); }

namespace stereo {

bool prepare_eye_targets(const StereoPacketEye& left, const StereoPacketEye& right, bool multiview) {
  const StereoPacketEye* eyes[2] = {&left, &right};
  if (left.width == 0 || left.height == 0 || right.width == 0 || right.height == 0 || !webgpu::gpu_device ||
      multiview) {
    return false;
  }
  const uint32_t samples = std::max<uint32_t>(webgpu::render_config.msaaSamples, 1);
  const WGPUTextureFormat format = webgpu::render_config.format;
  for (uint32_t i = 0; i < 2; ++i) {
    EyeTarget& target = g_eye_targets[i];
    if (target.render.texture && target.width == eyes[i]->width && target.height == eyes[i]->height &&
        target.samples == samples && target.render.format == format) {
      continue;
    }
    target = EyeTarget{};
    target.render = webgpu::create_render_texture(eyes[i]->width, eyes[i]->height, samples > 1, format);
    if (samples > 1) {
      target.resolve = webgpu::create_render_texture(eyes[i]->width, eyes[i]->height, false, format);
    }
    if (!target.render.texture || !target.render.view || (samples > 1 && !target.resolve.texture)) {
      target = EyeTarget{};
      return false;
    }
    target.width = eyes[i]->width;
    target.height = eyes[i]->height;
    target.samples = samples;
  }
  return true;
}

const EyeTarget& eye_target(uint32_t eye) { return g_eye_targets[eye & 1]; }

FoveationMaps foveation_maps(WGPUCommandEncoder, const StereoPacketEye&, const StereoPacketEye&, bool) {
  FoveationMaps maps;
  maps.available = g_foveation_level.load(std::memory_order_relaxed) != 0 &&
                   webgpu::fdm_available();
  return maps;
}

void set_foveation_level(uint32_t level) { g_foveation_level.store(std::min<uint32_t>(level, 3)); }
uint32_t foveation_level() { return g_foveation_level.load(); }

void release_foveation_maps() {}

void release_eye_targets() {
  release_foveation_maps();
  g_eye_targets[0] = EyeTarget{};
  g_eye_targets[1] = EyeTarget{};
}

void clear_eye_view_cache() {}

}  // namespace stereo
}  // namespace ruvive::gfx
