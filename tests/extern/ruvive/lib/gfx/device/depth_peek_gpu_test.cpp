// The depth peek on the CPU driver, through the compute pass and through the render-target
// fallback: EFB depths 1.0 (near), 0.5 and 0.0 (far) arrive as GX Z 0, 8388608 and 0xFFFFFF a
// frame later; a plain request is served by the next pass that may peek.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "gfx/depth_peek.hpp"
#include "gfx/gfx.hpp"
#include "render_worker.hpp"
#include "tests/fixtures/gpu_device.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx {
namespace {

using webgpu::Ref;

constexpr uint32_t kWidth = 640, kHeight = 480;

// Clears a depth texture to one value through a depth-only render pass.
void clear_depth(WGPUTextureView view, float depth) {
  const auto encoder = Ref<WGPUCommandEncoder>::adopt(wgpuDeviceCreateCommandEncoder(webgpu::gpu_device, nullptr));
  WGPURenderPassDepthStencilAttachment attachment{};
  attachment.view = view;
  attachment.depthLoadOp = WGPULoadOp_Clear;
  attachment.depthStoreOp = WGPUStoreOp_Store;
  attachment.depthClearValue = depth;
  WGPURenderPassDescriptor descriptor{};
  descriptor.depthStencilAttachment = &attachment;
  const auto pass = Ref<WGPURenderPassEncoder>::adopt(wgpuCommandEncoderBeginRenderPass(encoder, &descriptor));
  wgpuRenderPassEncoderEnd(pass);
  testing::submit_and_wait(encoder);
}

class DepthPeekGpu : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::ensure_gpu_device());
    if (!has_core_features_and_limits) GTEST_SKIP() << "no core features on this device";
    saved_compute_ = compute_unavailable;
    compute_unavailable = GetParam();
    initialize();
    ASSERT_TRUE(depth_peek::enabled());
    depth_peek::reset();
  }
  void TearDown() override {
    render_worker::wait_idle();
    shutdown();
    compute_unavailable = saved_compute_;
  }
  // Peeks (forced or plain) on the render worker and maps the result; true when it arrived.
  bool peek(WGPUTextureView view, bool forced) {
    render_worker::post([view, forced] {
      const auto encoder =
          Ref<WGPUCommandEncoder>::adopt(wgpuDeviceCreateCommandEncoder(webgpu::gpu_device, nullptr));
      depth_peek::record(encoder, view, kWidth, kHeight, 1, forced);
      testing::submit_and_wait(encoder);
      depth_peek::map_readbacks();
    });
    render_worker::wait_idle();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    uint32_t value = 0;
    while (!depth_peek::read_value(0, 0, &value)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      wgpuInstanceProcessEvents(webgpu::gpu_instance);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  bool saved_compute_ = false;
};

TEST_P(DepthPeekGpu, DepthsArriveAsGxZ) {
  const Ref<WGPUTexture> depth = testing::create_texture(
      kWidth, kHeight, WGPUTextureFormat_Depth32Float, WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding);
  const auto view = Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(depth, nullptr));
  const struct {
    float depth;
    uint32_t z;
  } cases[] = {{1.0f, 0u}, {0.5f, 8388608u}, {0.0f, 0xFFFFFFu}};
  for (const auto& c : cases) {
    depth_peek::reset();
    clear_depth(view, c.depth);
    ASSERT_TRUE(peek(view, true)) << c.depth;
    uint32_t value = 1;
    EXPECT_TRUE(depth_peek::read_value(321, 250, &value));
    EXPECT_EQ(value, c.z) << c.depth;
    uint32_t rect[4] = {};
    EXPECT_TRUE(depth_peek::read_rect(638, 478, 2, 2, rect, 500));
    EXPECT_EQ(rect[3], c.z) << c.depth;
  }

  // A plain request is taken by the next pass; without one nothing is peeked.
  depth_peek::reset();
  uint32_t value = 0;
  render_worker::post([&view] {
    const auto encoder = Ref<WGPUCommandEncoder>::adopt(wgpuDeviceCreateCommandEncoder(webgpu::gpu_device, nullptr));
    depth_peek::record(encoder, view, kWidth, kHeight, 1, false);
    testing::submit_and_wait(encoder);
    depth_peek::map_readbacks();
  });
  render_worker::wait_idle();
  for (int i = 0; i < 50; ++i) wgpuInstanceProcessEvents(webgpu::gpu_instance);
  EXPECT_FALSE(depth_peek::read_value(0, 0, &value));
  depth_peek::request();
  ASSERT_TRUE(peek(view, false));
  EXPECT_FALSE(depth_peek::is_requested());
}

INSTANTIATE_TEST_SUITE_P(ComputeAndFallback, DepthPeekGpu, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Fallback") : std::string("Compute");
                         });

}  // namespace
}  // namespace ruvive::gfx
