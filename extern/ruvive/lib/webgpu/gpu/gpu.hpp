// The WebGPU device layer: the process's only instance, adapter, device and queue, the window
// surface, the EFB render targets, the HDR scene targets and the fixed present passes.
//
// The process-wide variables below are written only on the main thread while the render worker is
// idle (start-up, shutdown, resizes); everything else reads them directly.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ruvive.hpp"
#include "webgpu/gpu/handle.hpp"
#include "webgpu/wgpu_decls.h"

namespace ruvive::webgpu {

// The first part mirrors WGPUSurfaceConfiguration (surface_configuration() hands it over).
struct RenderConfig {
  const WGPUChainedStruct* nextInChain = nullptr;
  WGPUDevice device = nullptr;  // null in the stored record
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
  WGPUTextureUsage usage = WGPUTextureUsage_RenderAttachment;
  uint32_t width = 0;
  uint32_t height = 0;
  size_t viewFormatCount = 0;
  const WGPUTextureFormat* viewFormats = nullptr;
  WGPUCompositeAlphaMode alphaMode = WGPUCompositeAlphaMode_Auto;
  WGPUPresentMode presentMode = WGPUPresentMode_Undefined;
  WGPUTextureFormat depthFormat = WGPUTextureFormat_Depth32Float;
  uint32_t msaaSamples = 1;
  uint16_t textureAnisotropy = 16;

  WGPUSurfaceConfiguration surface_configuration(WGPUDevice with_device) const;
};

// ---- Instance, adapter and device -----------------------------------------------------------

extern Ref<WGPUInstance> gpu_instance;
extern Ref<WGPUAdapter> gpu_adapter;
extern WGPUAdapterInfo gpu_adapter_info;
extern Ref<WGPUDevice> gpu_device;
extern Ref<WGPUQueue> gpu_queue;
extern WGPUBackendType gpu_backend_type;
extern RenderConfig render_config;
extern std::atomic<bool> device_ready;
extern bool custom_vulkan_driver_failed;
extern uint16_t max_anisotropy;
// Set by the device-lost callback (any thread); cleared when a device becomes ready.
extern std::atomic<bool> device_lost;
// Device-creation facts read by the GX API: the complete set of features and limits came
// through, BC texture compression, a device exists.
extern uint8_t full_feature_set;
extern uint8_t bc_textures;
extern uint8_t device_available;

inline constexpr uint64_t kWaitTimeoutNs = 5'000'000'000ull;

// One attempt for a back end (with the custom-Vulkan-driver retry). True when a device is ready.
bool initialize(RuviveBackend backend, bool allow_software_adapter);
bool initialize_backend(RuviveBackend backend, bool allow_software_adapter);
void shutdown();
bool has_device();
WGPUBackendType to_wgpu_backend(RuviveBackend backend);
// A CPU adapter, or one of unknown type that names a known software rasteriser.
bool is_software_adapter(const WGPUAdapterInfo& info);

// Handlers installed on instance and device.
void log_webgpu_message(WGPULoggingType type, WGPUStringView message, void* userdata1, void* userdata2);
void on_uncaptured_error(const WGPUDevice* device, WGPUErrorType type, WGPUStringView message, void* userdata1,
                         void* userdata2);
void on_device_lost(const WGPUDevice* device, WGPUDeviceLostReason reason, WGPUStringView message,
                    void* userdata1, void* userdata2);
void install_device_logging();

// Frees the adapter information's strings (when set) and resets every field.
void reset_adapter_info();

// ---- Limits, features and toggles -----------------------------------------------------------

struct AdapterRecord {
  WGPULimits limits{};
  WGPUCompatibilityModeLimits compat{};
  std::vector<WGPUFeatureName> features;
  WGPUBackendType backend = WGPUBackendType_Undefined;
};

struct DeviceRequest {
  WGPULimits limits{};
  WGPUCompatibilityModeLimits compat{};
  std::vector<WGPUFeatureName> features;
  std::vector<const char*> enabled_toggles;
  std::vector<const char*> disabled_toggles;
};

// A limits record with every field undefined.
WGPULimits undefined_limits();
WGPUCompatibilityModeLimits undefined_compat_limits();
// Reads the adapter's limits (plain and compatibility) and features.
AdapterRecord read_adapter(WGPUAdapter adapter, WGPUBackendType backend);
// Decides limits, features and toggles from the adapter record, the environment and the kit
// configuration; sets the device-state flags and logs each decision. The toggle names stay valid
// until the next call.
DeviceRequest plan_device_request(const AdapterRecord& adapter);
void apply_toggle_list(const char* source, const char* list, bool enable, bool d3d11_filter,
                       WGPUBackendType backend, DeviceRequest& request);
void append_limit_override(std::string& text, std::string_view name, uint64_t requested, uint64_t adapter);

// ---- Window surface -------------------------------------------------------------------------

extern Ref<WGPUSurface> gpu_surface;
extern Ref<WGPUSurface> parked_surface;
extern WGPUSurfaceCapabilities surface_capabilities;
extern std::atomic<bool> vsync_enabled_flag;

bool create_surface();
void park_surface();
bool release_surface();
bool refresh_surface(bool recreate);
bool surface_window_changed();
WGPUStatus query_surface_capabilities();
WGPUTextureFormat linear_surface_format(WGPUTextureFormat format);
WGPUTextureFormat choose_surface_format(const WGPUSurfaceCapabilities& capabilities);
WGPUPresentMode choose_present_mode(const WGPUSurfaceCapabilities& capabilities);
WGPUPresentMode choose_present_mode(const WGPUPresentMode* modes, size_t count, WGPUBackendType backend, bool vsync);
void set_vsync(bool enabled);
bool vsync_enabled();
// Releases the surface objects (shutdown).
void release_surfaces();
// Releases a parked surface (its instance is going away).
void drop_parked_surface();

// ---- Render targets -------------------------------------------------------------------------

struct TargetTexture {
  Ref<WGPUTexture> texture;
  Ref<WGPUTextureView> view;
  WGPUExtent3D size{0, 1, 1};
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
  Ref<WGPUSampler> sampler;

  TargetTexture() = default;
  TargetTexture(const TargetTexture&) = default;
  TargetTexture& operator=(const TargetTexture&) = default;
  TargetTexture(TargetTexture&& other) noexcept { *this = std::move(other); }
  TargetTexture& operator=(TargetTexture&& other) noexcept;
  void release();
};

struct WorkerTargets {
  TargetTexture color;
  TargetTexture resolved;
  TargetTexture depth;
};

extern TargetTexture color_target;
extern TargetTexture resolved_target;
extern TargetTexture depth_target;
extern WorkerTargets worker_targets;  // the render worker's own copy
extern double last_resize_caches_ms;
extern double last_resize_targets_ms;
extern std::atomic<int> efb_resize_report_frames;

TargetTexture create_render_texture(uint32_t width, uint32_t height, bool multisampled, WGPUTextureFormat format);
TargetTexture create_depth_texture(uint32_t width, uint32_t height);
void resize_targets(uint32_t render_width, uint32_t render_height, uint32_t surface_width, uint32_t surface_height,
                    bool force);
void resize_efb(uint32_t render_width, uint32_t render_height, uint32_t surface_width, uint32_t surface_height,
                bool force);
void set_graphics_quality(uint32_t msaa, uint32_t anisotropy);
WorkerTargets current_targets();
TargetTexture present_source();
// Hands the three live targets to the render worker in queue order.
void publish_worker_targets();
void release_targets();

// ---- HDR scene targets ----------------------------------------------------------------------

extern TargetTexture hdr_scene_target;
extern TargetTexture hdr_resolve_target;

struct ScopeResult {
  bool done = false;
  WGPUPopErrorScopeStatus status = WGPUPopErrorScopeStatus_CallbackCancelled;
  WGPUErrorType type = WGPUErrorType_NoError;
  std::string message;
};

bool ensure_hdr_scene_targets();
void reset_hdr_scene_targets();
void release_hdr_scene_targets();
bool create_hdr_scene_targets(uint32_t width, uint32_t height, std::string& error_text);
WGPUFuture pop_error_scope(const std::shared_ptr<ScopeResult>& result);

// ---- Frame copy and present resample --------------------------------------------------------

struct Viewport {
  float x = 0, y = 0, width = 0, height = 0, minDepth = 0, maxDepth = 0;
  bool operator==(const Viewport&) const = default;
};

extern Ref<WGPUBindGroupLayout> copy_bind_group_layout;
extern Ref<WGPURenderPipeline> copy_pipeline;
extern Ref<WGPURenderPipeline> copy_pipeline_premultiplied_alpha;
extern Ref<WGPUBindGroup> copy_bind_group;
extern TargetTexture resample_target;

void create_copy_pipelines();
void create_present_resample_pipeline();
Ref<WGPUBindGroup> create_copy_bind_group(const TargetTexture& target);
// A render pass on one colour view, cleared to transparent black and stored.
Ref<WGPURenderPassEncoder> begin_clear_pass(WGPUCommandEncoder encoder, WGPUTextureView view, const char* label,
                                            const WGPUPassTimestampWrites* timestamps);
// On the render worker only. Returns the source when no scaling is needed, else resample_target.
TargetTexture present_resample(WGPUCommandEncoder encoder, const Viewport& rect, const TargetTexture& source);
TargetTexture resample_present_source(WGPUCommandEncoder encoder, const Viewport& rect);
Viewport fit_viewport(uint32_t target_width, uint32_t target_height, uint32_t source_width, uint32_t source_height);
void set_present_sampler_mode(uint32_t mode);
uint32_t present_sampler_mode();
void set_present_sharpness(float sharpness);
float present_sharpness();
// The 16-byte uniform block of one resample pass (sampler mode, output size, sharpness).
struct ResampleUniforms {
  uint32_t sampler_mode;
  float frame_width;
  float frame_height;
  float sharpness;
};
ResampleUniforms resample_uniforms(uint32_t out_width, uint32_t out_height, uint32_t source_width,
                                   uint32_t source_height);
void release_present_objects();

// ---- GPU memory budget ----------------------------------------------------------------------

// Local video memory budget and usage; always unavailable here (no DXGI), false.
bool query_gpu_memory(uint64_t* budget, uint64_t* usage);

// ---- Names used in log lines ----------------------------------------------------------------

std::string to_string(WGPUStringView view);
std::string_view backend_name(WGPUBackendType type);
std::string_view power_preference_name(WGPUPowerPreference preference);
std::string_view feature_level_name(WGPUFeatureLevel level);
std::string_view adapter_type_name(WGPUAdapterType type);
std::string_view request_adapter_status_name(WGPURequestAdapterStatus status);
std::string_view request_device_status_name(WGPURequestDeviceStatus status);
std::string_view wait_status_name(WGPUWaitStatus status);
std::string_view status_name(WGPUStatus status);
std::string_view texture_format_name(WGPUTextureFormat format);
std::string_view present_mode_name(WGPUPresentMode mode);
std::string_view feature_name(WGPUFeatureName feature);  // standard features only; "" otherwise
std::string_view error_type_name(WGPUErrorType type);
std::string_view error_filter_name(WGPUErrorFilter filter);
std::string_view pop_error_scope_status_name(WGPUPopErrorScopeStatus status);
std::string_view surface_texture_status_name(WGPUSurfaceGetCurrentTextureStatus status);

}  // namespace ruvive::webgpu

namespace ruvive::gfx {

// Device-state decisions of the last device attempt.
extern bool vertex_fetch_from_textures;
extern bool compute_unavailable;
extern bool has_core_features_and_limits;
extern bool has_dual_source_blending;
extern bool has_texture_compression_bc;
extern bool has_texture_compression_astc;
extern bool has_texture_component_swizzle;
extern bool has_17_sampled_textures;
extern bool has_multiview;  // never set: this device layer offers no multiview
// 64 bytes of immediate data were requested; without them the same bytes go through a uniform
// binding.
extern bool has_immediate_data;

}  // namespace ruvive::gfx
