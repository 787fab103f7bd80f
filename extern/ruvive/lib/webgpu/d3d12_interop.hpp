// The D3D12 stereo interop bridge: the eyes are copied in the frame's own command encoder into
// intermediate textures shared with the WebGPU device, and after the submit a small D3D12 copy
// list on the same queue moves them into the OpenXR swapchain images.
//
// Everything the bridge needs of Direct3D 12 and of the WebGPU library's shared-texture interface
// goes through D3D12InteropPlatform. This platform has no Direct3D 12: its platform reports no
// device, so d3d12_stereo_enable answers false.
#pragma once

#include <cstdint>

#include "gfx/stereo.hpp"
#include "webgpu/vulkan_direct.hpp"

namespace ruvive::webgpu {

// One OpenXR swapchain image armed for a frame.
struct D3D12EyeTarget {
  void* resource;  // ID3D12Resource
  uint32_t width;
  uint32_t height;
  uint32_t dxgi_format;
};

inline constexpr uint32_t kDxgiFormatNone = 0;
inline constexpr uint32_t kD3D12Texture2D = 3;  // D3D12_RESOURCE_DIMENSION_TEXTURE2D
inline constexpr WGPUFeatureName kFeatureSharedTextureMemoryD3D12Resource = static_cast<WGPUFeatureName>(0x50039);
inline constexpr WGPUFeatureName kFeatureSharedFenceDxgiSharedHandle = static_cast<WGPUFeatureName>(0x50029);

struct D3D12ResourceDesc {
  uint32_t dimension = 0;
  uint64_t width = 0;
  uint32_t height = 0;
  uint16_t array_size = 0;
  uint16_t mip_levels = 0;
  uint32_t format = 0;
  uint32_t sample_count = 0;
};

// Outcome of a wait for the queue.
enum class D3D12WaitResult { kSignalled, kNoEvent, kTimedOut };

// What the bridge uses of Direct3D 12 and of the WebGPU library's shared textures and fences.
// Objects are opaque counted references: add_ref and release apply to any of them.
class D3D12InteropPlatform {
 public:
  virtual ~D3D12InteropPlatform() = default;
  // The D3D12 device and queue behind the WebGPU device (new references). False without one.
  virtual bool device_and_queue(void** device, void** queue) = 0;
  virtual bool has_feature(WGPUFeatureName feature) = 0;
  virtual void add_ref(void* object) = 0;
  virtual void release(void* object) = 0;
  // A shared fence with the initial value 0, or null.
  virtual void* create_fence(void* device) = 0;
  // The fence imported into the WebGPU device through an NT handle, or null.
  virtual void* import_fence(void* device, void* fence, const char* label) = 0;
  virtual uint64_t fence_completed_value(void* fence) = 0;
  virtual bool signal_fence(void* queue, void* fence, uint64_t value) = 0;
  virtual D3D12WaitResult wait_fence(void* fence, uint64_t value, uint32_t timeout_ms) = 0;
  virtual bool describe(void* resource, D3D12ResourceDesc* desc) = 0;
  // A committed 2D texture on the default heap, simultaneous access, common state; or null.
  virtual void* create_intermediate(void* device, uint32_t width, uint32_t height, uint32_t dxgi_format) = 0;
  // Shared texture memory over a resource, or null.
  virtual void* import_texture_memory(void* resource, const char* label) = 0;
  virtual bool texture_memory_properties(void* memory, uint32_t* width, uint32_t* height,
                                         WGPUTextureFormat* format, WGPUTextureUsage* usage) = 0;
  virtual WGPUTexture create_texture(void* memory, const WGPUTextureDescriptor& descriptor) = 0;
  virtual bool begin_access(void* memory, WGPUTexture texture, bool initialized, void* shared_fence,
                            uint64_t wait_value) = 0;
  virtual bool end_access(void* memory, WGPUTexture texture, bool* initialized) = 0;
  // A direct command allocator with its list, or null.
  virtual void* create_copy_list(void* device) = 0;
  // Barriers to copy states, the copy of (0,0,0)-(width,height,1), barriers back.
  virtual void record_copy(void* list, void* intermediate, void* target, uint32_t width, uint32_t height) = 0;
  virtual bool close_copy_list(void* list) = 0;
  virtual void execute_copy_list(void* queue, void* list) = 0;
};

// The platform's own implementation.
D3D12InteropPlatform& native_d3d12_interop_platform();

bool d3d12_stereo_enable(StereoFrameDone done, void* context);
bool d3d12_stereo_arm(uintptr_t key, const D3D12EyeTarget* eyes, uint32_t eye_count, const D3D12EyeTarget* panel);
bool d3d12_stereo_cancel(uintptr_t key);
bool d3d12_stereo_retire(void* const* resources, uint32_t count);
bool d3d12_stereo_shutdown();

// The eye hooks (installed by d3d12_stereo_enable).
bool d3d12_stereo_copy_in(WGPUCommandEncoder* frame_encoder, gfx::StereoFrameHandoff* handoff, void* bridge);
void d3d12_stereo_copy_out(const gfx::StereoHandoverResult* result, void* bridge);

// True only for two members of one family: {27, 28, 29}, {87, 90, 91}, {9, 10}.
bool dxgi_formats_compatible(uint32_t a, uint32_t b);
// The DXGI format the eyes of a WebGPU format are shared in (0 for none).
uint32_t dxgi_format_of(WGPUTextureFormat format);

namespace detail {
// Replaces the platform (null: the native one).
void set_d3d12_interop_platform(D3D12InteropPlatform* platform);

struct D3D12BridgeView {
  bool exists;
  bool armed;
  bool copy_begun;
  bool never_submitted;
  bool has_shared_fence;
  uintptr_t armed_key;
  uint32_t eye_count;
  uint32_t slot_count;
  uint32_t slots[3];
  uint32_t in_flight;
  uint64_t last_signalled;
  WGPUTexture slot_textures[3];
};
D3D12BridgeView d3d12_bridge_view();
}  // namespace detail

}  // namespace ruvive::webgpu
