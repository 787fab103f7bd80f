// The hooks the VR runtime and the swapchain bridges install, and the stereo values they push.
// Hooks are plain pointers without a lock: whoever removes one makes sure no frame can still call
// it. Every value is a single atomic variable.
#include <atomic>

#include "gfx/eye_copies.hpp"
#include "gfx/frame_cycle.hpp"
#include "webgpu/surface_gates.hpp"
#include "gfx/stereo.hpp"
#include "gfx/stereo_panel.hpp"
#include "gfx/stereo_recording.hpp"

namespace ruvive::gfx {
namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

std::atomic<StereoPacketSource> g_packet_source{nullptr};
std::atomic<void*> g_packet_source_context{nullptr};
std::atomic<StereoFrameHook> g_frame_hook{nullptr};
std::atomic<StereoPostSubmitHook> g_post_submit_hook{nullptr};
std::atomic<void*> g_eye_hooks_context{nullptr};

std::atomic<bool> g_immersive_replay{true};
std::atomic<bool> g_yaw_only_body{false};
std::atomic<float> g_hud_size{1.0f};
std::atomic<float> g_hud_distance{1.0f};
std::atomic<float> g_hud_eye_offset_scale{1.0f};
std::atomic<float> g_screen_half_width{0.0f};
std::atomic<float> g_screen_distance{0.0f};
std::atomic<uint32_t> g_mirror_mode{0};
std::atomic<bool> g_pending{false};

std::atomic<bool> g_loop_flag{false};
std::atomic<bool> g_loop_state{false};
std::atomic<bool> g_start_hint_a{true};
std::atomic<bool> g_start_hint_b{false};
std::atomic<bool> g_start_hint_c{true};

}  // namespace

namespace detail {
StereoPacketSource packet_source() { return g_packet_source.load(kRelaxed); }
void* packet_source_context() { return g_packet_source_context.load(kRelaxed); }
StereoFrameHook frame_hook() { return g_frame_hook.load(kRelaxed); }
StereoPostSubmitHook post_submit_hook() { return g_post_submit_hook.load(kRelaxed); }
void* eye_hooks_context() { return g_eye_hooks_context.load(kRelaxed); }
}  // namespace detail

void set_xr_frame_hook(StereoPacketSource source, void* context) {
  g_packet_source_context.store(source != nullptr ? context : nullptr, kRelaxed);
  g_packet_source.store(source, kRelaxed);
}

void set_xr_eye_hooks(StereoFrameHook frame_hook, StereoPostSubmitHook post_submit_hook, void* context) {
  g_eye_hooks_context.store(context, kRelaxed);
  g_frame_hook.store(frame_hook, kRelaxed);
  g_post_submit_hook.store(post_submit_hook, kRelaxed);
}

bool xr_mirror_active() {
  return g_packet_source.load(kRelaxed) != nullptr && g_frame_hook.load(kRelaxed) != nullptr &&
         g_mirror_mode.load(kRelaxed) != 0;
}

uint32_t xr_mirror_mode() { return g_mirror_mode.load(kRelaxed); }

bool xr_mirror_override() { return false; }

void reset_stereo() {
  set_xr_frame_hook(nullptr, nullptr);
  release_eye_screen_targets();
  stereo::release_eye_targets();
  clear_eye_copies();
  release_panel_images();
}

void wait_xr_frames_idle() { wait_render_worker_idle(); }

void set_immersive_replay(bool enabled) { g_immersive_replay.store(enabled, kRelaxed); }

void set_prefer_multiview(bool enabled) { webgpu::set_multiview_preference(enabled); }

bool multiview_supported() { return has_multiview; }

void set_foveation_level(uint32_t level) { stereo::set_foveation_level(level < 3 ? level : 3); }

void set_xr_diagnostics(bool enabled) { set_recording_diagnostics(enabled); }

void set_xr_mirror_mode(uint32_t mode) { g_mirror_mode.store(mode, kRelaxed); }

void set_hud_placement(float size, float distance) {
  g_hud_size.store(size > 0.0f ? size : 1.0f, kRelaxed);
  g_hud_distance.store(distance > 0.0f ? distance : 1.0f, kRelaxed);
}

void set_hud_eye_offset_scale(float scale) {
  g_hud_eye_offset_scale.store(scale >= 0.0f && scale < 1.0f ? scale : 1.0f, kRelaxed);
}

void set_screen_plane(float width, float distance, float world_scale) {
  if (width > 0.0f && distance > 0.0f && world_scale > 0.0f) {
    g_screen_half_width.store(width * 0.5f * world_scale, kRelaxed);
    g_screen_distance.store(distance * world_scale, kRelaxed);
  } else {
    g_screen_half_width.store(0.0f, kRelaxed);
    g_screen_distance.store(0.0f, kRelaxed);
  }
}

void set_yaw_only_body(bool enabled) { g_yaw_only_body.store(enabled, kRelaxed); }

bool screen_aspect(float* aspect_a, float* aspect_b) {
  const webgpu::TargetTexture source = webgpu::present_source();
  if (!source.texture || source.size.height == 0) {
    return false;
  }
  const float aspect = static_cast<float>(source.size.width) / static_cast<float>(source.size.height);
  if (aspect_a != nullptr) {
    *aspect_a = aspect;
  }
  if (aspect_b != nullptr) {
    *aspect_b = aspect;
  }
  return true;
}

bool fragment_density_supported() { return webgpu::fdm_available(); }

bool xr_panel_pose_valid() { return false; }

void clear_xr_pending(bool) { g_pending.store(false, kRelaxed); }

bool xr_pending() { return g_pending.load(kRelaxed); }

void on_xr_loop_turn() {}
void on_xr_state_change() {}
void on_xr_state_resume() {}
void set_xr_loop_flag(bool value) { g_loop_flag.store(value, kRelaxed); }
bool set_xr_loop_state(bool value) {
  g_loop_state.store(value, kRelaxed);
  return value;
}
void set_xr_start_hint_a(bool value) { g_start_hint_a.store(value, kRelaxed); }
void set_xr_start_hint_b(bool value) { g_start_hint_b.store(value, kRelaxed); }
void set_xr_start_hint_c(bool value) { g_start_hint_c.store(value, kRelaxed); }

StereoSettings stereo_settings() {
  return {g_immersive_replay.load(kRelaxed),    g_yaw_only_body.load(kRelaxed),
          g_hud_size.load(kRelaxed),            g_hud_distance.load(kRelaxed),
          g_hud_eye_offset_scale.load(kRelaxed), g_screen_half_width.load(kRelaxed),
          g_screen_distance.load(kRelaxed),     g_mirror_mode.load(kRelaxed)};
}

}  // namespace ruvive::gfx
