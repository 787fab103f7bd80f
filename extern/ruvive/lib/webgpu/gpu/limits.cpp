#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "kit_config.hpp"
#include "log.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx {
bool vertex_fetch_from_textures = false;
bool compute_unavailable = false;
bool has_core_features_and_limits = false;
bool has_dual_source_blending = false;
bool has_texture_compression_bc = false;
bool has_texture_compression_astc = false;
bool has_texture_component_swizzle = false;
bool has_17_sampled_textures = false;
bool has_multiview = false;
bool has_immediate_data = false;
}  // namespace ruvive::gfx

namespace ruvive::webgpu {
namespace {

constexpr LogModule kLog{"ruvive::gpu"};
constexpr uint32_t kUndefined32 = WGPU_LIMIT_U32_UNDEFINED;
constexpr uint64_t kUndefined64 = WGPU_LIMIT_U64_UNDEFINED;
constexpr uint32_t kImmediateBytes = 64;

// Toggle names from the configuration and the environment; pointers into it stay valid until the
// next attempt.
std::deque<std::string> g_toggle_storage;
bool g_immediate_fallback_logged = false;

const char* env(const char* name) { return std::getenv(name); }

bool env_exactly(const char* name, const char* value) {
  const char* text = env(name);
  return text != nullptr && std::strcmp(text, value) == 0;
}

bool env_begins_with_1(const char* name) {
  const char* text = env(name);
  return text != nullptr && text[0] == '1';
}

uint32_t or_undefined(uint32_t value) { return value == 0 ? kUndefined32 : value; }
uint64_t or_undefined(uint64_t value) { return value == 0 ? kUndefined64 : value; }

std::string_view requested_feature_name(WGPUFeatureName feature, std::string& scratch) {
  const std::string_view name = feature_name(feature);
  if (!name.empty()) {
    return name;
  }
  scratch = fmt::format("0x{:x}", static_cast<uint32_t>(feature));
  return scratch;
}

std::string toggle_list_text(const std::vector<const char*>& toggles) {
  std::string text;
  for (const char* toggle : toggles) {
    text += text.empty() ? "\n  " : ", ";
    text += toggle;
  }
  return text;
}

void plan_limits(const AdapterRecord& adapter, DeviceRequest& request) {
  const WGPULimits& a = adapter.limits;
  const uint32_t vertex_storage = adapter.compat.maxStorageBuffersInVertexStage;

  const bool fetch_env = env_exactly("RUVIVE_VERTEX_FETCH_TEXTURE", "1");
  gfx::vertex_fetch_from_textures = fetch_env || vertex_storage < 2;
  if (gfx::vertex_fetch_from_textures) {
    const std::string reason =
        fetch_env ? std::string("RUVIVE_VERTEX_FETCH_TEXTURE=1") : fmt::format("the adapter allows {} of them", vertex_storage);
    kLog.info("Vertex data from textures instead of vertex-stage storage buffers ({})", reason);
  } else if (vertex_storage == kUndefined32) {
    kLog.info("Vertex data from storage buffers (the adapter does not report vertex-stage storage buffers)");
  } else {
    kLog.info("Vertex data from storage buffers (the adapter allows {} vertex-stage storage buffers)", vertex_storage);
  }

  const bool no_compute_adapter = a.maxComputeInvocationsPerWorkgroup == 0 || a.maxComputeWorkgroupsPerDimension == 0;
  const bool no_compute_env = env_exactly("RUVIVE_NO_COMPUTE", "1");
  gfx::compute_unavailable = no_compute_env || no_compute_adapter;
  if (gfx::compute_unavailable) {
    const std::string reason =
        no_compute_env ? std::string("RUVIVE_NO_COMPUTE=1")
                       : fmt::format("the adapter allows {} workgroups per dimension and {} invocations per workgroup",
                                     a.maxComputeWorkgroupsPerDimension, a.maxComputeInvocationsPerWorkgroup);
    kLog.info("No compute shaders ({}): the volumetric fog froxels and the depth peek use render passes", reason);
  }

  const bool gl = adapter.backend == WGPUBackendType_OpenGL || adapter.backend == WGPUBackendType_OpenGLES;
  max_anisotropy = gl && no_compute_adapter ? 4 : 16;
  if (max_anisotropy == 4) {
    kLog.info("Anisotropic filtering capped at {}x (OpenGL adapter without compute shaders)", max_anisotropy);
  }

  WGPULimits& r = request.limits;
  r = undefined_limits();
  request.compat = undefined_compat_limits();
  const uint32_t stage_storage = gfx::vertex_fetch_from_textures ? 0 : 2;
  request.compat.maxStorageBuffersInVertexStage = stage_storage;
  request.compat.maxStorageBuffersInFragmentStage = stage_storage;

  r.maxTextureDimension1D = or_undefined(a.maxTextureDimension1D);
  r.maxTextureDimension2D = or_undefined(a.maxTextureDimension2D);
  r.maxTextureDimension3D = or_undefined(a.maxTextureDimension3D);
  r.maxTextureArrayLayers = or_undefined(a.maxTextureArrayLayers);
  // A seventeenth sampled texture only where the adapter has room for it (and the adapter's
  // undefined value, all bits set, is no promise).
  gfx::has_17_sampled_textures = a.maxSampledTexturesPerShaderStage >= 17 && a.maxSampledTexturesPerShaderStage != kUndefined32;
  r.maxSampledTexturesPerShaderStage = gfx::has_17_sampled_textures ? 17 : kUndefined32;
  const bool no_storage_needed = gfx::vertex_fetch_from_textures && gfx::compute_unavailable;
  r.maxStorageBuffersPerShaderStage = no_storage_needed ? kUndefined32 : 2;
  r.maxStorageBufferBindingSize = no_storage_needed ? kUndefined64 : or_undefined(a.maxStorageBufferBindingSize);
  r.minUniformBufferOffsetAlignment = std::max<uint32_t>(a.minUniformBufferOffsetAlignment, 64);
  r.minStorageBufferOffsetAlignment = std::max<uint32_t>(a.minStorageBufferOffsetAlignment, 16);
  r.maxBufferSize = or_undefined(a.maxBufferSize);
  // Asking for more immediate data than the adapter offers fails device creation.
  gfx::has_immediate_data = a.maxImmediateSize >= kImmediateBytes && a.maxImmediateSize != kUndefined32;
  r.maxImmediateSize = gfx::has_immediate_data ? kImmediateBytes : kUndefined32;
  if (!gfx::has_immediate_data && !g_immediate_fallback_logged) {
    g_immediate_fallback_logged = true;
    kLog.info("No immediate data: the adapter allows {} bytes of the {} wanted; they go through a uniform binding",
              a.maxImmediateSize, kImmediateBytes);
  }

  // A limit left to the adapter is the library's all-ones placeholder: named, not printed.
  const auto shown = [](uint32_t value) { return value == kUndefined32 ? std::string("undefined") : std::to_string(value); };
  kLog.info(
      "Using limits:\n  maxTextureDimension1D: {}\n  maxTextureDimension2D: {}\n  maxTextureDimension3D: {}\n  "
      "maxTextureArrayLayers: {}\n  maxStorageBuffersPerShaderStage: {}\n  minUniformBufferOffsetAlignment: {}\n  "
      "minStorageBufferOffsetAlignment: {}\n  maxImmediateSize: {}\n  maxBindGroups: {}\n  "
      "maxStorageBufferBindingSize: {}\n  maxUniformBufferBindingSize: {}\n  maxBufferSize: {}\n  "
      "maxVertexBuffers: {}\n  maxVertexAttributes: {}\n  maxColorAttachments: {}\n  "
      "maxComputeWorkgroupStorageSize: {}\n  maxStorageBuffersInVertexStage: {}\n  "
      "maxStorageBuffersInFragmentStage: {}",
      shown(r.maxTextureDimension1D), shown(r.maxTextureDimension2D), shown(r.maxTextureDimension3D),
      shown(r.maxTextureArrayLayers), shown(r.maxStorageBuffersPerShaderStage), r.minUniformBufferOffsetAlignment, r.minStorageBufferOffsetAlignment,
      shown(r.maxImmediateSize), a.maxBindGroups, a.maxStorageBufferBindingSize, a.maxUniformBufferBindingSize,
      a.maxBufferSize, a.maxVertexBuffers, a.maxVertexAttributes, a.maxColorAttachments,
      a.maxComputeWorkgroupStorageSize, request.compat.maxStorageBuffersInVertexStage,
      request.compat.maxStorageBuffersInFragmentStage);

  std::string overrides;
  append_limit_override(overrides, "maxTextureDimension1D", r.maxTextureDimension1D, a.maxTextureDimension1D);
  append_limit_override(overrides, "maxTextureDimension2D", r.maxTextureDimension2D, a.maxTextureDimension2D);
  append_limit_override(overrides, "maxTextureDimension3D", r.maxTextureDimension3D, a.maxTextureDimension3D);
  append_limit_override(overrides, "maxTextureArrayLayers", r.maxTextureArrayLayers, a.maxTextureArrayLayers);
  if (gfx::has_17_sampled_textures) {
    overrides += overrides.empty() ? "\n  " : ", ";
    overrides += fmt::format("maxSampledTexturesPerShaderStage requested 17, adapter {}", a.maxSampledTexturesPerShaderStage);
  }
  append_limit_override(overrides, "maxStorageBuffersPerShaderStage", r.maxStorageBuffersPerShaderStage,
                        a.maxStorageBuffersPerShaderStage);
  append_limit_override(overrides, "maxStorageBufferBindingSize", r.maxStorageBufferBindingSize,
                        a.maxStorageBufferBindingSize);
  append_limit_override(overrides, "maxBufferSize", r.maxBufferSize, a.maxBufferSize);
  append_limit_override(overrides, "minUniformBufferOffsetAlignment", r.minUniformBufferOffsetAlignment,
                        a.minUniformBufferOffsetAlignment);
  append_limit_override(overrides, "minStorageBufferOffsetAlignment", r.minStorageBufferOffsetAlignment,
                        a.minStorageBufferOffsetAlignment);
  if (!overrides.empty()) {
    kLog.info("Limits overridden from the adapter defaults:{}", overrides);
  }
}

void plan_features(const AdapterRecord& adapter, DeviceRequest& request) {
  gfx::has_core_features_and_limits = false;
  gfx::has_dual_source_blending = false;
  gfx::has_texture_compression_bc = false;
  gfx::has_texture_compression_astc = false;
  gfx::has_texture_component_swizzle = false;
  gfx::has_multiview = false;
  const bool dual_source_off = env_exactly("RUVIVE_DUAL_SOURCE", "0");
  const bool implicit_sync_off = env_exactly("RUVIVE_IMPLICIT_SYNC", "0");
  const bool vr_d3d12 = kit_config().vrActive && adapter.backend == WGPUBackendType_D3D12;
  bool implicit_sync = false;
  auto& out = request.features;
  for (const WGPUFeatureName feature : adapter.features) {
    switch (feature) {
      case WGPUFeatureName_CoreFeaturesAndLimits:
        if (env_begins_with_1("ZK2_GPU_NO_CORE")) {
          kLog.info("ZK2_GPU_NO_CORE=1: not requesting CoreFeaturesAndLimits");
        } else {
          out.push_back(feature);
          gfx::has_core_features_and_limits = true;
        }
        break;
      case WGPUFeatureName_TextureCompressionBC:
        if (env_begins_with_1("RUVIVE_NO_BC")) {
          kLog.info("RUVIVE_NO_BC=1: not requesting TextureCompressionBC");
        } else {
          out.push_back(feature);
          gfx::has_texture_compression_bc = true;
        }
        break;
      case WGPUFeatureName_TextureCompressionASTC:
        out.push_back(feature);
        gfx::has_texture_compression_astc = true;
        break;
      case WGPUFeatureName_DualSourceBlending:
        if (!dual_source_off) {
          out.push_back(feature);
          gfx::has_dual_source_blending = true;
        }
        break;
      case WGPUFeatureName_TimestampQuery:
        out.push_back(feature);
        break;
      case WGPUFeatureName_ImplicitDeviceSynchronization:
        if (!implicit_sync_off) {
          out.push_back(feature);
          implicit_sync = true;
        }
        break;
      case WGPUFeatureName_SharedFenceDXGISharedHandle:
        if (vr_d3d12) {
          out.push_back(feature);
        }
        break;
      default:
        break;
    }
  }
  std::string list;
  std::string scratch;
  for (const WGPUFeatureName feature : out) {
    list += "\n  ";
    list += requested_feature_name(feature, scratch);
  }
  kLog.info("Enabling features: {}", list);
  if (!implicit_sync) {
    kLog.warn("ImplicitDeviceSynchronization {}: multi-threaded device use is unsynchronized",
              implicit_sync_off ? "disabled by RUVIVE_IMPLICIT_SYNC=0" : "not supported");
  }
}

void plan_toggles(const AdapterRecord& adapter, DeviceRequest& request) {
  g_toggle_storage.clear();
  // skip_validation and disable_robustness stay on by default; ZK2_DAWN_DISABLE (or the
  // configuration's disabled list) turns them off, which the tests do so that a bad shader is
  // reported instead of crashing the CPU driver.
  request.enabled_toggles = {"use_dxc",
                             "skip_validation",
                             "disable_robustness",
                             "use_user_defined_labels_in_backend",
                             "disable_symbol_renaming",
                             "enable_immediate_error_handling",
                             "gl_allow_context_on_multi_threads"};
  request.disabled_toggles = {"timestamp_quantization", "use_spirv_reconvergence_mode"};
  const RuviveConfig& config = kit_config();
  apply_toggle_list("driver workaround on", config.enabledDeviceToggles, true, true, adapter.backend, request);
  apply_toggle_list("driver workaround off", config.disabledDeviceToggles, false, true, adapter.backend, request);
  apply_toggle_list("ZK2_DAWN_ENABLE", env("ZK2_DAWN_ENABLE"), true, false, adapter.backend, request);
  apply_toggle_list("ZK2_DAWN_DISABLE", env("ZK2_DAWN_DISABLE"), false, false, adapter.backend, request);
  kLog.info("Dawn toggles\n  Enabled:{}\n  Disabled:{}", toggle_list_text(request.enabled_toggles),
            toggle_list_text(request.disabled_toggles));
}

}  // namespace

WGPULimits undefined_limits() {
  WGPULimits limits;
  std::memset(&limits, 0xFF, sizeof(limits));
  limits.nextInChain = nullptr;
  return limits;
}

WGPUCompatibilityModeLimits undefined_compat_limits() {
  WGPUCompatibilityModeLimits limits;
  std::memset(&limits, 0xFF, sizeof(limits));
  limits.chain.next = nullptr;
  limits.chain.sType = WGPUSType_CompatibilityModeLimits;
  return limits;
}

AdapterRecord read_adapter(WGPUAdapter adapter, WGPUBackendType backend) {
  AdapterRecord record;
  record.backend = backend;
  record.limits = undefined_limits();
  wgpuAdapterGetLimits(adapter, &record.limits);
  WGPULimits with_compat = undefined_limits();
  record.compat = undefined_compat_limits();
  with_compat.nextInChain = &record.compat.chain;
  wgpuAdapterGetLimits(adapter, &with_compat);
  record.compat.chain.next = nullptr;
  WGPUSupportedFeatures features{};
  wgpuAdapterGetFeatures(adapter, &features);
  record.features.assign(features.features, features.features + features.featureCount);
  wgpuSupportedFeaturesFreeMembers(features);
  return record;
}

void append_limit_override(std::string& text, std::string_view name, uint64_t requested, uint64_t adapter) {
  if (requested == adapter) {
    return;
  }
  text += text.empty() ? "\n  " : ", ";
  text += fmt::format("{} requested {}, adapter {}", name, requested, adapter);
}

void apply_toggle_list(const char* source, const char* list, bool enable, bool d3d11_filter, WGPUBackendType backend,
                       DeviceRequest& request) {
  if (list == nullptr) {
    return;
  }
  auto& target = enable ? request.enabled_toggles : request.disabled_toggles;
  auto& opposite = enable ? request.disabled_toggles : request.enabled_toggles;
  std::string_view rest(list);
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    if (item.empty()) {
      continue;
    }
    if (d3d11_filter && item.size() >= 6 && item.substr(0, 6) == "d3d11_" && backend != WGPUBackendType_D3D11) {
      kLog.info("{}: {} (ignored: not Direct3D 11)", source, item);
      continue;
    }
    std::erase_if(opposite, [&](const char* name) { return item == name; });
    const bool present = std::any_of(target.begin(), target.end(), [&](const char* name) { return item == name; });
    if (!present) {
      g_toggle_storage.emplace_back(item);
      target.push_back(g_toggle_storage.back().c_str());
    }
    kLog.info("{}: {}", source, item);
  }
}

DeviceRequest plan_device_request(const AdapterRecord& adapter) {
  DeviceRequest request;
  plan_limits(adapter, request);
  plan_features(adapter, request);
  plan_toggles(adapter, request);
  return request;
}

}  // namespace ruvive::webgpu
