// The Dawn Vulkan bridge: arming, cancelling and retiring OpenXR swapchain images, the frame hook
// that composes the eyes into them (with the "OpenXR eye blit" pass), and the post-submit hook
// that hands the images back.
#include "webgpu/vulkan_direct.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "gfx/stereo_panel.hpp"
#include "log.hpp"

namespace ruvive::webgpu {

const char* const kEyeBlitShader = R"(
@group(0) @binding(0) var eye: texture_2d<f32>;

@vertex
fn vs_main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4f {
  let uv = vec2f(f32((i << 1u) & 2u), f32(i & 2u));
  return vec4f(uv * vec2f(2.0, -2.0) + vec2f(-1.0, 1.0), 0.0, 1.0);
}

@fragment
fn fs_raw(@builtin(position) position: vec4f) -> @location(0) vec4f {
  return textureLoad(eye, vec2i(position.xy), 0);
}

fn srgb_decode(c: f32) -> f32 {
  if (c <= 0.04045) {
    return c / 12.92;
  }
  return pow((c + 0.055) / 1.055, 2.4);
}

@fragment
fn fs_srgb(@builtin(position) position: vec4f) -> @location(0) vec4f {
  let c = textureLoad(eye, vec2i(position.xy), 0);
  return vec4f(srgb_decode(c.r), srgb_decode(c.g), srgb_decode(c.b), c.a);
}
)";

namespace {

constexpr LogModule kLog{"ruvive::vulkan_direct"};
constexpr auto kArmWait = std::chrono::milliseconds(20);
constexpr WGPUBackendType kVulkanBackend = static_cast<WGPUBackendType>(6);

struct ExportState {
  std::mutex mutex;
  bool resolved = false;
  bool available = false;
  DawnVulkanExports exports{};
};

ExportState& export_state() {
  static ExportState state;
  return state;
}

void* lookup_loaded(const char* name, void*) { return dlsym(RTLD_DEFAULT, name); }

ExportState& resolved_exports() {
  ExportState& state = export_state();
  const std::lock_guard lock(state.mutex);
  if (!state.resolved) {
    state.exports = detail::resolve_dawn_vulkan_exports(lookup_loaded, nullptr);
    state.available = state.exports.version != nullptr && state.exports.version() == 1;
    state.resolved = true;
  }
  return state;
}

struct CachedImage {
  uint64_t image = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
  Ref<WGPUTexture> texture;
  Ref<WGPUTextureView> view;
};

struct FormatPipeline {
  WGPUTextureFormat format;
  Ref<WGPURenderPipeline> pipeline;
};

struct VulkanDirectBridge {
  std::mutex mutex;
  std::condition_variable armed_cv;
  std::vector<CachedImage> cache;
  VulkanEyeTarget slots[3]{};
  Ref<WGPUTexture> frame_textures[3];
  Ref<WGPUTextureView> frame_views[3];
  Ref<WGPUShaderModule> blit_module;
  Ref<WGPUBindGroupLayout> blit_group_layout;
  Ref<WGPUPipelineLayout> blit_pipeline_layout;
  bool blit_tried = false;
  std::vector<FormatPipeline> pipelines;
  StereoFrameDone done = nullptr;
  void* context = nullptr;
  uintptr_t armed_key = 0;
  uintptr_t cancelled_key = 0;
  uint32_t eye_count = 0;
  uint32_t slot_count = 0;
  uint32_t failures = 0;
  bool has_panel = false;
  bool copy_begun = false;

  void release_frame_images() {
    for (uint32_t i = 0; i < 3; ++i) {
      frame_textures[i] = nullptr;
      frame_views[i] = nullptr;
    }
  }
};

std::mutex g_bridge_mutex;
std::unique_ptr<VulkanDirectBridge> g_bridge;

VulkanDirectBridge* current_bridge() {
  const std::lock_guard lock(g_bridge_mutex);
  return g_bridge.get();
}

bool target_complete(const VulkanEyeTarget& target) {
  return target.image != 0 && target.width != 0 && target.height != 0;
}

int vulkan_family(uint32_t vk_format) {
  switch (vk_format) {
    case 37:
    case 43:
      return 1;
    case 44:
    case 50:
      return 2;
    case 97:
      return 3;
    default:
      return 0;
  }
}

bool create_blit_resources(VulkanDirectBridge& bridge) {
  if (bridge.blit_tried) {
    return bridge.blit_module && bridge.blit_group_layout && bridge.blit_pipeline_layout;
  }
  bridge.blit_tried = true;
  WGPUShaderSourceWGSL source{};
  source.chain.sType = WGPUSType_ShaderSourceWGSL;
  source.code = {kEyeBlitShader, WGPU_STRLEN};
  WGPUShaderModuleDescriptor module{};
  module.nextInChain = &source.chain;
  module.label = {"OpenXR eye blit", WGPU_STRLEN};
  bridge.blit_module = Ref<WGPUShaderModule>::adopt(wgpuDeviceCreateShaderModule(gpu_device, &module));

  WGPUBindGroupLayoutEntry entry{};
  entry.binding = 0;
  entry.visibility = WGPUShaderStage_Fragment;
  entry.texture.sampleType = WGPUTextureSampleType_UnfilterableFloat;
  entry.texture.viewDimension = WGPUTextureViewDimension_2D;
  entry.texture.multisampled = false;
  WGPUBindGroupLayoutDescriptor group_layout{};
  group_layout.label = {"OpenXR eye blit", WGPU_STRLEN};
  group_layout.entryCount = 1;
  group_layout.entries = &entry;
  bridge.blit_group_layout =
      Ref<WGPUBindGroupLayout>::adopt(wgpuDeviceCreateBindGroupLayout(gpu_device, &group_layout));

  if (bridge.blit_group_layout) {
    const WGPUBindGroupLayout layouts[1] = {bridge.blit_group_layout};
    WGPUPipelineLayoutDescriptor pipeline_layout{};
    pipeline_layout.label = {"OpenXR eye blit", WGPU_STRLEN};
    pipeline_layout.bindGroupLayoutCount = 1;
    pipeline_layout.bindGroupLayouts = layouts;
    bridge.blit_pipeline_layout =
        Ref<WGPUPipelineLayout>::adopt(wgpuDeviceCreatePipelineLayout(gpu_device, &pipeline_layout));
  }
  return bridge.blit_module && bridge.blit_group_layout && bridge.blit_pipeline_layout;
}

WGPURenderPipeline blit_pipeline(VulkanDirectBridge& bridge, WGPUTextureFormat format) {
  for (const FormatPipeline& entry : bridge.pipelines) {
    if (entry.format == format) {
      return entry.pipeline;
    }
  }
  const bool srgb = format == WGPUTextureFormat_RGBA8UnormSrgb || format == WGPUTextureFormat_BGRA8UnormSrgb;
  WGPUColorTargetState target{};
  target.format = format;
  target.blend = nullptr;
  target.writeMask = WGPUColorWriteMask_All;
  WGPUFragmentState fragment{};
  fragment.module = bridge.blit_module;
  fragment.entryPoint = {srgb ? "fs_srgb" : "fs_raw", WGPU_STRLEN};
  fragment.targetCount = 1;
  fragment.targets = &target;
  WGPURenderPipelineDescriptor descriptor{};
  descriptor.label = {"OpenXR eye blit", WGPU_STRLEN};
  descriptor.layout = bridge.blit_pipeline_layout;
  descriptor.vertex.module = bridge.blit_module;
  descriptor.vertex.entryPoint = {"vs_main", WGPU_STRLEN};
  descriptor.primitive.topology = WGPUPrimitiveTopology_TriangleList;
  descriptor.multisample.count = 1;
  descriptor.multisample.mask = 0xFFFFFFFFu;
  descriptor.fragment = &fragment;
  bridge.pipelines.push_back(
      {format, Ref<WGPURenderPipeline>::adopt(wgpuDeviceCreateRenderPipeline(gpu_device, &descriptor))});
  return bridge.pipelines.back().pipeline;
}

// Finds or wraps the slot's image; null with the reason set on failure.
const CachedImage* cached_image(VulkanDirectBridge& bridge, const VulkanEyeTarget& slot, const char*& reason) {
  const WGPUTextureFormat format = wgpu_format_of_vulkan(slot.vk_format);
  for (auto it = bridge.cache.begin(); it != bridge.cache.end(); ++it) {
    if (it->image != slot.image) {
      continue;
    }
    if (it->width == slot.width && it->height == slot.height && it->format == format) {
      return &*it;
    }
    bridge.cache.erase(it);
    break;
  }
  WGPUTextureDescriptor descriptor{};
  descriptor.label = {"OpenXR swapchain image", WGPU_STRLEN};
  descriptor.usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_RenderAttachment;
  descriptor.dimension = WGPUTextureDimension_2D;
  descriptor.size = {slot.width, slot.height, 1};
  descriptor.format = format;
  descriptor.mipLevelCount = 1;
  descriptor.sampleCount = 1;
  auto texture = Ref<WGPUTexture>::adopt(detail::dawn_vulkan_exports().wrap(gpu_device, &descriptor, slot.image));
  if (!texture) {
    reason = "Dawn could not wrap a swapchain image";
    return nullptr;
  }
  CachedImage entry;
  entry.image = slot.image;
  entry.width = slot.width;
  entry.height = slot.height;
  entry.format = format;
  entry.view = Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(texture, nullptr));
  entry.texture = std::move(texture);
  bridge.cache.push_back(std::move(entry));
  return &bridge.cache.back();
}

// Draws (or copies) one source into slot i's current image.
void compose_slot(VulkanDirectBridge& bridge, WGPUCommandEncoder encoder, uint32_t i, const gfx::StereoEyeRef& source) {
  const VulkanEyeTarget& slot = bridge.slots[i];
  const uint32_t w = std::min(source.extent.width, slot.width);
  const uint32_t h = std::min(source.extent.height, slot.height);
  const WGPUTextureFormat format = wgpu_format_of_vulkan(slot.vk_format);
  const WGPUTextureView source_view = source.view != nullptr ? *source.view : nullptr;
  WGPURenderPipeline pipeline = nullptr;
  if (source_view != nullptr && create_blit_resources(bridge)) {
    pipeline = blit_pipeline(bridge, format);
  }
  if (pipeline != nullptr) {
    WGPUBindGroupEntry entry{};
    entry.binding = 0;
    entry.textureView = source_view;
    WGPUBindGroupDescriptor group{};
    group.label = {"OpenXR eye blit", WGPU_STRLEN};
    group.layout = bridge.blit_group_layout;
    group.entryCount = 1;
    group.entries = &entry;
    const auto bind_group = Ref<WGPUBindGroup>::adopt(wgpuDeviceCreateBindGroup(gpu_device, &group));
    WGPURenderPassColorAttachment color{};
    color.view = bridge.frame_views[i];
    color.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    color.loadOp = WGPULoadOp_Clear;
    color.storeOp = WGPUStoreOp_Store;
    color.clearValue = {0.0, 0.0, 0.0, 0.0};
    WGPURenderPassDescriptor pass_descriptor{};
    pass_descriptor.label = {"OpenXR eye blit", WGPU_STRLEN};
    pass_descriptor.colorAttachmentCount = 1;
    pass_descriptor.colorAttachments = &color;
    const auto pass =
        Ref<WGPURenderPassEncoder>::adopt(wgpuCommandEncoderBeginRenderPass(encoder, &pass_descriptor));
    wgpuRenderPassEncoderSetViewport(pass, 0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h), 0.0f, 1.0f);
    wgpuRenderPassEncoderSetScissorRect(pass, 0, 0, w, h);
    wgpuRenderPassEncoderSetPipeline(pass, pipeline);
    wgpuRenderPassEncoderSetBindGroup(pass, 0, bind_group, 0, nullptr);
    wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
    wgpuRenderPassEncoderEnd(pass);
    return;
  }
  WGPUTexelCopyTextureInfo from{};
  from.texture = *source.texture;
  from.mipLevel = 0;
  from.origin = {0, 0, source.layer};
  from.aspect = WGPUTextureAspect_All;
  WGPUTexelCopyTextureInfo to{};
  to.texture = bridge.frame_textures[i];
  to.mipLevel = 0;
  to.origin = {0, 0, 0};
  to.aspect = WGPUTextureAspect_All;
  const WGPUExtent3D size{w, h, 1};
  wgpuCommandEncoderCopyTextureToTexture(encoder, &from, &to, &size);
}

void destroy_bridge(std::unique_ptr<VulkanDirectBridge> bridge) {
  if (!bridge) {
    return;
  }
  {
    const std::lock_guard lock(bridge->mutex);
    bridge->copy_begun = false;
    bridge->armed_key = 0;
    bridge->cancelled_key = 0;
    bridge->release_frame_images();
    bridge->cache.clear();
  }
  bridge.reset();
}

}  // namespace

namespace detail {

DawnVulkanExports resolve_dawn_vulkan_exports(void* (*lookup)(const char* name, void* user), void* user) {
  void* found[8];
  for (int i = 0; i < 8; ++i) {
    found[i] = lookup(kDawnVulkanExportNames[i], user);
    if (found[i] == nullptr) {
      return DawnVulkanExports{};
    }
  }
  DawnVulkanExports exports{};
  exports.version = reinterpret_cast<decltype(exports.version)>(found[0]);
  exports.configure = reinterpret_cast<decltype(exports.configure)>(found[1]);
  exports.get_handles = reinterpret_cast<decltype(exports.get_handles)>(found[2]);
  exports.wrap = reinterpret_cast<decltype(exports.wrap)>(found[3]);
  exports.release = reinterpret_cast<decltype(exports.release)>(found[4]);
  exports.lock = reinterpret_cast<decltype(exports.lock)>(found[5]);
  exports.unlock = reinterpret_cast<decltype(exports.unlock)>(found[6]);
  exports.drain = reinterpret_cast<decltype(exports.drain)>(found[7]);
  return exports;
}

void set_dawn_vulkan_exports(const DawnVulkanExports* exports) {
  ExportState& state = export_state();
  const std::lock_guard lock(state.mutex);
  if (exports == nullptr) {
    state.resolved = false;
    state.available = false;
    state.exports = DawnVulkanExports{};
    return;
  }
  const bool complete = exports->version && exports->configure && exports->get_handles && exports->wrap &&
                        exports->release && exports->lock && exports->unlock && exports->drain;
  state.exports = complete ? *exports : DawnVulkanExports{};
  state.available = complete && state.exports.version() == 1;
  state.resolved = true;
}

const DawnVulkanExports& dawn_vulkan_exports() { return resolved_exports().exports; }

VulkanBridgeView vulkan_bridge_view() {
  VulkanBridgeView view{};
  VulkanDirectBridge* bridge = current_bridge();
  if (bridge == nullptr) {
    return view;
  }
  const std::lock_guard lock(bridge->mutex);
  view.exists = true;
  view.armed_key = bridge->armed_key;
  view.cancelled_key = bridge->cancelled_key;
  view.eye_count = bridge->eye_count;
  view.slot_count = bridge->slot_count;
  view.has_panel = bridge->has_panel;
  view.copy_begun = bridge->copy_begun;
  view.failures = bridge->failures;
  view.cached_images = static_cast<uint32_t>(bridge->cache.size());
  view.pipelines = static_cast<uint32_t>(bridge->pipelines.size());
  std::copy(bridge->slots, bridge->slots + 3, view.slots);
  return view;
}

}  // namespace detail

uint32_t vulkan_format_of(WGPUTextureFormat format) {
  switch (format) {
    case WGPUTextureFormat_RGBA8Unorm:
      return 37;
    case WGPUTextureFormat_RGBA8UnormSrgb:
      return 43;
    case WGPUTextureFormat_BGRA8Unorm:
      return 44;
    case WGPUTextureFormat_BGRA8UnormSrgb:
      return 50;
    case WGPUTextureFormat_RGBA16Float:
      return 97;
    default:
      return 0;
  }
}

WGPUTextureFormat wgpu_format_of_vulkan(uint32_t vk_format) {
  switch (vk_format) {
    case 37:
      return WGPUTextureFormat_RGBA8Unorm;
    case 43:
      return WGPUTextureFormat_RGBA8UnormSrgb;
    case 44:
      return WGPUTextureFormat_BGRA8Unorm;
    case 50:
      return WGPUTextureFormat_BGRA8UnormSrgb;
    case 97:
      return WGPUTextureFormat_RGBA16Float;
    default:
      return WGPUTextureFormat_Undefined;
  }
}

bool vulkan_formats_compatible(uint32_t a, uint32_t b) {
  const int family = vulkan_family(a);
  return family != 0 && family == vulkan_family(b);
}

bool vulkan_direct_available() { return resolved_exports().available; }

bool vulkan_direct_configure(const DawnVulkanHooks* hooks) {
  if (!vulkan_direct_available()) {
    return false;
  }
  return detail::dawn_vulkan_exports().configure(hooks) != 0;
}

bool vulkan_direct_handles(DawnVulkanHandles* handles, uint32_t* vk_format) {
  if (handles != nullptr) {
    *handles = DawnVulkanHandles{};
  }
  const uint32_t format = vulkan_format_of(render_config.format);
  if (vk_format != nullptr) {
    *vk_format = format;
  }
  if (handles == nullptr || !vulkan_direct_available() || !gpu_device || gpu_backend_type != kVulkanBackend ||
      format == 0) {
    return false;
  }
  return detail::dawn_vulkan_exports().get_handles(gpu_device, handles) != 0;
}

bool vulkan_direct_enable(StereoFrameDone done, void* context) {
  if (done == nullptr || !vulkan_direct_available() || !gpu_device) {
    return false;
  }
  VulkanDirectBridge* raw = nullptr;
  {
    const std::lock_guard lock(g_bridge_mutex);
    if (g_bridge) {
      return false;
    }
    g_bridge = std::make_unique<VulkanDirectBridge>();
    g_bridge->done = done;
    g_bridge->context = context;
    raw = g_bridge.get();
  }
  gfx::set_xr_eye_hooks(vulkan_direct_compose, vulkan_direct_release, raw);
  return true;
}

bool vulkan_direct_arm(uintptr_t key, const VulkanEyeTarget* eyes, uint32_t eye_count, const VulkanEyeTarget* panel) {
  VulkanDirectBridge* bridge = current_bridge();
  if (bridge == nullptr || (eye_count != 1 && eye_count != 2) || eyes == nullptr || key == 0) {
    return false;
  }
  for (uint32_t i = 0; i < eye_count; ++i) {
    if (!target_complete(eyes[i])) {
      return false;
    }
  }
  if (panel != nullptr && !target_complete(*panel)) {
    return false;
  }
  std::unique_lock lock(bridge->mutex);
  if (bridge->armed_key != 0) {
    return false;
  }
  for (uint32_t i = 0; i < 3; ++i) {
    bridge->slots[i] = VulkanEyeTarget{};
  }
  std::copy(eyes, eyes + eye_count, bridge->slots);
  if (panel != nullptr) {
    bridge->slots[eye_count] = *panel;
  }
  bridge->has_panel = panel != nullptr;
  bridge->eye_count = eye_count;
  bridge->slot_count = eye_count + (panel != nullptr ? 1 : 0);
  bridge->copy_begun = false;
  bridge->armed_key = key;
  bridge->armed_cv.notify_all();
  return true;
}

bool vulkan_direct_cancel(uintptr_t key) {
  VulkanDirectBridge* bridge = current_bridge();
  if (bridge == nullptr) {
    return false;
  }
  std::unique_lock lock(bridge->mutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    return false;
  }
  if (!bridge->copy_begun && key != 0 && key == bridge->armed_key) {
    bridge->armed_key = 0;
    bridge->cancelled_key = key;
    return true;
  }
  return false;
}

bool vulkan_direct_retire(const uint64_t* images, uint32_t count) {
  VulkanDirectBridge* bridge = current_bridge();
  if (bridge == nullptr) {
    return true;
  }
  if (images == nullptr) {
    return false;
  }
  {
    const std::lock_guard lock(bridge->mutex);
    if (bridge->armed_key != 0 || !gpu_device) {
      return false;
    }
  }
  if (detail::dawn_vulkan_exports().drain(gpu_device) == 0) {
    return false;
  }
  const std::lock_guard lock(bridge->mutex);
  std::erase_if(bridge->cache, [&](const CachedImage& entry) {
    return std::find(images, images + count, entry.image) != images + count;
  });
  bridge->release_frame_images();
  return true;
}

bool vulkan_direct_shutdown() {
  std::unique_ptr<VulkanDirectBridge> bridge;
  {
    const std::lock_guard lock(g_bridge_mutex);
    if (!g_bridge) {
      return true;
    }
  }
  gfx::set_xr_eye_hooks(nullptr, nullptr, nullptr);
  if (gpu_device && detail::dawn_vulkan_exports().drain(gpu_device) == 0) {
    const std::lock_guard lock(g_bridge_mutex);
    // The queue may still use the bridge's objects: they stay alive for the rest of the run.
    (void)g_bridge.release();
    return false;
  }
  {
    const std::lock_guard lock(g_bridge_mutex);
    bridge = std::move(g_bridge);
  }
  destroy_bridge(std::move(bridge));
  return true;
}

void* vulkan_direct_lock_queue() {
  if (!vulkan_direct_available() || !gpu_device) {
    return nullptr;
  }
  return detail::dawn_vulkan_exports().lock(gpu_device);
}

void vulkan_direct_unlock_queue(void* token) {
  if (token != nullptr && vulkan_direct_available()) {
    detail::dawn_vulkan_exports().unlock(token);
  }
}

bool vulkan_direct_compose(WGPUCommandEncoder* frame_encoder, gfx::StereoFrameHandoff* handoff, void* context) {
  const WGPUCommandEncoder encoder = frame_encoder != nullptr ? *frame_encoder : nullptr;
  auto* bridge = static_cast<VulkanDirectBridge*>(context);
  if (bridge == nullptr || handoff == nullptr) {
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + kArmWait;
  std::unique_lock lock(bridge->mutex);
  if (bridge->armed_key == 0) {
    if (handoff->packet_id == bridge->cancelled_key) {
      return false;
    }
    bridge->armed_cv.wait_until(lock, deadline, [&] { return bridge->armed_key != 0; });
    if (bridge->armed_key == 0) {
      return false;
    }
  }
  if (bridge->copy_begun || bridge->armed_key != handoff->packet_id) {
    return false;
  }

  const char* reason = nullptr;
  gfx::StereoEyeRef sources[3];
  for (uint32_t i = 0; i < bridge->eye_count; ++i) {
    sources[i] = handoff->eyes[i];
  }
  if (bridge->has_panel) {
    const VulkanEyeTarget& panel = bridge->slots[bridge->eye_count];
    if (!gfx::panel_layer_for_frame(encoder, panel.width, panel.height, sources[bridge->eye_count])) {
      reason = "the settings panel's layer image is unavailable";
    }
  }
  for (uint32_t i = 0; reason == nullptr && i < bridge->slot_count; ++i) {
    const gfx::StereoEyeRef& source = sources[i];
    if (source.texture == nullptr || *source.texture == nullptr) {
      reason = "an eye image is missing";
      break;
    }
    if (!vulkan_formats_compatible(vulkan_format_of(source.format), bridge->slots[i].vk_format)) {
      reason = "an eye's format cannot be copied into its swapchain image";
      break;
    }
    const CachedImage* entry = cached_image(*bridge, bridge->slots[i], reason);
    if (entry == nullptr) {
      break;
    }
    bridge->frame_textures[i] = entry->texture;
    bridge->frame_views[i] = entry->view;
  }
  if (reason != nullptr) {
    const uint32_t before = bridge->failures++;
    if (before % gfx::kThrottleEvery == 0) {
      kLog.warn("Direct stereo frame {} not copied: {} ({} so far)", handoff->packet_id, reason, before + 1);
    }
    return false;
  }
  for (uint32_t i = 0; i < bridge->slot_count; ++i) {
    compose_slot(*bridge, encoder, i, sources[i]);
  }
  bridge->copy_begun = true;
  return true;
}

void vulkan_direct_release(const gfx::StereoHandoverResult* result, void* context) {
  auto* bridge = static_cast<VulkanDirectBridge*>(context);
  if (bridge == nullptr || result == nullptr) {
    return;
  }
  const std::lock_guard lock(bridge->mutex);
  if (bridge->armed_key == 0 || !bridge->copy_begun || bridge->armed_key != result->handoff.packet_id) {
    return;
  }
  WGPUTexture textures[3] = {};
  for (uint32_t i = 0; i < bridge->slot_count; ++i) {
    textures[i] = bridge->frame_textures[i];
  }
  const bool ok = detail::dawn_vulkan_exports().release(gpu_device, textures, bridge->slot_count) != 0;
  const uintptr_t key = bridge->armed_key;
  bridge->armed_key = 0;
  bridge->copy_begun = false;
  bridge->release_frame_images();
  bridge->done(key, ok ? 1 : 0, bridge->context);
}

// A bridge still present at process exit goes with the holder (without a drain).

}  // namespace ruvive::webgpu
