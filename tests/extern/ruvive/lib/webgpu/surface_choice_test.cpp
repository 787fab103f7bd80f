// Surface format and present-mode choices, and the present pass's pure arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "webgpu/gpu/gpu.hpp"

namespace ruvive::webgpu {
namespace {

TEST(SurfaceChoiceTest, FormatIsTheFirstEightBitRgbaOrBgraAsLinear) {
  struct Case {
    std::vector<WGPUTextureFormat> formats;
    WGPUTextureFormat expected;
  };
  const Case cases[] = {
      {{WGPUTextureFormat_BGRA8UnormSrgb, WGPUTextureFormat_RGBA8Unorm}, WGPUTextureFormat_BGRA8Unorm},
      {{WGPUTextureFormat_RGBA16Float, WGPUTextureFormat_BGRA8Unorm}, WGPUTextureFormat_BGRA8Unorm},
      {{WGPUTextureFormat_RGBA8UnormSrgb}, WGPUTextureFormat_RGBA8Unorm},
      {{WGPUTextureFormat_RGB10A2Unorm}, WGPUTextureFormat_RGB10A2Unorm},
      {{}, WGPUTextureFormat_Undefined},
  };
  for (const Case& c : cases) {
    WGPUSurfaceCapabilities capabilities{};
    capabilities.formatCount = c.formats.size();
    capabilities.formats = c.formats.data();
    EXPECT_EQ(choose_surface_format(capabilities), c.expected) << texture_format_name(c.expected);
  }
}

TEST(SurfaceChoiceTest, PresentModeFollowsVsyncAndBackEnd) {
  using M = WGPUPresentMode;
  const M fifo = WGPUPresentMode_Fifo, relaxed = WGPUPresentMode_FifoRelaxed, immediate = WGPUPresentMode_Immediate,
          mailbox = WGPUPresentMode_Mailbox;
  struct Case {
    std::vector<M> modes;
    WGPUBackendType backend;
    bool vsync;
    M expected;
  };
  const Case cases[] = {
      {{fifo, mailbox}, WGPUBackendType_Vulkan, true, fifo},
      {{immediate, mailbox, fifo, relaxed}, WGPUBackendType_Vulkan, true, relaxed},
      {{fifo, mailbox, immediate}, WGPUBackendType_D3D12, false, immediate},
      {{fifo, mailbox, immediate}, WGPUBackendType_Vulkan, false, mailbox},
      {{fifo, mailbox}, WGPUBackendType_Metal, false, fifo},
      {{fifo, immediate}, WGPUBackendType_Metal, false, immediate},
      {{}, WGPUBackendType_Vulkan, false, fifo},
      {{fifo}, WGPUBackendType_D3D11, false, fifo},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_present_mode(c.modes.data(), c.modes.size(), c.backend, c.vsync), c.expected)
        << backend_name(c.backend) << " vsync " << c.vsync;
  }
}

TEST(PresentPassMathTest, FitViewportKeepsTheAspectCentred) {
  struct Case {
    uint32_t tw, th, sw, sh;
    Viewport expected;
  };
  const Case cases[] = {
      {1920, 1080, 640, 480, {240, 0, 1440, 1080, 0, 1}},
      {1280, 720, 640, 528, {203, 0, 873, 720, 0, 1}},  // 640 x 720 / 528 = 872.7
      {640, 960, 640, 480, {0, 240, 640, 480, 0, 1}},
      {800, 600, 640, 480, {0, 0, 800, 600, 0, 1}},
      {0, 600, 640, 480, {0, 0, 0, 0, 0, 0}},
      {800, 600, 640, 0, {0, 0, 0, 0, 0, 0}},
      {3, 1000, 1000, 1, {0, 499, 3, 1, 0, 1}},  // never below one pixel
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_viewport(c.tw, c.th, c.sw, c.sh), c.expected) << c.tw << "x" << c.th << " <- " << c.sw << "x" << c.sh;
  }
}

TEST(PresentPassMathTest, SamplerModeAndSharpnessSetters) {
  set_present_sampler_mode(2);
  EXPECT_EQ(present_sampler_mode(), 0u);
  set_present_sampler_mode(1);
  EXPECT_EQ(present_sampler_mode(), 1u);
  const std::pair<float, float> sharpness[] = {{1.5f, 1.0f},
                                               {-0.5f, 0.0f},
                                               {0.25f, 0.25f},
                                               {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                                               {std::numeric_limits<float>::infinity(), 0.0f}};
  for (const auto& [in, out] : sharpness) {
    set_present_sharpness(in);
    EXPECT_EQ(present_sharpness(), out) << in;
  }
  set_present_sampler_mode(0);
  set_present_sharpness(0.0f);
}

TEST(PresentPassMathTest, SharpeningOnlyWhenUpscaling) {
  set_present_sharpness(0.5f);
  set_present_sampler_mode(1);
  const ResampleUniforms up = resample_uniforms(1440, 1080, 640, 480);
  EXPECT_EQ(up.sampler_mode, 1u);
  EXPECT_EQ(up.frame_width, 1440.0f);
  EXPECT_EQ(up.frame_height, 1080.0f);
  EXPECT_EQ(up.sharpness, 0.5f);
  EXPECT_EQ(resample_uniforms(320, 240, 640, 480).sharpness, 0.0f);   // downscaling
  EXPECT_EQ(resample_uniforms(700, 240, 640, 480).sharpness, 0.5f);   // wider in one direction
  set_present_sharpness(0.0f);
  set_present_sampler_mode(0);
  static_assert(sizeof(ResampleUniforms) == 16);
}

}  // namespace
}  // namespace ruvive::webgpu
