// The GPU profiler on the CPU driver: frames of 130 small clear passes, each asking for timestamp
// writes; the first 127 get them, the rest are not profiled; the timestamps are resolved, read
// back and averaged until a snapshot is published with one zone per label.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "gfx/gpu_profiler.hpp"
#include "tests/fixtures/gpu_device.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::webgpu {
namespace {

TEST(GpuProfilerGpu, TimestampedPassesPublishZones) {
  ASSERT_TRUE(testing::ensure_gpu_device());
  if (!wgpuDeviceHasFeature(gpu_device, WGPUFeatureName_TimestampQuery)) {
    EXPECT_FALSE(gpu_profile_snapshot().supported);
    GTEST_SKIP() << "this device has no timestamp queries";
  }
  gpu_profiler_init();
  ASSERT_TRUE(gpu_profile_snapshot().supported);
  set_gpu_profiling(true);
  const Ref<WGPUTexture> target =
      testing::create_texture(8, 8, WGPUTextureFormat_RGBA8Unorm, WGPUTextureUsage_RenderAttachment);
  const auto view = Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(target, nullptr));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  uint32_t frames = 0;
  while (gpu_profile_snapshot().zones.empty() && std::chrono::steady_clock::now() < deadline) {
    gpu_profiler_begin_frame();
    auto encoder = Ref<WGPUCommandEncoder>::adopt(wgpuDeviceCreateCommandEncoder(gpu_device, nullptr));
    uint32_t profiled = 0;
    for (uint32_t i = 0; i < 130; ++i) {
      const std::string label = i % 2 == 0 ? "Even pass" : "Odd pass";
      WGPURenderPassColorAttachment color{};
      color.view = view;
      color.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
      color.loadOp = WGPULoadOp_Clear;
      color.storeOp = WGPUStoreOp_Store;
      WGPURenderPassDescriptor descriptor{};
      descriptor.colorAttachmentCount = 1;
      descriptor.colorAttachments = &color;
      descriptor.timestampWrites = gpu_profiler_pass_timestamps(label);
      profiled += descriptor.timestampWrites != nullptr ? 1 : 0;
      auto pass = Ref<WGPURenderPassEncoder>::adopt(wgpuCommandEncoderBeginRenderPass(encoder, &descriptor));
      wgpuRenderPassEncoderEnd(pass);
    }
    if (frames == 0) EXPECT_EQ(profiled, kGpuProfilerZones);
    gpu_profiler_resolve(encoder);
    auto commands = Ref<WGPUCommandBuffer>::adopt(wgpuCommandEncoderFinish(encoder, nullptr));
    const WGPUCommandBuffer buffer = commands;
    wgpuQueueSubmit(gpu_queue, 1, &buffer);
    gpu_profiler_collect();
    ++frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const GpuProfileSnapshot s = gpu_profile_snapshot();
  ASSERT_EQ(s.zones.size(), 2u) << "after " << frames << " frames";
  for (const GpuProfileZone& z : s.zones) {
    EXPECT_TRUE(std::string(z.name) == "Even pass" || std::string(z.name) == "Odd pass") << z.name;
    EXPECT_GT(z.msPerFrame, 0.0f);
  }
  EXPECT_NEAR(s.zones[0].occurrencesPerFrame + s.zones[1].occurrencesPerFrame, 127.0f, 0.01f);
  EXPECT_GT(s.frameSpanMs, 0.0f);
  EXPECT_GE(s.frameSpanMs + 1e-3f, s.zones[0].msPerFrame);
  set_gpu_profiling(false);
}

}  // namespace
}  // namespace ruvive::webgpu
