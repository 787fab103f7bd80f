// This platform has no Direct3D 12: the WebGPU device never runs on a D3D12 back end, so there is
// no device and queue to share and the interop bridge stays unavailable. Every other operation
// fails plainly should it ever be reached.
#include "webgpu/d3d12_interop.hpp"

namespace ruvive::webgpu {
namespace {

class UnavailableD3D12Platform final : public D3D12InteropPlatform {
 public:
  bool device_and_queue(void** device, void** queue) override {
    *device = nullptr;
    *queue = nullptr;
    return false;
  }
  bool has_feature(WGPUFeatureName) override { return false; }
  void add_ref(void*) override {}
  void release(void*) override {}
  void* create_fence(void*) override { return nullptr; }
  void* import_fence(void*, void*, const char*) override { return nullptr; }
  uint64_t fence_completed_value(void*) override { return 0; }
  bool signal_fence(void*, void*, uint64_t) override { return false; }
  D3D12WaitResult wait_fence(void*, uint64_t, uint32_t) override { return D3D12WaitResult::kNoEvent; }
  bool describe(void*, D3D12ResourceDesc*) override { return false; }
  void* create_intermediate(void*, uint32_t, uint32_t, uint32_t) override { return nullptr; }
  void* import_texture_memory(void*, const char*) override { return nullptr; }
  bool texture_memory_properties(void*, uint32_t*, uint32_t*, WGPUTextureFormat*, WGPUTextureUsage*) override {
    return false;
  }
  WGPUTexture create_texture(void*, const WGPUTextureDescriptor&) override { return nullptr; }
  bool begin_access(void*, WGPUTexture, bool, void*, uint64_t) override { return false; }
  bool end_access(void*, WGPUTexture, bool*) override { return false; }
  void* create_copy_list(void*) override { return nullptr; }
  void record_copy(void*, void*, void*, uint32_t, uint32_t) override {}
  bool close_copy_list(void*) override { return false; }
  void execute_copy_list(void*, void*) override {}
};

}  // namespace

D3D12InteropPlatform& native_d3d12_interop_platform() {
  static UnavailableD3D12Platform platform;
  return platform;
}

}  // namespace ruvive::webgpu
