// Environment of the GPU tests: Mesa's CPU Vulkan driver, a runtime folder, no surfaces, and
// Dawn's validation and robustness kept on so a bad shader is reported instead of crashing.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "kit_config.hpp"
#include "render_worker.hpp"
#include "tests/extern/ruvive/lib/webgpu/gpu_test_support.hpp"

namespace ruvive::testing {
namespace {

class GpuEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.json", 0);
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
      runtime_dir_ = std::filesystem::temp_directory_path() / ("kit_gpu_runtime_" + std::to_string(getpid()));
      std::filesystem::create_directories(runtime_dir_);
      std::filesystem::permissions(runtime_dir_, std::filesystem::perms::owner_all);
      setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
    }
    setenv("ZK2_DAWN_DISABLE", "skip_validation,disable_robustness", 0);
    setenv("RUVIVE_HEADLESS", "1", 1);
    reset_headless_for_testing();
    RuviveConfig config;
    config.userFolder = "";
    config.cacheFolder = "";
    set_kit_config(config);
  }
  void TearDown() override {
    gfx::render_worker::stop();
    webgpu::shutdown();
    if (!runtime_dir_.empty()) {
      std::filesystem::remove_all(runtime_dir_);
    }
  }

 private:
  std::filesystem::path runtime_dir_;
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new GpuEnvironment);

}  // namespace

bool ensure_gpu_device() {
  if (webgpu::has_device() && webgpu::gpu_backend_type == WGPUBackendType_Vulkan && webgpu::device_ready) {
    return true;
  }
  webgpu::shutdown();
  const bool ok = webgpu::initialize(RuviveBackend_Vulkan, true);
  EXPECT_TRUE(ok) << "no Vulkan device on the CPU driver";
  return ok;
}

webgpu::Ref<WGPUTexture> create_texture(uint32_t width, uint32_t height, WGPUTextureFormat format,
                                        WGPUTextureUsage usage) {
  WGPUTextureDescriptor descriptor{};
  descriptor.usage = usage;
  descriptor.dimension = WGPUTextureDimension_2D;
  descriptor.size = {width, height, 1};
  descriptor.format = format;
  descriptor.mipLevelCount = 1;
  descriptor.sampleCount = 1;
  return webgpu::Ref<WGPUTexture>::adopt(wgpuDeviceCreateTexture(webgpu::gpu_device, &descriptor));
}

void submit_and_wait(WGPUCommandEncoder encoder) {
  const auto commands = webgpu::Ref<WGPUCommandBuffer>::adopt(wgpuCommandEncoderFinish(encoder, nullptr));
  const WGPUCommandBuffer buffer = commands;
  wgpuQueueSubmit(webgpu::gpu_queue, 1, &buffer);
}

std::vector<uint8_t> read_texture(WGPUTexture texture, uint32_t width, uint32_t height) {
  const uint32_t row = (width * 4 + 255) / 256 * 256;
  WGPUBufferDescriptor buffer_descriptor{};
  buffer_descriptor.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
  buffer_descriptor.size = uint64_t{row} * height;
  const auto buffer = webgpu::Ref<WGPUBuffer>::adopt(wgpuDeviceCreateBuffer(webgpu::gpu_device, &buffer_descriptor));
  const auto encoder =
      webgpu::Ref<WGPUCommandEncoder>::adopt(wgpuDeviceCreateCommandEncoder(webgpu::gpu_device, nullptr));
  WGPUTexelCopyTextureInfo source{};
  source.texture = texture;
  source.aspect = WGPUTextureAspect_All;
  WGPUTexelCopyBufferInfo destination{};
  destination.buffer = buffer;
  destination.layout.bytesPerRow = row;
  destination.layout.rowsPerImage = height;
  const WGPUExtent3D size{width, height, 1};
  wgpuCommandEncoderCopyTextureToBuffer(encoder, &source, &destination, &size);
  submit_and_wait(encoder);

  struct MapState {
    bool done = false;
    WGPUMapAsyncStatus status = WGPUMapAsyncStatus_Error;
  } state;
  WGPUBufferMapCallbackInfo callback{};
  callback.mode = WGPUCallbackMode_WaitAnyOnly;
  callback.callback = [](WGPUMapAsyncStatus status, WGPUStringView, void* userdata, void*) {
    auto* s = static_cast<MapState*>(userdata);
    s->done = true;
    s->status = status;
  };
  callback.userdata1 = &state;
  WGPUFutureWaitInfo wait{wgpuBufferMapAsync(buffer, WGPUMapMode_Read, 0, row * height, callback), 0};
  const WGPUWaitStatus wait_status = wgpuInstanceWaitAny(webgpu::gpu_instance, 1, &wait, webgpu::kWaitTimeoutNs);
  EXPECT_EQ(wait_status, WGPUWaitStatus_Success);
  EXPECT_TRUE(state.done);
  EXPECT_EQ(state.status, WGPUMapAsyncStatus_Success);
  std::vector<uint8_t> texels(size_t{width} * height * 4);
  if (state.status == WGPUMapAsyncStatus_Success) {
    const auto* mapped = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(buffer, 0, row * height));
    for (uint32_t y = 0; y < height; ++y) {
      std::copy_n(mapped + size_t{y} * row, width * 4, texels.begin() + size_t{y} * width * 4);
    }
    wgpuBufferUnmap(buffer);
  }
  return texels;
}

std::array<uint8_t, 4> rgba_at(const std::vector<uint8_t>& texels, uint32_t width, uint32_t x, uint32_t y,
                               WGPUTextureFormat format) {
  const uint8_t* p = texels.data() + (size_t{y} * width + x) * 4;
  if (format == WGPUTextureFormat_BGRA8Unorm) {
    return {p[2], p[1], p[0], p[3]};
  }
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace ruvive::testing
