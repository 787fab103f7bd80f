#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "webgpu/blob_cache.hpp"
#include "gfx/gpu_profiler.hpp"
#include "gx/shader_config.hpp"
#include "webgpu/surface_gates.hpp"
#include "kit_config.hpp"
#include "log.hpp"
#include "render_worker.hpp"
#include "webgpu/gpu/gpu.hpp"
#include "window.hpp"

namespace ruvive::webgpu {

Ref<WGPUInstance> gpu_instance;
Ref<WGPUAdapter> gpu_adapter;
WGPUAdapterInfo gpu_adapter_info{};
Ref<WGPUDevice> gpu_device;
Ref<WGPUQueue> gpu_queue;
WGPUBackendType gpu_backend_type = WGPUBackendType_Undefined;
RenderConfig render_config;
std::atomic<bool> device_ready{false};
bool custom_vulkan_driver_failed = false;
std::atomic<bool> device_lost{false};
uint8_t full_feature_set = 0;
uint8_t bc_textures = 0;
uint8_t device_available = 0;
uint16_t max_anisotropy = 16;

namespace {

// At process exit the handles above are released by their destructors; a device released then is
// reported lost, which must not count as a loss while running. Defined after the handles, so it
// goes first.
struct ExitGuard {
  ~ExitGuard() { device_ready.store(false); }
} g_exit_guard;

constexpr LogModule kLog{"ruvive::gpu"};

struct AdapterRequestState {
  bool callback_ran = false;
  WGPURequestAdapterStatus status = WGPURequestAdapterStatus_CallbackCancelled;
  std::string message;
};

struct DeviceRequestState {
  bool callback_ran = false;
  WGPURequestDeviceStatus status = WGPURequestDeviceStatus_CallbackCancelled;
  std::string message;
};

bool adapter_info_has_strings() {
  return gpu_adapter_info.vendor.data != nullptr || gpu_adapter_info.architecture.data != nullptr ||
         gpu_adapter_info.device.data != nullptr || gpu_adapter_info.description.data != nullptr;
}

std::string or_unknown(WGPUStringView view) {
  std::string text = to_string(view);
  return view.data == nullptr ? std::string("Unknown") : text;
}

void on_adapter_request(WGPURequestAdapterStatus status, WGPUAdapter adapter, WGPUStringView message, void* userdata1,
                        void*) {
  auto* state = static_cast<AdapterRequestState*>(userdata1);
  state->callback_ran = true;
  state->status = status;
  state->message = to_string(message);
  if (status == WGPURequestAdapterStatus_Success) {
    gpu_adapter = Ref<WGPUAdapter>::adopt(adapter);
  } else {
    kLog.warn("Adapter request failed: {}: {}", request_adapter_status_name(status), state->message);
    if (adapter != nullptr) {
      wgpuAdapterRelease(adapter);
    }
  }
}

void on_device_request(WGPURequestDeviceStatus status, WGPUDevice device, WGPUStringView message, void* userdata1,
                       void*) {
  auto* state = static_cast<DeviceRequestState*>(userdata1);
  state->callback_ran = true;
  state->status = status;
  state->message = to_string(message);
  if (status == WGPURequestDeviceStatus_Success) {
    gpu_device = Ref<WGPUDevice>::adopt(device);
  } else {
    kLog.warn("Device request failed: {}", state->message);
    if (device != nullptr) {
      wgpuDeviceRelease(device);
    }
  }
}

bool env_equals(const char* name, const char* value) {
  const char* text = std::getenv(name);
  return text != nullptr && std::strcmp(text, value) == 0;
}

std::string adapter_feature_list(WGPUAdapter adapter) {
  WGPUSupportedFeatures features{};
  wgpuAdapterGetFeatures(adapter, &features);
  std::string list;
  for (size_t i = 0; i < features.featureCount; ++i) {
    const std::string_view name = feature_name(features.features[i]);
    if (name.empty()) {
      continue;
    }
    list += list.empty() ? "\n  " : ", ";
    list += name;
  }
  wgpuSupportedFeaturesFreeMembers(features);
  return list.empty() ? std::string("\n  (none)") : list;
}

void release_attempt() {
  // A surface belongs to the instance it was made on, and the failed attempt's instance goes:
  // its surface goes with it rather than waiting parked for an instance that will not come back.
  park_surface();
  drop_parked_surface();
  gpu_queue = nullptr;
  gpu_device = nullptr;
  gpu_adapter = nullptr;
  reset_adapter_info();
  gpu_instance = nullptr;
}

bool create_instance() {
  kLog.info("Creating WebGPU instance");
  static const char* const kInstanceToggles[] = {"allow_unsafe_apis"};
  WGPUDawnTogglesDescriptor toggles{};
  toggles.chain.sType = WGPUSType_DawnTogglesDescriptor;
  toggles.enabledToggleCount = 1;
  toggles.enabledToggles = kInstanceToggles;

  WGPUDawnInstanceDescriptorLayout dawn{};
  dawn.next = &toggles.chain;
  dawn.sType = WGPUSType_DawnInstanceDescriptor;
  dawn.backendValidationLevel = 2;  // disabled
  dawn.loggingCallbackInfo.callback = log_webgpu_message;
  const char* search_path = kit_config().vulkanLibraryPath;
  const char* const search_paths[] = {search_path};
  if (search_path != nullptr && search_path[0] != '\0') {
    dawn.additionalRuntimeSearchPathsCount = 1;
    dawn.additionalRuntimeSearchPaths = search_paths;
  }

  WGPUInstanceDescriptor descriptor{};
  descriptor.nextInChain = reinterpret_cast<const WGPUChainedStruct*>(&dawn);
  descriptor.capabilities.timedWaitAnyEnable = 1;
  gpu_instance = Ref<WGPUInstance>::adopt(wgpuCreateInstance(&descriptor));
  if (!gpu_instance) {
    kLog.error("Failed to create WebGPU instance");
    return false;
  }
  return true;
}

bool request_adapter(WGPUBackendType backend, bool allow_software_adapter) {
  const RuviveConfig& config = kit_config();
  WGPURequestAdapterOptions options{};
  options.featureLevel = WGPUFeatureLevel_Compatibility;
  options.powerPreference =
      env_equals("ZK2_GPU_POWER", "low") ? WGPUPowerPreference_LowPower : WGPUPowerPreference_HighPerformance;
  options.forceFallbackAdapter = 0;
  options.backendType = backend;
  // The options hold their own reference to the surface until the adapter step ends.
  const Ref<WGPUSurface> compatible_surface = gpu_surface;
  options.compatibleSurface = compatible_surface;

  static const char* const kGl33Toggle[] = {"gl_force_desktop_gl_33"};
  WGPUDawnTogglesDescriptor gl_toggles{};
  WGPURequestAdapterOptionsLUID luid{};
  if (backend == WGPUBackendType_OpenGL && env_equals("ZK2_GL_VERSION", "3.3")) {
    gl_toggles.chain.sType = WGPUSType_DawnTogglesDescriptor;
    gl_toggles.enabledToggleCount = 1;
    gl_toggles.enabledToggles = kGl33Toggle;
    options.nextInChain = &gl_toggles.chain;
    kLog.info("ZK2_GL_VERSION=3.3: forcing an OpenGL 3.3 core context");
  } else if (backend == WGPUBackendType_D3D12 && config.vrActive && config.vrPinAdapter) {
    luid.chain.sType = WGPUSType_RequestAdapterOptionsLUID;
    luid.adapterLUIDLowPart = config.vrAdapterLuid.lowPart;
    luid.adapterLUIDHighPart = config.vrAdapterLuid.highPart;
    options.nextInChain = &luid.chain;
    kLog.info("Pinning D3D12 adapter to OpenXR LUID {:08x}:{:08x}",
              static_cast<uint32_t>(config.vrAdapterLuid.highPart), config.vrAdapterLuid.lowPart);
  }
  kLog.info("Requesting adapter\n  Feature level: {}\n  Power preference: {}\n  Backend: {}\n  Compatible surface: {}",
            feature_level_name(options.featureLevel), power_preference_name(options.powerPreference),
            backend_name(backend), options.compatibleSurface != nullptr);

  AdapterRequestState state;
  WGPURequestAdapterCallbackInfo callback{};
  callback.mode = WGPUCallbackMode_WaitAnyOnly;
  callback.callback = on_adapter_request;
  callback.userdata1 = &state;
  WGPUFutureWaitInfo wait{wgpuInstanceRequestAdapter(gpu_instance, &options, callback), 0};
  const WGPUWaitStatus wait_status = wgpuInstanceWaitAny(gpu_instance, 1, &wait, kWaitTimeoutNs);
  if (wait_status != WGPUWaitStatus_Success) {
    if (state.callback_ran) {
      kLog.error("Failed to create adapter: wait status {}, request status {}, message: {}",
                 wait_status_name(wait_status), request_adapter_status_name(state.status), state.message);
    } else {
      kLog.error("Failed to create adapter: wait status {}, request callback did not complete",
                 wait_status_name(wait_status));
    }
    return false;
  }
  if (!gpu_adapter) {
    if (state.callback_ran) {
      kLog.error("Failed to create adapter: request status {}, message: {}",
                 request_adapter_status_name(state.status), state.message);
    } else {
      kLog.error("Failed to create adapter: request callback did not complete");
    }
    return false;
  }

  reset_adapter_info();
  wgpuAdapterGetInfo(gpu_adapter, &gpu_adapter_info);
  if (is_software_adapter(gpu_adapter_info) && backend != WGPUBackendType_Null && !allow_software_adapter) {
    kLog.warn("Ignoring CPU adapter: {}", to_string(gpu_adapter_info.device));
    reset_adapter_info();
    gpu_adapter = nullptr;
    return false;
  }
  gpu_backend_type = gpu_adapter_info.backendType;
  kLog.info(
      "Graphics adapter information\n  API: {}\n  Device: {} ({})\n  Driver: {}\n  Vendor: {} ({:#06x}), device "
      "{:#06x}\n  Architecture: {}\n  Adapter features:{}",
      backend_name(gpu_backend_type), or_unknown(gpu_adapter_info.device),
      adapter_type_name(gpu_adapter_info.adapterType), or_unknown(gpu_adapter_info.description),
      or_unknown(gpu_adapter_info.vendor), gpu_adapter_info.vendorID, gpu_adapter_info.deviceID,
      or_unknown(gpu_adapter_info.architecture), adapter_feature_list(gpu_adapter));
  return true;
}

size_t cache_load(const void* key, size_t key_size, void* value, size_t value_size, void*) {
  return blob_cache_load(key, key_size, value, value_size);
}

void cache_store(const void* key, size_t key_size, const void* value, size_t value_size, void*) {
  blob_cache_store(key, key_size, value, value_size);
}

bool request_device() {
  const AdapterRecord adapter = read_adapter(gpu_adapter, gpu_backend_type);
  DeviceRequest request = plan_device_request(adapter);

  WGPUDawnCacheDeviceDescriptor cache{};
  cache.chain.sType = WGPUSType_DawnCacheDeviceDescriptor;
  cache.isolationKey = {nullptr, WGPU_STRLEN};
  cache.loadDataFunction = cache_load;
  cache.storeDataFunction = cache_store;

  WGPUDawnTogglesDescriptor toggles{};
  toggles.chain.sType = WGPUSType_DawnTogglesDescriptor;
  toggles.chain.next = gpu_backend_type == WGPUBackendType_OpenGLES ? nullptr : &cache.chain;
  toggles.enabledToggleCount = request.enabled_toggles.size();
  toggles.enabledToggles = request.enabled_toggles.data();
  toggles.disabledToggleCount = request.disabled_toggles.size();
  toggles.disabledToggles = request.disabled_toggles.data();

  request.compat.chain.sType = WGPUSType_CompatibilityModeLimits;
  request.limits.nextInChain = &request.compat.chain;

  WGPUDeviceDescriptor descriptor{};
  descriptor.nextInChain = &toggles.chain;
  descriptor.label = {nullptr, WGPU_STRLEN};
  descriptor.requiredFeatureCount = request.features.size();
  descriptor.requiredFeatures = request.features.data();
  descriptor.requiredLimits = &request.limits;
  descriptor.defaultQueue.label = {nullptr, WGPU_STRLEN};
  descriptor.deviceLostCallbackInfo.mode = WGPUCallbackMode_AllowSpontaneous;
  descriptor.deviceLostCallbackInfo.callback = on_device_lost;
  descriptor.uncapturedErrorCallbackInfo.callback = on_uncaptured_error;

  const RuviveConfig& config = kit_config();
  request_fragment_density_maps(config.vrActive && config.vrVulkanInterop && gpu_backend_type == WGPUBackendType_Vulkan);

  DeviceRequestState state;
  WGPURequestDeviceCallbackInfo callback{};
  callback.mode = WGPUCallbackMode_WaitAnyOnly;
  callback.callback = on_device_request;
  callback.userdata1 = &state;
  WGPUFutureWaitInfo wait{wgpuAdapterRequestDevice(gpu_adapter, &descriptor, callback), 0};
  const WGPUWaitStatus wait_status = wgpuInstanceWaitAny(gpu_instance, 1, &wait, kWaitTimeoutNs);
  if (wait_status != WGPUWaitStatus_Success) {
    kLog.error("Failed to create device: {}", wait_status_name(wait_status));
    return false;
  }
  if (gpu_device) gx::set_uniform_offset_alignment(request.limits.minUniformBufferOffsetAlignment);
  return static_cast<bool>(gpu_device);
}

bool build_render_config() {
  const RuviveConfig& config = kit_config();
  const RuviveWindowSize size = window::get_window_size();
  RenderConfig next;
  next.usage = WGPUTextureUsage_RenderAttachment;
  next.width = static_cast<uint32_t>(std::max(size.nativeFbWidth, 0));
  next.height = static_cast<uint32_t>(std::max(size.nativeFbHeight, 0));
  next.alphaMode = WGPUCompositeAlphaMode_Auto;
  if (!gpu_surface) {
    next.format = WGPUTextureFormat_BGRA8Unorm;
    next.presentMode = WGPUPresentMode_Fifo;
  } else {
    const WGPUStatus status = query_surface_capabilities();
    if (status != WGPUStatus_Success) {
      kLog.error("Failed to get surface capabilities: {}", status_name(status));
      return false;
    }
    if (surface_capabilities.formatCount == 0) {
      kLog.error("Surface has no formats");
      return false;
    }
    if (surface_capabilities.presentModeCount == 0) {
      kLog.error("Surface has no present modes");
      return false;
    }
    next.format = choose_surface_format(surface_capabilities);
    vsync_enabled_flag.store(config.vsync);
    next.presentMode = choose_present_mode(surface_capabilities);
    std::string formats;
    for (size_t i = 0; i < surface_capabilities.formatCount; ++i) {
      formats += "\n  ";
      formats += texture_format_name(surface_capabilities.formats[i]);
    }
    std::string modes;
    for (size_t i = 0; i < surface_capabilities.presentModeCount; ++i) {
      modes += "\n  ";
      modes += present_mode_name(surface_capabilities.presentModes[i]);
    }
    kLog.info("Surface capabilities\n  Formats:{}\n  Present modes:{}", formats, modes);
    kLog.info("Using surface format {}, present mode {}", texture_format_name(next.format),
              present_mode_name(next.presentMode));
  }
  next.depthFormat = WGPUTextureFormat_Depth32Float;
  next.msaaSamples = config.msaaSamples;
  next.textureAnisotropy = std::min<uint16_t>(max_anisotropy, config.maxAnisotropy);
  render_config = next;
  return true;
}

}  // namespace

WGPUSurfaceConfiguration RenderConfig::surface_configuration(WGPUDevice with_device) const {
  WGPUSurfaceConfiguration configuration{};
  configuration.nextInChain = nextInChain;
  configuration.device = with_device;
  configuration.format = format;
  configuration.usage = usage;
  configuration.width = width;
  configuration.height = height;
  configuration.viewFormatCount = viewFormatCount;
  configuration.viewFormats = viewFormats;
  configuration.alphaMode = alphaMode;
  configuration.presentMode = presentMode;
  return configuration;
}

void reset_adapter_info() {
  if (adapter_info_has_strings()) {
    wgpuAdapterInfoFreeMembers(gpu_adapter_info);
  }
  gpu_adapter_info = WGPUAdapterInfo{};
  gpu_adapter_info.vendor = {nullptr, WGPU_STRLEN};
  gpu_adapter_info.architecture = {nullptr, WGPU_STRLEN};
  gpu_adapter_info.device = {nullptr, WGPU_STRLEN};
  gpu_adapter_info.description = {nullptr, WGPU_STRLEN};
}

WGPUBackendType to_wgpu_backend(RuviveBackend backend) {
  switch (backend) {
    case RuviveBackend_D3D11:
      return WGPUBackendType_D3D11;
    case RuviveBackend_D3D12:
      return WGPUBackendType_D3D12;
    case RuviveBackend_Metal:
      return WGPUBackendType_Metal;
    case RuviveBackend_Vulkan:
      return WGPUBackendType_Vulkan;
    case RuviveBackend_OpenGL:
      return WGPUBackendType_OpenGL;
    case RuviveBackend_OpenGLES:
      return WGPUBackendType_OpenGLES;
    case RuviveBackend_WebGPU:
      return WGPUBackendType_WebGPU;
    default:
      return WGPUBackendType_Null;
  }
}

bool has_device() { return static_cast<bool>(gpu_device); }

bool is_software_adapter(const WGPUAdapterInfo& info) {
  if (info.adapterType == WGPUAdapterType_CPU) {
    return true;
  }
  if (info.adapterType != WGPUAdapterType_Unknown) {
    return false;
  }
  // The OpenGL back end reports Mesa's and others' software rasterisers with an unknown type.
  std::string names = to_string(info.device) + " " + to_string(info.description);
  std::transform(names.begin(), names.end(), names.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* renderer : {"llvmpipe", "softpipe", "lavapipe", "swiftshader", "swrast", "microsoft basic render"}) {
    if (names.find(renderer) != std::string::npos) {
      return true;
    }
  }
  return false;
}

void log_webgpu_message(WGPULoggingType type, WGPUStringView message, void*, void*) {
  int32_t level = kLogError;  // an unknown type is reported, never fatal
  switch (type) {
    case WGPULoggingType_Verbose:
      level = kLogDebug;
      break;
    case WGPULoggingType_Info:
      level = kLogInfo;
      break;
    case WGPULoggingType_Warning:
      level = kLogWarning;
      break;
    default:
      break;
  }
  kLog.log(level, "WebGPU message: {}", to_string(message));
}

void on_uncaptured_error(const WGPUDevice*, WGPUErrorType type, WGPUStringView message, void*, void*) {
  if (device_ready.load()) {
    kLog.fatal("WebGPU error {}: {}", static_cast<uint32_t>(type), to_string(message));
  }
  kLog.warn("WebGPU error {}: {}", static_cast<uint32_t>(type), to_string(message));
}

void on_device_lost(const WGPUDevice*, WGPUDeviceLostReason reason, WGPUStringView message, void*, void*) {
  device_lost.store(true);
  // The device the program itself destroyed at shutdown is no loss to report.
  const bool released = reason == WGPUDeviceLostReason_Destroyed || reason == WGPUDeviceLostReason_CallbackCancelled;
  if (released && !device_ready.load()) return;
  if (device_ready.load()) {
    kLog.fatal("Device lost: {}", to_string(message));
  }
  kLog.warn("Device lost: {}", to_string(message));
}

void install_device_logging() {
  WGPULoggingCallbackInfo info{};
  info.callback = log_webgpu_message;
  wgpuDeviceSetLoggingCallback(gpu_device, info);
}

bool initialize_backend(RuviveBackend backend, bool allow_software_adapter) {
  if (!gpu_instance && !create_instance()) {
    return false;
  }
  const WGPUBackendType wgpu_backend = to_wgpu_backend(backend);
  kLog.info("Attempting to initialize {}", backend_name(wgpu_backend));
  if (!is_headless() && !create_surface()) {
    return false;
  }
  if (!request_adapter(wgpu_backend, allow_software_adapter)) {
    return false;
  }
  if (!request_device()) {
    return false;
  }
  install_device_logging();
  gpu_queue = Ref<WGPUQueue>::adopt(wgpuDeviceGetQueue(gpu_device));
  report_fragment_density_maps();
  if (!build_render_config()) {
    return false;
  }
  create_copy_pipelines();
  create_present_resample_pipeline();
  gpu_profiler_init();
  const RuviveWindowSize size = window::get_window_size();
  resize_efb(static_cast<uint32_t>(std::max(size.fbWidth, 0)), static_cast<uint32_t>(std::max(size.fbHeight, 0)),
             static_cast<uint32_t>(std::max(size.nativeFbWidth, 0)),
             static_cast<uint32_t>(std::max(size.nativeFbHeight, 0)), true);
  full_feature_set = gfx::has_core_features_and_limits ? 1 : 0;
  bc_textures = gfx::has_texture_compression_bc ? 1 : 0;
  device_available = 1;
  device_lost.store(false);
  device_ready.store(true);
  return true;
}

bool initialize(RuviveBackend backend, bool allow_software_adapter) {
  if (initialize_backend(backend, allow_software_adapter)) {
    return true;
  }
  release_present_objects();
  release_targets();
  release_attempt();
  RuviveConfig& config = kit_config();
  if (backend == RuviveBackend_Vulkan && config.vulkanLibraryPath != nullptr && config.vulkanLibraryPath[0] != '\0') {
    kLog.warn("Vulkan failed with the library in {}; retrying with the system's", config.vulkanLibraryPath);
    config.vulkanLibraryPath = nullptr;
    custom_vulkan_driver_failed = true;
    return initialize(backend, allow_software_adapter);
  }
  return false;
}

void shutdown() {
  device_ready.store(false);
  device_available = 0;
  full_feature_set = 0;
  bc_textures = 0;
  gfx::render_worker::wait_idle();
  gpu_profiler_shutdown();
  release_present_objects();
  release_targets();
  gpu_queue = nullptr;
  release_surfaces();
  gpu_device = nullptr;
  gpu_adapter = nullptr;
  reset_adapter_info();
  gpu_instance = nullptr;
  shutdown_blob_cache();
}

}  // namespace ruvive::webgpu
