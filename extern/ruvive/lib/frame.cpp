// Frame begin and end on the main thread, and the present task the render worker runs for each
// frame.
#include <SDL3/SDL_events.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "fifo.hpp"
#include "frame.hpp"

#include "gfx/depth_peek.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/frame_cycle.hpp"
#include "gfx/op_submission.hpp"
#include "gfx/texture_memory.hpp"
#include "gx/texture_objects.hpp"
#include "imgui/imgui_backend.hpp"
#include "screenshot.hpp"
#include "gfx/gpu_profiler.hpp"
#include "gfx/overdraw.hpp"
#include "gfx/stereo.hpp"
#include "gfx/stereo_recording.hpp"
#include "kit_config.hpp"
#include "log.hpp"
#include "thread_phase.hpp"
#include "webgpu/gpu/gpu.hpp"
#include "window.hpp"

namespace ruvive {
namespace {

constexpr LogModule kLog{"ruvive"};
constexpr int kWarningLimit = 3;

uint32_t g_render_counter = 0;
std::atomic<uint32_t> g_present_counter{0};
std::atomic<bool> g_force_render_next{false};
int g_paused_log_count = 0;
int g_not_presentable_log_count = 0;

struct PresentCapture {
  webgpu::Viewport present_rect;
  bool frame_renders = false;
  uint64_t frame_tag = kUntaggedFrame;
  uint32_t frame_number = 0;
  gfx::StereoFrameState stereo_state;  // keeps the eye images alive until the post-submit hook ran
  uint32_t mirror_mode = 0;
  bool mirror_active = false;
  bool eyes_only = false;
  imgui::DrawDataRef imgui_data;
};

bool presentability_check(const char* caller) {
  if (window::suspended()) {
    return false;
  }
  const bool invalidated = window::take_invalidated();
  if (window::is_presentable() && (!invalidated || !webgpu::surface_window_changed())) {
    return true;
  }
  if (g_not_presentable_log_count < kWarningLimit) {
    ++g_not_presentable_log_count;
    kLog.warn("{}: not presentable - surfaceReady={} backgrounded={} invalidated={}", caller,
              window::surface_ready(), window::backgrounded(), invalidated);
  }
  webgpu::release_surface();
  return false;
}

bool render_decision() {
  if (is_headless()) {
    return false;
  }
  const uint32_t n = g_render_counter++;
  const bool forced = g_force_render_next.exchange(false);
  if (screenshot_requested()) {
    // A screenshot renders its own frame and the next one.
    g_force_render_next.store(true);
    return true;
  }
  const int32_t every = render_every();
  return every == 1 || forced || n % static_cast<uint32_t>(every) == 0;
}

// One textured rectangle of the present blit.
struct BlitDraw {
  webgpu::Ref<WGPUBindGroup> bind_group;
  webgpu::Viewport rect;
};

// The eye images carry no sampler of their own (render worker only).
const webgpu::Ref<WGPUSampler>& eye_sampler() {
  static webgpu::Ref<WGPUSampler> sampler;
  if (!sampler && webgpu::gpu_device) {
    WGPUSamplerDescriptor descriptor{};
    descriptor.label = {"Mirror eye sampler", WGPU_STRLEN};
    descriptor.addressModeU = descriptor.addressModeV = descriptor.addressModeW = WGPUAddressMode_ClampToEdge;
    descriptor.magFilter = descriptor.minFilter = WGPUFilterMode_Linear;
    descriptor.mipmapFilter = WGPUMipmapFilterMode_Nearest;
    descriptor.lodMaxClamp = 1000.0f;
    descriptor.maxAnisotropy = 1;
    sampler = webgpu::Ref<WGPUSampler>::adopt(wgpuDeviceCreateSampler(webgpu::gpu_device, &descriptor));
  }
  return sampler;
}

uint32_t mirror_blit_draws(WGPUCommandEncoder encoder, uint32_t mode, const gfx::StereoEyeOutput (&eyes)[2],
                           uint32_t width, uint32_t height, BlitDraw (&out)[2]) {
  const WGPUExtent3D extents[2] = {eyes[0].extent, eyes[1].extent};
  const MirrorPlan plan = plan_mirror_draws(mode, extents, width, height);
  uint32_t count = 0;
  for (uint32_t i = 0; i < plan.count; ++i) {
    const MirrorDraw& draw = plan.draws[i];
    const gfx::StereoEyeOutput& eye = eyes[draw.eye];
    webgpu::TargetTexture source;
    source.texture = eye.texture;
    source.view = eye.view;
    source.size = eye.extent;
    source.format = eye.format;
    source.sampler = eye_sampler();
    if (!source.view) continue;
    if (draw.resample) source = webgpu::present_resample(encoder, draw.rect, source);
    out[count++] = {webgpu::create_copy_bind_group(source), draw.rect};
  }
  return count;
}

void record_blit_pass(WGPUCommandEncoder encoder, WGPUTextureView target, const BlitDraw* draws, uint32_t count,
                      uint32_t width, uint32_t height, const imgui::DrawDataRef* overlay) {
  const auto pass = webgpu::begin_clear_pass(encoder, target, "EFB copy render pass",
                                             webgpu::gpu_profiler_pass_timestamps("Present blit"));
  if (webgpu::copy_pipeline) {
    wgpuRenderPassEncoderSetPipeline(pass, webgpu::copy_pipeline);
    for (uint32_t i = 0; i < count; ++i) {
      if (!draws[i].bind_group) continue;
      const webgpu::Viewport& rect = draws[i].rect;
      wgpuRenderPassEncoderSetBindGroup(pass, 0, draws[i].bind_group, 0, nullptr);
      wgpuRenderPassEncoderSetViewport(pass, rect.x, rect.y, rect.width, rect.height, rect.minDepth, rect.maxDepth);
      const ScissorRect scissor = scissor_for(rect, width, height);
      wgpuRenderPassEncoderSetScissorRect(pass, scissor.x, scissor.y, scissor.width, scissor.height);
      wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
    }
  }
  if (overlay != nullptr) {
    wgpuRenderPassEncoderSetViewport(pass, 0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f,
                                     1.0f);
    imgui::render(pass, *overlay);
  }
  wgpuRenderPassEncoderEnd(pass);
}

void record_present_blit(WGPUCommandEncoder encoder, WGPUTextureView surface_view, const PresentCapture& capture) {
  const uint32_t width = webgpu::render_config.width;
  const uint32_t height = webgpu::render_config.height;
  BlitDraw draws[2];
  uint32_t count = 0;
  if (capture.mirror_active && capture.eyes_only && capture.stereo_state.eyes_recorded) {
    count = mirror_blit_draws(encoder, capture.mirror_mode, capture.stereo_state.eye_outputs, width, height, draws);
  } else {
    const webgpu::TargetTexture source = webgpu::resample_present_source(encoder, capture.present_rect);
    draws[0] = {webgpu::create_copy_bind_group(source), capture.present_rect};
    count = 1;
  }
  record_blit_pass(encoder, surface_view, draws, count, width, height, &capture.imgui_data);
}

void request_surface_refresh() {
  SDL_Event event{};
  event.type = user_event_base() + 1;
  SDL_PushEvent(&event);
}

void act_on_surface_status(WGPUSurfaceGetCurrentTextureStatus status) {
  const std::string_view name = webgpu::surface_texture_status_name(status);
  switch (status) {
    case WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal:
    case WGPUSurfaceGetCurrentTextureStatus_Outdated:
      kLog.info("Surface texture is {}, reconfiguring swapchain", name);
      request_surface_refresh();
      break;
    case WGPUSurfaceGetCurrentTextureStatus_Timeout:
      kLog.warn("Surface texture acquisition timed out");
      break;
    case WGPUSurfaceGetCurrentTextureStatus_Lost:
      kLog.warn("Surface texture is {}, releasing surface", name);
      webgpu::park_surface();
      break;
    case WGPUSurfaceGetCurrentTextureStatus_Error:
      kLog.warn("Surface texture is {}, dropping surface", name);
      webgpu::gpu_surface = nullptr;
      window::set_surface_present(false);
      break;
    default:
      if (window::is_presentable()) {
        kLog.error("Failed to get surface texture: {}", name);
      } else {
        webgpu::park_surface();
      }
      break;
  }
}

// Runs on the render worker with the frame's command encoder.
void present_task(const PresentCapture& capture, WGPUCommandEncoder raw_encoder, gfx::AfterSubmitList after_submit) {
  const auto encoder = webgpu::Ref<WGPUCommandEncoder>::retain(raw_encoder);
  const uint32_t p = g_present_counter.fetch_add(1);
  const bool presents = p % static_cast<uint32_t>(present_every()) == 0;
  if (!capture.frame_renders || !encoder) {
    gfx::note_present();
    return;
  }
  if (take_screenshot_request()) {
    record_screenshot(encoder, after_submit);
    if (screenshot_eyes() && capture.stereo_state.eyes_recorded) {
      record_eye_screenshot(encoder, after_submit, capture.stereo_state.eye_outputs[0], 0);
      record_eye_screenshot(encoder, after_submit, capture.stereo_state.eye_outputs[1], 1);
    }
  }
  ThreadPhase& phase = render_thread_phase();
  webgpu::Ref<WGPUTexture> texture;
  webgpu::Ref<WGPUTextureView> view;
  bool attempted = false;
  WGPUSurfaceGetCurrentTextureStatus status = WGPUSurfaceGetCurrentTextureStatus_Error;
  if (!presents) {
    gfx::note_present();
  } else if (window::is_presentable() && webgpu::gpu_surface) {
    attempted = true;
    mark_phase(phase, "surface GetCurrentTexture");
    WGPUSurfaceTexture surface_texture{};
    wgpuSurfaceGetCurrentTexture(webgpu::gpu_surface, &surface_texture);
    mark_phase(phase, "present blit recording");
    status = surface_texture.status;
    texture = webgpu::Ref<WGPUTexture>::adopt(surface_texture.texture);
    if (status == WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal && texture) {
      view = webgpu::Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(texture, nullptr));
    } else {
      texture = nullptr;
    }
    if (view) {
      record_present_blit(encoder, view, capture);
    }
  } else {
    kLog.info("Skipping present; window not presentable");
  }
  const bool acquired = static_cast<bool>(view);

  // Stereo: the rendered eyes (or the flat image) go to the VR runtime's swapchain bridge.
  gfx::StereoHandoverResult stereo_handoff;
  gfx::hand_over_stereo_frame(stereo_handoff, encoder, capture.stereo_state, capture.frame_number,
                              capture.frame_tag);
  webgpu::gpu_profiler_resolve(encoder);
  gfx::overdraw_resolve(encoder);
  WGPUCommandBufferDescriptor buffer_descriptor{};
  buffer_descriptor.label = {"Redraw command buffer", WGPU_STRLEN};
  const auto commands =
      webgpu::Ref<WGPUCommandBuffer>::adopt(wgpuCommandEncoderFinish(encoder, &buffer_descriptor));
  mark_phase(phase, "queue submit");
  const WGPUCommandBuffer submit = commands;
  const bool timed = gfx::frame_stats_enabled();
  const auto submit_start = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  wgpuQueueSubmit(webgpu::gpu_queue, 1, &submit);
  if (timed) {
    gfx::add_submit_time_ns(uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - submit_start).count()));
  }
  gfx::sample_gpu_memory();
  mark_phase(phase, "after submit");
  webgpu::gpu_profiler_collect();
  gfx::run_xr_post_submit_hook(stereo_handoff);
  gfx::overdraw_collect();

  if (acquired && webgpu::gpu_surface) {
    if (window::is_presentable()) {
      mark_phase(phase, "surface Present");
      // This library's present reports failures through the device's error callback only.
      wgpuSurfacePresent(webgpu::gpu_surface);
      mark_phase(phase, "after present");
      gfx::note_present();
    }
  } else if (attempted && webgpu::gpu_surface) {
    act_on_surface_status(status);
  }
  for (auto& callback : after_submit) {
    callback();
  }
}

int32_t parse_every(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr) {
    return 1;
  }
  const long value = std::strtol(text, nullptr, 10);
  return value < 2 ? 1 : static_cast<int32_t>(std::min<long>(value, INT32_MAX));
}

}  // namespace

int32_t render_every() {
  static const int32_t value = parse_every("RUVIVE_RENDER_EVERY");
  return value;
}

int32_t present_every() {
  static const int32_t value = parse_every("RUVIVE_PRESENT_EVERY");
  return value;
}

ScissorRect scissor_for(const webgpu::Viewport& rect, uint32_t width, uint32_t height) {
  const auto clamp_to = [](double value, uint32_t limit) {
    return static_cast<uint32_t>(std::clamp(value, 0.0, static_cast<double>(limit)));
  };
  const double x0 = std::floor(rect.x);
  const double y0 = std::floor(rect.y);
  const uint32_t left = clamp_to(x0, width);
  const uint32_t top = clamp_to(y0, height);
  const uint32_t right = clamp_to(std::ceil(double(rect.x) + rect.width), width);
  const uint32_t bottom = clamp_to(std::ceil(double(rect.y) + rect.height), height);
  return {left, top, right > left ? right - left : 0, bottom > top ? bottom - top : 0};
}

bool frame_renders() { return gx::fifo::frame_renders(); }

MirrorPlan plan_mirror_draws(uint32_t mode, const WGPUExtent3D (&eyes)[2], uint32_t width, uint32_t height) {
  MirrorPlan plan;
  if (mode == 1) {
    const uint32_t half = width / 2;
    for (uint32_t eye = 0; eye < 2; ++eye) {
      webgpu::Viewport rect = webgpu::fit_viewport(half, height, eyes[eye].width, eyes[eye].height);
      rect.x += float(eye * half);
      plan.draws[plan.count++] = {eye, rect, false};
    }
  } else if (mode == 2 || mode == 3) {
    const uint32_t eye = mode - 2;
    plan.draws[plan.count++] = {eye, webgpu::fit_viewport(width, height, eyes[eye].width, eyes[eye].height), true};
  }
  return plan;
}

void record_mirror_present(WGPUCommandEncoder encoder, WGPUTextureView target, uint32_t mode,
                           const gfx::StereoEyeOutput (&eyes)[2], uint32_t width, uint32_t height) {
  BlitDraw draws[2];
  const uint32_t count = mirror_blit_draws(encoder, mode, eyes, width, height, draws);
  record_blit_pass(encoder, target, draws, count, width, height, nullptr);
}

bool begin_frame(uint64_t tag) {
  if (!is_headless()) {
    if (!presentability_check("begin_frame")) {
      return false;
    }
    if (window::is_paused()) {
      if (g_paused_log_count < kWarningLimit) {
        ++g_paused_log_count;
        kLog.warn("begin_frame: paused - surfaceReady={} backgrounded={}", window::surface_ready(),
                  window::backgrounded());
      }
      return false;
    }
    if (!webgpu::gpu_surface && (!webgpu::refresh_surface(true) || !webgpu::gpu_surface)) {
      return false;
    }
    if (const uint32_t quality = take_pending_quality(); quality != 0) {
      webgpu::set_graphics_quality(quality >> 16, quality & 0xFFFF);
    }
  }
  mark_phase(main_thread_phase(), "begin_frame (waiting for a frame slot)");
  if (!gfx::begin_frame()) {
    return false;
  }
  // Stereo: the VR runtime's pose packet for this frame, checked, becomes the recorder's state.
  gfx::StereoFrameState stereo_state;
  gfx::begin_stereo_frame(stereo_state, tag);
  gfx::set_recorder_stereo_state(stereo_state);
  const RuviveWindowSize size = window::get_window_size();
  imgui::new_frame(uint32_t(std::max(size.width, 0)), uint32_t(std::max(size.height, 0)),
                   uint32_t(std::max(size.fbWidth, 0)), uint32_t(std::max(size.fbHeight, 0)), size.scale);
  gx::fifo::begin_frame();
  // A frame with an accepted pose packet renders; headless, nothing renders.
  gx::fifo::set_frame_renders(stereo_state.valid ? !is_headless() : render_decision());
  gx::fifo::set_render_interval(static_cast<uint32_t>(render_every()));
  return true;
}

void end_frame(uint64_t tag) {
  const auto t0 = std::chrono::steady_clock::now();
  const int k = webgpu::efb_resize_report_frames.load();
  mark_phase(main_thread_phase(), "end_frame (recording and queueing the frame)");
  gx::fifo::publish();
  gx::fifo::end_frame();
  gx::texture_end_frame();
  // The FIFO is drained: the frame's last pass is closed and handed over.
  gfx::finish();

  PresentCapture capture;
  capture.mirror_mode = gfx::xr_mirror_mode();
  capture.mirror_active = gfx::xr_mirror_active() || gfx::xr_mirror_override();
  gfx::copy_stereo_state(capture.stereo_state);
  const gfx::StereoFrameState& stereo = capture.stereo_state;
  capture.eyes_only = capture.mirror_active && stereo.valid && stereo.stereo && stereo.packet_tag == tag &&
                      !screenshot_requested() && !gfx::depth_peek::needs_frame();
  gfx::set_eyes_only_frame(capture.eyes_only);
  capture.imgui_data = imgui::end_frame();
  capture.frame_number = gfx::current_frame();
  const webgpu::TargetTexture source = webgpu::present_source();
  capture.present_rect = webgpu::fit_viewport(webgpu::render_config.width, webgpu::render_config.height,
                                              source.size.width, source.size.height);
  capture.frame_renders = gx::fifo::frame_renders();
  capture.frame_tag = tag;
  gfx::end_frame([capture](WGPUCommandEncoder& encoder, gfx::AfterSubmitList after_submit) {
    present_task(capture, encoder, std::move(after_submit));
  });

  if (k >= 1) {
    webgpu::efb_resize_report_frames.fetch_sub(1);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    kLog.info("EFB resize: frame {} after it took {:.1f} ms to record, submit and present", 3 - k, ms);
  }
}

}  // namespace ruvive
