// Direct presentation on the Vulkan back end: the eyes are drawn straight into the OpenXR
// swapchain images inside the frame's command encoder. The functions this needs come from a
// changed build of the WebGPU library; without them the bridge reports itself unavailable.
#pragma once

#include <cstdint>

#include "gfx/stereo.hpp"

namespace ruvive::webgpu {

// The OpenXR hooks through which the library creates its Vulkan instance and device.
struct DawnVulkanHooks {
  void* context;
  void* get_requirements;
  void* create_instance;
  void* create_device;
};

struct DawnVulkanHandles {
  void* instance;
  void* physical_device;
  void* device;
  uint32_t queue_family_index;
  uint32_t queue_index;
};

// The eight exports, resolved once; either all are present or all are null.
struct DawnVulkanExports {
  uint32_t (*version)();
  int32_t (*configure)(const DawnVulkanHooks* hooks);
  int32_t (*get_handles)(WGPUDevice device, DawnVulkanHandles* handles);
  WGPUTexture (*wrap)(WGPUDevice device, const WGPUTextureDescriptor* descriptor, uint64_t vk_image);
  int32_t (*release)(WGPUDevice device, const WGPUTexture* textures, uint32_t count);
  void* (*lock)(WGPUDevice device);
  void (*unlock)(void* token);
  int32_t (*drain)(WGPUDevice device);
};

inline constexpr const char* kDawnVulkanExportNames[8] = {
    "RuviveDawnVulkanVersion", "RuviveDawnVulkanConfigure", "RuviveDawnVulkanGetHandles", "RuviveDawnVulkanWrap",
    "RuviveDawnVulkanRelease", "RuviveDawnVulkanLock",      "RuviveDawnVulkanUnlock",     "RuviveDawnVulkanDrain"};

// One OpenXR swapchain image armed for a frame.
struct VulkanEyeTarget {
  uint64_t image;  // VkImage
  uint32_t width;
  uint32_t height;
  uint32_t vk_format;
};

// The VR runtime's completion callback: (frame key, success, context).
using StereoFrameDone = void (*)(uintptr_t key, uint32_t success, void* context);

bool vulkan_direct_available();
bool vulkan_direct_configure(const DawnVulkanHooks* hooks);
bool vulkan_direct_handles(DawnVulkanHandles* handles, uint32_t* vk_format);
bool vulkan_direct_enable(StereoFrameDone done, void* context);
bool vulkan_direct_arm(uintptr_t key, const VulkanEyeTarget* eyes, uint32_t eye_count, const VulkanEyeTarget* panel);
bool vulkan_direct_cancel(uintptr_t key);
bool vulkan_direct_retire(const uint64_t* images, uint32_t count);
bool vulkan_direct_shutdown();
void* vulkan_direct_lock_queue();
void vulkan_direct_unlock_queue(void* token);

// The eye hooks (installed by vulkan_direct_enable).
bool vulkan_direct_compose(WGPUCommandEncoder* frame_encoder, gfx::StereoFrameHandoff* handoff, void* bridge);
void vulkan_direct_release(const gfx::StereoHandoverResult* result, void* bridge);

// VkFormat of a WebGPU format (0 for none) and back (undefined for none).
uint32_t vulkan_format_of(WGPUTextureFormat format);
WGPUTextureFormat wgpu_format_of_vulkan(uint32_t vk_format);
// Both VkFormats belong to one copy family: {37, 43}, {44, 50} or {97}.
bool vulkan_formats_compatible(uint32_t a, uint32_t b);

// The WGSL of the eye blit ("vs_main", "fs_raw", "fs_srgb").
extern const char* const kEyeBlitShader;

namespace detail {
// Replaces the resolved exports (null: resolve again from the loaded library on next use).
void set_dawn_vulkan_exports(const DawnVulkanExports* exports);
const DawnVulkanExports& dawn_vulkan_exports();
// Resolves from a lookup function; all eight or none.
DawnVulkanExports resolve_dawn_vulkan_exports(void* (*lookup)(const char* name, void* user), void* user);

// What the bridge holds, for checks.
struct VulkanBridgeView {
  bool exists;
  uintptr_t armed_key;
  uintptr_t cancelled_key;
  uint32_t eye_count;
  uint32_t slot_count;
  bool has_panel;
  bool copy_begun;
  uint32_t failures;
  uint32_t cached_images;
  uint32_t pipelines;
  VulkanEyeTarget slots[3];
};
VulkanBridgeView vulkan_bridge_view();
}  // namespace detail

}  // namespace ruvive::webgpu
