#include <chrono>
#include <cstdlib>

#include "gfx/binding_cache.hpp"
#include "gfx/texture_memory.hpp"
#include "gfx/frame_recording.hpp"
#include "gx/texture_objects.hpp"
#include "kit_config.hpp"
#include "log.hpp"
#include "render_worker.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::webgpu {

TargetTexture color_target;
TargetTexture resolved_target;
TargetTexture depth_target;
WorkerTargets worker_targets;
double last_resize_caches_ms = 0.0;
double last_resize_targets_ms = 0.0;
std::atomic<int> efb_resize_report_frames{0};

namespace {

constexpr LogModule kLog{"ruvive::gpu"};
constexpr WGPUTextureUsage kRenderTextureUsage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst |
                                                 WGPUTextureUsage_TextureBinding |
                                                 WGPUTextureUsage_RenderAttachment;
constexpr WGPUTextureUsage kDepthTextureUsage =
    WGPUTextureUsage_CopySrc | WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment;

gfx::TextureAllocationSite g_render_texture_site{RUVIVE_TEXTURE_SITE};
gfx::TextureAllocationSite g_depth_texture_site{RUVIVE_TEXTURE_SITE};

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

Ref<WGPUSampler> create_target_sampler(const char* label) {
  WGPUSamplerDescriptor descriptor{};
  descriptor.label = {label, WGPU_STRLEN};
  descriptor.addressModeU = WGPUAddressMode_ClampToEdge;
  descriptor.addressModeV = WGPUAddressMode_ClampToEdge;
  descriptor.addressModeW = WGPUAddressMode_ClampToEdge;
  descriptor.magFilter = WGPUFilterMode_Linear;
  descriptor.minFilter = WGPUFilterMode_Linear;
  descriptor.mipmapFilter = WGPUMipmapFilterMode_Linear;
  descriptor.lodMinClamp = 0.0f;
  descriptor.lodMaxClamp = 1000.0f;
  descriptor.compare = WGPUCompareFunction_Undefined;
  descriptor.maxAnisotropy = 1;
  return Ref<WGPUSampler>::adopt(wgpuDeviceCreateSampler(gpu_device, &descriptor));
}

TargetTexture create_target(const char* label, const char* view_label, const char* sampler_label,
                            gfx::TextureAllocationSite& site, WGPUTextureUsage usage, uint32_t width, uint32_t height,
                            WGPUTextureFormat format, uint32_t samples) {
  WGPUTextureDescriptor descriptor{};
  descriptor.label = {label, WGPU_STRLEN};
  descriptor.usage = usage;
  descriptor.dimension = WGPUTextureDimension_2D;
  descriptor.size = {width, height, 1};
  descriptor.format = format;
  descriptor.mipLevelCount = 1;
  descriptor.sampleCount = samples;
  gfx::track_texture_allocation(site, descriptor);
  TargetTexture target;
  target.texture = Ref<WGPUTexture>::adopt(wgpuDeviceCreateTexture(gpu_device, &descriptor));
  WGPUTextureViewDescriptor view{};
  view.label = {view_label, WGPU_STRLEN};
  view.format = format;
  view.dimension = WGPUTextureViewDimension_2D;
  view.baseMipLevel = 0;
  view.mipLevelCount = WGPU_MIP_LEVEL_COUNT_UNDEFINED;
  view.baseArrayLayer = 0;
  view.arrayLayerCount = WGPU_ARRAY_LAYER_COUNT_UNDEFINED;
  view.aspect = WGPUTextureAspect_All;
  target.view = Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(target.texture, &view));
  target.size = descriptor.size;
  target.format = format;
  target.sampler = create_target_sampler(sampler_label);
  return target;
}

}  // namespace

TargetTexture& TargetTexture::operator=(TargetTexture&& other) noexcept {
  if (this != &other) {
    texture = std::move(other.texture);
    view = std::move(other.view);
    sampler = std::move(other.sampler);
    size = other.size;
    format = other.format;
    other.size = {0, 1, 1};
    other.format = WGPUTextureFormat_Undefined;
  }
  return *this;
}

void TargetTexture::release() {
  texture = nullptr;
  view = nullptr;
  sampler = nullptr;
  size = {0, 1, 1};
  format = WGPUTextureFormat_Undefined;
}

TargetTexture create_render_texture(uint32_t width, uint32_t height, bool multisampled, WGPUTextureFormat format) {
  if (width == 0 || height == 0) {
    kLog.fatal("Invalid render texture size! {}x{}, multisampled {}, format {}", width, height, multisampled,
               static_cast<uint32_t>(format));
  }
  if (format == WGPUTextureFormat_Undefined) {
    format = render_config.format;
  }
  return create_target("Render texture", "Render texture view", "Render sampler", g_render_texture_site,
                       kRenderTextureUsage, width, height, format, multisampled ? render_config.msaaSamples : 1);
}

TargetTexture create_depth_texture(uint32_t width, uint32_t height) {
  return create_target("Depth texture", "Depth texture view", "Depth sampler", g_depth_texture_site,
                       kDepthTextureUsage, width, height, render_config.depthFormat, render_config.msaaSamples);
}

void resize_targets(uint32_t render_width, uint32_t render_height, uint32_t surface_width, uint32_t surface_height,
                    bool force) {
  last_resize_caches_ms = 0.0;
  last_resize_targets_ms = 0.0;
  if ((!gpu_surface && !is_headless()) || render_width == 0 || render_height == 0 || surface_width == 0 ||
      surface_height == 0 || !gpu_device) {
    return;
  }
  const bool surface_changed = surface_width != render_config.width || surface_height != render_config.height;
  const bool size_changed =
      surface_changed || render_width != color_target.size.width || render_height != color_target.size.height;
  if (!size_changed && !force) {
    return;
  }

  const auto caches_start = Clock::now();
  if (size_changed) {
    gx::request_drop_stale_copy_textures();
  }
  if (force || surface_changed) {
    gfx::clear_bind_groups();
  } else {
    gfx::invalidate_bind_groups();
  }
  last_resize_caches_ms = ms_since(caches_start);

  const auto targets_start = Clock::now();
  if (force || surface_changed) {
    render_config.width = surface_width;
    render_config.height = surface_height;
    if (gpu_surface) {
      const WGPUSurfaceConfiguration configuration = render_config.surface_configuration(gpu_device);
      wgpuSurfaceConfigure(gpu_surface, &configuration);
    }
  }
  color_target = create_render_texture(render_width, render_height, true, render_config.format);
  resolved_target = create_render_texture(render_width, render_height, false, render_config.format);
  reset_hdr_scene_targets();
  depth_target = create_depth_texture(render_width, render_height);
  copy_bind_group = create_copy_bind_group(present_source());
  publish_worker_targets();
  last_resize_targets_ms = ms_since(targets_start);
}

void resize_efb(uint32_t render_width, uint32_t render_height, uint32_t surface_width, uint32_t surface_height,
                bool force) {
  const auto start = Clock::now();
  const bool same_size = render_width == color_target.size.width && render_height == color_target.size.height;
  static const bool resize_wait = [] {
    const char* text = std::getenv("ZK2_RESIZE_WAIT");
    return text != nullptr && text[0] == '1';
  }();
  const bool surface_differs = surface_width != render_config.width || surface_height != render_config.height;
  const bool wait = surface_differs || force || same_size || gfx::frame_recording_active() || resize_wait;
  double wait_ms = 0.0;
  if (wait) {
    gfx::render_worker::wait_idle();
    wait_ms = ms_since(start);
  }
  resize_targets(render_width, render_height, surface_width, surface_height, force);
  if (same_size) {
    return;
  }
  const std::string wait_text = wait ? fmt::format("{:.1f}", wait_ms) : std::string("skipped");
  kLog.info("EFB {}x{}: resized in {:.1f} ms (worker wait {}, caches {:.1f}, targets {:.1f})", render_width,
            render_height, ms_since(start), wait_text, last_resize_caches_ms, last_resize_targets_ms);
  efb_resize_report_frames.store(2);
}

void set_graphics_quality(uint32_t msaa, uint32_t anisotropy) {
  const uint32_t samples = msaa >= 4 ? 4 : 1;
  const uint16_t aniso = static_cast<uint16_t>(anisotropy < 2 ? 1 : std::min<uint32_t>(anisotropy, 16));
  const uint16_t effective = std::min(max_anisotropy, aniso);
  RuviveConfig& config = kit_config();
  if (samples == render_config.msaaSamples && effective == render_config.textureAnisotropy) {
    config.maxAnisotropy = aniso;
    return;
  }
  gfx::render_worker::wait_idle();
  config.msaaSamples = samples;
  config.maxAnisotropy = aniso;
  render_config.textureAnisotropy = effective;
  gfx::clear_bind_groups();
  if (samples != render_config.msaaSamples) {
    render_config.msaaSamples = samples;
    if (color_target.size.width != 0) {
      resize_targets(color_target.size.width, color_target.size.height, render_config.width, render_config.height,
                     true);
    }
  }
  kLog.info("Graphics quality: {}x MSAA, {}x anisotropy", samples, aniso);
}

WorkerTargets current_targets() {
  if (gfx::render_worker::on_worker_thread()) {
    return worker_targets;
  }
  return WorkerTargets{color_target, resolved_target, depth_target};
}

TargetTexture present_source() {
  if (gfx::render_worker::on_worker_thread()) {
    return render_config.msaaSamples >= 2 ? worker_targets.resolved : worker_targets.color;
  }
  return render_config.msaaSamples >= 2 ? resolved_target : color_target;
}

void publish_worker_targets() {
  WorkerTargets targets{color_target, resolved_target, depth_target};
  gfx::render_worker::post([targets = std::move(targets)]() mutable { worker_targets = targets; });
}

void release_targets() {
  color_target.release();
  resolved_target.release();
  reset_hdr_scene_targets();
  depth_target.release();
  gfx::render_worker::post([] { worker_targets = WorkerTargets{}; });
}

}  // namespace ruvive::webgpu
