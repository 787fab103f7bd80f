// The frame recording's stereo services in their smallest working form: the recorder's copy of
// the frame's stereo state, the per-eye replay targets, foveation (never available here) and the
// recording's diagnostics flag. The recording itself replays into the eye targets and then calls
// mark_eyes_recorded.
#pragma once

#include <cstdint>

#include "gfx/stereo.hpp"

namespace ruvive::gfx {

void set_recorder_stereo_state(const StereoFrameState& state);
// The recorder's state with new references, or an empty state (valid false) when it has none.
void copy_stereo_state(StereoFrameState& out);
// The frame was replayed into both eye targets.
void mark_eyes_recorded();
void set_eyes_only_frame(bool eyes_only);
bool eyes_only_frame();
void set_recording_diagnostics(bool enabled);
bool recording_diagnostics();

// The frame being recorded renders two eyes; both in one multiview pass.
bool frame_renders_stereo();
bool frame_renders_multiview();
// The current pass's multiview mode for the draw recorder: 0 single view, 1 one uniform block
// read by both views, 2 a block per eye. Always 0 here until per-pass multiview recording exists.
uint8_t pass_multiview_mode();
void set_pass_multiview_mode(uint8_t mode);

// Per-draw values the GX command processor sets before the draws they concern: the draw class,
// the head-locked plane, the screen texture matrix pair and the draw placement record.
uint8_t stereo_draw_class();
void set_stereo_draw_class(uint8_t draw_class);
void pass_vector3(float out[3]);
void set_pass_vector3(const float v[3]);
void pass_record(uint8_t out[32]);
void set_pass_record(const uint8_t record[32]);
void pass_bytes(uint8_t out[2]);
void set_pass_bytes(const uint8_t bytes[2]);
// The start of recording: class 0, the pair {255, 0}, the placement a scale of 1.0 then zeros.
void reset_pass_values();

namespace stereo {

struct EyeTarget {
  webgpu::TargetTexture render;   // the replay target (multisampled with MSAA)
  webgpu::TargetTexture resolve;  // single-sample image when render is multisampled
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t samples = 1;
  uint32_t layer = 0;
};

struct FoveationMaps {
  bool available = false;
  webgpu::Ref<WGPUTextureView> shared;
  webgpu::Ref<WGPUTextureView> left;
  webgpu::Ref<WGPUTextureView> right;
};

// Creates or reuses the eye targets in the surface format with the device's sample count. False
// when an eye size is 0, there is no device, or the targets cannot be made.
bool prepare_eye_targets(const StereoPacketEye& left, const StereoPacketEye& right, bool multiview);
const EyeTarget& eye_target(uint32_t eye);
FoveationMaps foveation_maps(WGPUCommandEncoder encoder, const StereoPacketEye& left, const StereoPacketEye& right,
                             bool multiview);
void set_foveation_level(uint32_t level);
uint32_t foveation_level();
void release_foveation_maps();
void release_eye_targets();
void clear_eye_view_cache();

}  // namespace stereo
}  // namespace ruvive::gfx
