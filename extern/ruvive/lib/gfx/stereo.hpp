// The stereo path between the VR runtime and the renderer: pose packets taken at frame begin,
// the frame's stereo state, the hand-over of the rendered eyes at frame end, the hooks the VR
// runtime and the swapchain bridges install, and the stereo settings they push.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <type_traits>

#include "webgpu/gpu/gpu.hpp"
#include "webgpu/gpu/handle.hpp"

namespace ruvive::gfx {

// 3x4 row-major affine matrix, element (r, c) at index r * 4 + c; translation in column 3.
using Mat34 = std::array<float, 12>;

inline constexpr Mat34 kIdentity34{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
inline constexpr uint32_t kThrottleEvery = 120;

// ---- Packets and the frame's stereo state ------------------------------------------------------

struct StereoPacketEye {
  uint32_t width = 0;
  uint32_t height = 0;
  std::array<float, 16> projection{};
  Mat34 view{};  // world to eye
};

// Filled by the packet source; the kit zeroes it before every call.
struct StereoPacket {
  uint64_t id = 0;  // 0: no packet
  StereoPacketEye eyes[2];
  uint32_t mode = 0;  // 0 stereo, 1 a single view shown flat; other values are refused
  uint64_t tag = 0;
  uint64_t timestamp = 0;  // nanoseconds
  uint64_t anchor = 0;
};

inline constexpr uint32_t kStereoModeStereo = 0;
inline constexpr uint32_t kStereoModeFlat = 1;

// One eye's rendered image.
struct StereoEyeOutput {
  webgpu::Ref<WGPUTexture> texture;
  webgpu::Ref<WGPUTextureView> view;
  WGPUExtent3D extent{0, 1, 1};
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
  uint32_t layer = 0;
};

struct StereoEyeState {
  StereoPacketEye eye;  // the packet's eye, copied whole
  Mat34 eye_offset{};
  Mat34 hud_eye_offset{};
  Mat34 view_rotation{};
  Mat34 head_locked_view{};
  Mat34 world_view{};
  Mat34 visor_view{};
  Mat34 sky_view{};
  Mat34 quad_placements[2]{};  // the placements of the screen quads of classes 8 and 9
};

// One per frame, built on the main thread by begin_stereo_frame and carried to the render worker.
// Copying takes new references to the texture views.
struct StereoFrameState {
  bool valid = false;
  bool stereo = false;
  bool multiview = false;
  bool foveated = false;
  webgpu::Ref<WGPUTextureView> foveation_map;
  webgpu::Ref<WGPUTextureView> left_foveation_map;
  webgpu::Ref<WGPUTextureView> right_foveation_map;
  bool eyes_recorded = false;
  uint64_t packet_id = 0;
  uint64_t packet_tag = ~uint64_t{0};
  uint32_t mode = kStereoModeFlat;
  float hud_extent = 1.0f;
  float hud_size = 1.0f;
  float hud_distance = 1.0f;
  float screen_half_width = 0.0f;
  float screen_distance = 0.0f;
  StereoEyeState eyes[2];
  StereoEyeOutput eye_outputs[2];
};

// ---- Hand-over ----------------------------------------------------------------------------------

// One eye as the frame hook sees it; the kit keeps the images alive until the post-submit hook ran.
struct StereoEyeRef {
  const WGPUTexture* texture = nullptr;
  const WGPUTextureView* view = nullptr;
  WGPUExtent3D extent{0, 1, 1};
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
  uint32_t layer = 0;
};

struct StereoFrameHandoff {
  uint64_t packet_id = 0;
  uint32_t frame_number = 0;
  uint32_t single_eye = 0;  // 1 when only eyes[0] is filled
  StereoEyeRef eyes[2];
};

// The handle inside a counted reference, in place: a reference holds nothing but its handle, so
// an eye entry can name the handle of an image that the kit keeps alive.
template <typename T>
const T* handle_address(const webgpu::Ref<T>& ref) {
  static_assert(std::is_standard_layout_v<webgpu::Ref<T>> && sizeof(webgpu::Ref<T>) == sizeof(T));
  return reinterpret_cast<const T*>(&ref);
}

// What the frame task keeps from the hand-over until after its submit.
struct StereoHandoverResult {
  bool handed = false;
  StereoFrameHandoff handoff;
};

// ---- Hooks --------------------------------------------------------------------------------------

using StereoPacketSource = bool (*)(uint32_t frame_number, StereoPacket* packet, void* context);
// The frame hook records into the frame's own command encoder, before the frame's submit.
using StereoFrameHook = bool (*)(WGPUCommandEncoder* encoder, StereoFrameHandoff* handoff, void* context);
using StereoPostSubmitHook = void (*)(const StereoHandoverResult* result, void* context);

void set_xr_frame_hook(StereoPacketSource source, void* context);
void set_xr_eye_hooks(StereoFrameHook frame_hook, StereoPostSubmitHook post_submit_hook, void* context);
bool xr_mirror_active();
uint32_t xr_mirror_mode();
bool xr_mirror_override();
void reset_stereo();
void wait_xr_frames_idle();

// ---- Stereo settings ----------------------------------------------------------------------------

void set_immersive_replay(bool enabled);
void set_prefer_multiview(bool enabled);
bool multiview_supported();
void set_foveation_level(uint32_t level);
void set_xr_diagnostics(bool enabled);
void set_xr_mirror_mode(uint32_t mode);
void set_hud_placement(float size, float distance);
void set_hud_eye_offset_scale(float scale);
void set_screen_plane(float width, float distance, float world_scale);
void set_yaw_only_body(bool enabled);
bool screen_aspect(float* aspect_a, float* aspect_b);
bool fragment_density_supported();
bool xr_panel_pose_valid();
void clear_xr_pending(bool ignored);
bool xr_pending();

// Entry points the VR runtime calls that have nothing to do here.
void on_xr_loop_turn();
void on_xr_state_change();
void on_xr_state_resume();
void set_xr_loop_flag(bool value);
bool set_xr_loop_state(bool value);
void set_xr_start_hint_a(bool value);
void set_xr_start_hint_b(bool value);
void set_xr_start_hint_c(bool value);

// The values the setters stored (read by the stereo path; also for checks).
struct StereoSettings {
  bool immersive_replay;
  bool yaw_only_body;
  float hud_size;
  float hud_distance;
  float hud_eye_offset_scale;
  float screen_half_width;
  float screen_distance;
  uint32_t mirror_mode;
};
StereoSettings stereo_settings();

// ---- Frame begin and end ------------------------------------------------------------------------

// On the main thread at frame begin, after the frame slot is taken. Always leaves a usable state.
void begin_stereo_frame(StereoFrameState& state, uint64_t frame_tag);

// On the render worker in the frame task, before the encoder is finished.
void hand_over_stereo_frame(StereoHandoverResult& result, WGPUCommandEncoder encoder, const StereoFrameState& state,
                            uint32_t frame_number, uint64_t frame_tag);
// Right after the frame's submit.
void run_xr_post_submit_hook(const StereoHandoverResult& result);
bool ensure_eye_screen_target(uint32_t eye, uint32_t width, uint32_t height);
void record_eye_screen_copy(WGPUCommandEncoder encoder, uint32_t eye);
// Screen target of an eye (render worker only).
const webgpu::TargetTexture& eye_screen_target(uint32_t eye);
void release_eye_screen_targets();

// ---- Pose maths ---------------------------------------------------------------------------------

struct Quat {
  float x = 0, y = 0, z = 0, w = 1;
};

// Row r of a∘b = a[r][0]·b[0] + a[r][1]·b[1] + a[r][2]·b[2] + (0, 0, 0, a[r][3]).
Mat34 compose(const Mat34& a, const Mat34& b);
// The exact inverse of a rigid transform (rotation transposed, translation −Rᵀt).
Mat34 rigid_inverse(const Mat34& m);
// Head-to-world pose between two world-to-eye views.
Mat34 centre_pose_from_eyes(const Mat34& left, const Mat34& right);
// A rotation about Y (Y up) facing P's horizontal forward direction, with P's translation.
Mat34 yaw_only_pose(const Mat34& pose);
Quat quat_from_rotation(const Mat34& m);
Mat34 rotation_from_quat(const Quat& q, float tx, float ty, float tz);

struct HeadPoseFilter {
  bool initialised = false;
  Quat orientation;
  float position[3] = {0, 0, 0};

  Mat34 update(const Mat34& target, float dt);
};

// ---- Checks -------------------------------------------------------------------------------------

// Clears the pose filter, the last timestamp and tag, the yaw-only cache and the message throttle.
void reset_stereo_tracking_for_tests();
const HeadPoseFilter& head_pose_filter();

namespace detail {
// The message throttle shared by the frame-begin tag check and the hand-over's seal check: returns
// true when the caller should log (every 120th occurrence, starting with the first).
bool stereo_throttle_hit();
StereoPacketSource packet_source();
void* packet_source_context();
StereoFrameHook frame_hook();
StereoPostSubmitHook post_submit_hook();
void* eye_hooks_context();
}  // namespace detail

}  // namespace ruvive::gfx
