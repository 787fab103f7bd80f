// Frame end's side of the stereo path, on the render worker: the rendered eyes, or the flat screen
// image scaled into eye-sized targets, go to the swapchain bridge's frame hook.
#include "frame.hpp"
#include "gfx/stereo.hpp"
#include "log.hpp"

namespace ruvive::gfx {
namespace {

constexpr LogModule kLog{"ruvive::stereo"};

struct EyeScreenTarget {
  webgpu::TargetTexture target;
  uint32_t requested_width = 0;
  uint32_t requested_height = 0;
};

EyeScreenTarget g_eye_screen_targets[2];

StereoEyeRef eye_ref(const webgpu::Ref<WGPUTexture>& texture, const webgpu::Ref<WGPUTextureView>& view,
                     WGPUExtent3D extent, WGPUTextureFormat format, uint32_t layer) {
  StereoEyeRef ref;
  // The hook sees the handles in place; the state and the targets keep them alive.
  ref.texture = handle_address(texture);
  ref.view = handle_address(view);
  ref.extent = extent;
  ref.format = format;
  ref.layer = layer;
  return ref;
}

}  // namespace

const webgpu::TargetTexture& eye_screen_target(uint32_t eye) { return g_eye_screen_targets[eye & 1].target; }

void release_eye_screen_targets() {
  for (EyeScreenTarget& record : g_eye_screen_targets) {
    record.target.release();
    record.requested_width = 0;
    record.requested_height = 0;
  }
}

bool ensure_eye_screen_target(uint32_t eye, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0 || eye > 1) {
    return false;
  }
  EyeScreenTarget& record = g_eye_screen_targets[eye];
  const WGPUTextureFormat format = webgpu::render_config.format;
  if (record.target.texture && record.requested_width == width && record.requested_height == height &&
      record.target.format == format) {
    return true;
  }
  if (!webgpu::gpu_device) {
    return false;
  }
  record.target = webgpu::create_render_texture(width, height, false, format);
  record.requested_width = width;
  record.requested_height = height;
  kLog.info("Stereo eye {} screen target {}x{}", eye, width, height);
  return static_cast<bool>(record.target.texture);
}

void record_eye_screen_copy(WGPUCommandEncoder encoder, uint32_t eye) {
  const EyeScreenTarget& record = g_eye_screen_targets[eye & 1];
  if (!record.target.view) {
    return;
  }
  const webgpu::TargetTexture source = webgpu::present_source();
  const webgpu::Viewport rect = webgpu::fit_viewport(record.requested_width, record.requested_height,
                                                     source.size.width, source.size.height);
  const webgpu::TargetTexture resampled = webgpu::resample_present_source(encoder, rect);
  const webgpu::Ref<WGPUBindGroup> bind_group = webgpu::create_copy_bind_group(resampled);

  WGPURenderPassColorAttachment color{};
  color.view = record.target.view;
  color.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  color.loadOp = WGPULoadOp_Clear;
  color.storeOp = WGPUStoreOp_Store;
  color.clearValue = {0.0, 0.0, 0.0, 1.0};
  WGPURenderPassDescriptor descriptor{};
  descriptor.label = {eye == 0 ? "Stereo left eye copy" : "Stereo right eye copy", WGPU_STRLEN};
  descriptor.colorAttachmentCount = 1;
  descriptor.colorAttachments = &color;
  const auto pass =
      webgpu::Ref<WGPURenderPassEncoder>::adopt(wgpuCommandEncoderBeginRenderPass(encoder, &descriptor));
  if (bind_group && webgpu::copy_pipeline) {
    wgpuRenderPassEncoderSetPipeline(pass, webgpu::copy_pipeline);
    wgpuRenderPassEncoderSetBindGroup(pass, 0, bind_group, 0, nullptr);
    wgpuRenderPassEncoderSetViewport(pass, rect.x, rect.y, rect.width, rect.height, rect.minDepth, rect.maxDepth);
    const ScissorRect scissor = scissor_for(rect, record.target.size.width, record.target.size.height);
    wgpuRenderPassEncoderSetScissorRect(pass, scissor.x, scissor.y, scissor.width, scissor.height);
    wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
  }
  wgpuRenderPassEncoderEnd(pass);
}

void hand_over_stereo_frame(StereoHandoverResult& result, WGPUCommandEncoder encoder, const StereoFrameState& state,
                            uint32_t frame_number, uint64_t frame_tag) {
  result = StereoHandoverResult{};
  const StereoFrameHook hook = detail::frame_hook();
  if (!state.valid || hook == nullptr) {
    return;
  }
  bool stereo_path = state.stereo && state.eyes_recorded;
  if (stereo_path && frame_tag != state.packet_tag) {
    if (detail::stereo_throttle_hit()) {
      kLog.info("Stereo packet {} sealed with tag {:#x} after beginning with {:#x}; shown as mono", state.packet_id,
                frame_tag, state.packet_tag);
    }
    stereo_path = false;
  }

  StereoFrameHandoff handoff;
  handoff.packet_id = state.packet_id;
  handoff.frame_number = frame_number;
  if (stereo_path) {
    for (uint32_t i = 0; i < 2; ++i) {
      const StereoEyeOutput& output = state.eye_outputs[i];
      handoff.eyes[i] = eye_ref(output.texture, output.view, output.extent, output.format, output.layer);
    }
    handoff.single_eye = 0;
  } else {
    const uint32_t eyes = state.mode == kStereoModeStereo ? 2 : 1;
    for (uint32_t i = 0; i < eyes; ++i) {
      const StereoPacketEye& packet_eye = state.eyes[i].eye;
      if (!ensure_eye_screen_target(i, packet_eye.width, packet_eye.height)) {
        kLog.warn("Stereo packet {} eye {} has no usable size ({}x{}); dropped", state.packet_id, i, packet_eye.width,
                  packet_eye.height);
        return;
      }
      record_eye_screen_copy(encoder, i);
    }
    handoff.single_eye = state.mode != kStereoModeStereo ? 1 : 0;
    for (uint32_t i = 0; i < eyes; ++i) {
      const EyeScreenTarget& record = g_eye_screen_targets[i];
      handoff.eyes[i] = eye_ref(record.target.texture, record.target.view,
                                {record.requested_width, record.requested_height, 1}, record.target.format, 0);
    }
  }

  WGPUCommandEncoder frame_encoder = encoder;
  if (hook(&frame_encoder, &handoff, detail::eye_hooks_context())) {
    result.handoff = handoff;
    result.handed = true;
  }
}

void run_xr_post_submit_hook(const StereoHandoverResult& result) {
  const StereoPostSubmitHook hook = detail::post_submit_hook();
  if (hook != nullptr && result.handed) {
    hook(&result, detail::eye_hooks_context());
  }
}

}  // namespace ruvive::gfx
