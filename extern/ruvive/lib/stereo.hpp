// The stereo hand-over between the VR runtime and the frames: the pose packet a frame begins
// with, the frame's stereo state carried to the render worker, the hand-over of rendered eyes,
// and the hook registry with the stereo values the VR settings set.
//
// Without an installed packet source and frame hook every frame is flat: begin_stereo_frame
// leaves the no-packet state and hand_over_stereo_frame hands nothing over.
#pragma once

#include <atomic>
#include <cstdint>

#include "webgpu/gpu/handle.hpp"
#include "webgpu/wgpu_decls.h"

namespace ruvive::gfx {

struct StereoPacketEye {
  uint32_t width = 0;
  uint32_t height = 0;
  float projection[16] = {};
  float view[12] = {};
};

struct StereoPacket {
  uint64_t id = 0;
  StereoPacketEye eyes[2];
  uint32_t mode = 0;
  uint64_t tag = 0;
  uint64_t timestamp = 0;
  uint64_t anchor = 0;
};

// One eye's rendered image.
struct StereoEyeOutput {
  webgpu::Ref<WGPUTexture> texture;
  webgpu::Ref<WGPUTextureView> view;
  WGPUExtent3D extent{0, 1, 1};
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
  uint32_t layer = 0;
};

struct StereoEyeState {
  StereoPacketEye eye;
  float eye_offset[12] = {};
  float hud_eye_offset[12] = {};
  float view_rotation[12] = {};
  float head_locked_view[12] = {};
  float world_view[12] = {};
};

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
  uint32_t mode = 1;
  float hud_extent = 1.0f;
  float hud_distance = 1.0f;
  float screen_half_width = 0.0f;
  float screen_distance = 0.0f;
  StereoEyeState eyes[2];
  StereoEyeOutput eye_outputs[2];
};

struct StereoEyeRef {
  WGPUTexture texture = nullptr;
  WGPUTextureView view = nullptr;
  WGPUExtent3D extent{0, 1, 1};
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
  uint32_t layer = 0;
};

struct StereoFrameHandoff {
  uint64_t packet_id = 0;
  uint32_t frame_number = 0;
  uint32_t single_eye = 0;
  StereoEyeRef eyes[2];
};

struct StereoHandoverResult {
  bool handed = false;
  StereoFrameHandoff handoff;
};

using StereoPacketSource = bool (*)(uint32_t frame, StereoPacket* packet, void* context);
using StereoFrameHook = bool (*)(WGPUCommandEncoder* encoder, StereoFrameHandoff* handoff, void* context);
using StereoPostSubmitHook = void (*)(const StereoHandoverResult* result, void* context);

// Hook registry.
void set_xr_frame_hook(StereoPacketSource source, void* context);
void set_xr_eye_hooks(StereoFrameHook frame_hook, StereoPostSubmitHook post_submit, void* context);
bool xr_mirror_active();
uint32_t xr_mirror_mode();
bool xr_mirror_override();
void set_xr_mirror_mode(uint32_t mode);

// Removes the packet source (the eye hooks stay); kit shutdown.
void reset_stereo();

// Frame begin (main thread): the frame's stereo state for the tag.
void begin_stereo_frame(StereoFrameState& state, uint64_t frame_tag);
// Frame task (render worker): offers the finished frame to the installed frame hook.
StereoHandoverResult hand_over_stereo_frame(WGPUCommandEncoder encoder, const StereoFrameState& state,
                                            uint32_t frame_number, uint64_t frame_tag);
void run_xr_post_submit_hook(const StereoHandoverResult& result);

}  // namespace ruvive::gfx
