#include "log.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::webgpu {

TargetTexture hdr_scene_target;
TargetTexture hdr_resolve_target;

namespace {

constexpr LogModule kLog{"ruvive::gpu"};

uint32_t g_allocated_samples = 0;

struct FailureRecord {
  WGPUExtent3D size{0, 1, 1};
  uint32_t samples = 0;
};
FailureRecord g_failure;

bool is_valid(const TargetTexture& target) {
  return target.texture && target.view && target.format == WGPUTextureFormat_RGBA16Float;
}

void on_pop_error_scope(WGPUPopErrorScopeStatus status, WGPUErrorType type, WGPUStringView message, void* userdata1,
                        void*) {
  // The shared result outlives a waiter that gave up: the callback holds its own reference.
  auto* holder = static_cast<std::shared_ptr<ScopeResult>*>(userdata1);
  ScopeResult& result = **holder;
  result.done = true;
  result.status = status;
  result.type = type;
  result.message = to_string(message);
  delete holder;
}

}  // namespace

WGPUFuture pop_error_scope(const std::shared_ptr<ScopeResult>& result) {
  WGPUPopErrorScopeCallbackInfo callback{};
  callback.mode = WGPUCallbackMode_WaitAnyOnly;
  callback.callback = on_pop_error_scope;
  callback.userdata1 = new std::shared_ptr<ScopeResult>(result);
  return wgpuDevicePopErrorScope(gpu_device, callback);
}

void release_hdr_scene_targets() {
  hdr_scene_target.release();
  hdr_resolve_target.release();
  g_allocated_samples = 0;
}

void reset_hdr_scene_targets() {
  release_hdr_scene_targets();
  g_failure = FailureRecord{};
}

bool create_hdr_scene_targets(uint32_t width, uint32_t height, std::string& error_text) {
  static constexpr WGPUErrorFilter kFilters[] = {WGPUErrorFilter_Validation, WGPUErrorFilter_OutOfMemory,
                                                 WGPUErrorFilter_Internal};
  for (const WGPUErrorFilter filter : kFilters) {
    wgpuDevicePushErrorScope(gpu_device, filter);
  }
  hdr_scene_target = create_render_texture(width, height, true, WGPUTextureFormat_RGBA16Float);
  hdr_resolve_target = create_render_texture(width, height, false, WGPUTextureFormat_RGBA16Float);
  bool ok = true;
  for (int i = 2; i >= 0; --i) {
    const std::string_view filter = error_filter_name(kFilters[i]);
    auto result = std::make_shared<ScopeResult>();
    WGPUFutureWaitInfo wait{pop_error_scope(result), 0};
    const WGPUWaitStatus wait_status = wgpuInstanceWaitAny(gpu_instance, 1, &wait, kWaitTimeoutNs);
    if (!ok) {
      continue;
    }
    if (wait_status != WGPUWaitStatus_Success) {
      error_text = fmt::format("{} scope wait {}", filter, wait_status_name(wait_status));
    } else if (!result->done) {
      error_text = fmt::format("{} scope wait {}", filter, wait_status_name(WGPUWaitStatus_Success));
    } else if (result->status != WGPUPopErrorScopeStatus_Success) {
      error_text = fmt::format("{} scope status {}", filter, pop_error_scope_status_name(result->status));
    } else if (result->type != WGPUErrorType_NoError) {
      error_text = fmt::format("{}: {}", error_type_name(result->type), result->message);
    } else {
      continue;
    }
    ok = false;
  }
  if (ok && (!is_valid(hdr_scene_target) || !is_valid(hdr_resolve_target))) {
    error_text = "null texture or view";
    ok = false;
  }
  return ok;
}

bool ensure_hdr_scene_targets() {
  const uint32_t width = color_target.size.width;
  const uint32_t height = color_target.size.height;
  const uint32_t samples = render_config.msaaSamples;
  if (g_allocated_samples == samples && hdr_scene_target.size.width == width &&
      hdr_scene_target.size.height == height && is_valid(hdr_scene_target) && is_valid(hdr_resolve_target)) {
    return true;
  }
  release_hdr_scene_targets();
  if (!gpu_device || width == 0 || height == 0) {
    return false;
  }
  if (g_failure.samples == samples && g_failure.size.width == width && g_failure.size.height == height) {
    return false;
  }
  std::string error_text;
  if (create_hdr_scene_targets(width, height, error_text)) {
    g_allocated_samples = samples;
    kLog.info("HDR scene target {}x{} ({} samples) allocated", width, height, samples);
    g_failure = FailureRecord{};
    return true;
  }
  release_hdr_scene_targets();
  g_failure = FailureRecord{{width, height, 1}, samples};
  kLog.warn("HDR scene target {}x{} ({} samples) not allocated: {}", width, height, samples, error_text);
  return false;
}

}  // namespace ruvive::webgpu
