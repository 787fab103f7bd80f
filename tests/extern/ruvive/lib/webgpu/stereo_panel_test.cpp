// The settings panel layer on a real device: the host pixels uploaded in the swapchain's format,
// the transparent image otherwise.
#include "gfx/stereo_panel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"
#include "tests/fixtures/gpu_device.hpp"

namespace ruvive::gfx {
namespace {

using ruvive::testing::LogCapture;
using ruvive::testing::read_texture;
using ruvive::testing::submit_and_wait;
using Bytes = std::array<uint8_t, 4>;

std::vector<uint8_t> panel_pixels(uint32_t width, uint32_t height) {
  std::vector<uint8_t> pixels(size_t{width} * height * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 10;
    pixels[i + 1] = 20;
    pixels[i + 2] = 200;
    pixels[i + 3] = static_cast<uint8_t>(i / 4);
  }
  return pixels;
}

class StereoPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ruvive::testing::ensure_gpu_device());
    surface_format_ = webgpu::render_config.format;
    release_panel_images();
    set_panel_image(nullptr, 0, 0);
  }
  void TearDown() override {
    webgpu::render_config.format = surface_format_;
    release_panel_images();
    set_panel_image(nullptr, 0, 0);
  }

  // Runs the panel layer for one frame; the first texel's bytes, or nothing when no image is given.
  bool frame(uint32_t width, uint32_t height, StereoEyeRef& result) {
    const auto encoder =
        webgpu::Ref<WGPUCommandEncoder>::adopt(wgpuDeviceCreateCommandEncoder(webgpu::gpu_device, nullptr));
    const bool given = panel_layer_for_frame(encoder, width, height, result);
    submit_and_wait(encoder);
    return given;
  }
  static std::vector<uint8_t> texels(const StereoEyeRef& result) {
    return read_texture(*result.texture, result.extent.width, result.extent.height);
  }
  static Bytes first(const std::vector<uint8_t>& texels, size_t pixel = 0) {
    return {texels[pixel * 4], texels[pixel * 4 + 1], texels[pixel * 4 + 2], texels[pixel * 4 + 3]};
  }

  WGPUTextureFormat surface_format_ = WGPUTextureFormat_Undefined;
};

TEST_F(StereoPanelTest, HostPixelsAreUploadedAndReusedUntilTheNextHandOver) {
  webgpu::render_config.format = WGPUTextureFormat_RGBA8Unorm;
  const auto pixels = panel_pixels(8, 4);
  const uint64_t before = panel_generation();
  set_panel_image(pixels.data(), 8, 4);
  EXPECT_EQ(panel_generation(), before + 1);
  StereoEyeRef result;
  result.layer = 7;
  ASSERT_TRUE(frame(8, 4, result));
  EXPECT_EQ(result.extent.width, 8u);
  EXPECT_EQ(result.extent.height, 4u);
  EXPECT_EQ(result.extent.depthOrArrayLayers, 1u);
  EXPECT_EQ(result.format, WGPUTextureFormat_RGBA8Unorm);
  EXPECT_EQ(result.layer, 7u);  // left as the caller set it
  EXPECT_EQ(texels(result), pixels);
  const WGPUTexture uploaded = *result.texture;

  // Frames in between reuse the image; a new hand-over of the same pixels uploads again.
  StereoEyeRef again;
  ASSERT_TRUE(frame(8, 4, again));
  EXPECT_EQ(*again.texture, uploaded);
  auto changed = pixels;
  changed[0] = 99;
  set_panel_image(changed.data(), 8, 4);
  ASSERT_TRUE(frame(8, 4, again));
  EXPECT_EQ(*again.texture, uploaded);  // same size and format: same texture, new content
  EXPECT_EQ(first(texels(again)), (Bytes{99, 20, 200, 0}));
}

TEST_F(StereoPanelTest, BgraSwapchainGetsRedAndBlueSwapped) {
  webgpu::render_config.format = WGPUTextureFormat_BGRA8Unorm;
  const auto pixels = panel_pixels(4, 4);
  set_panel_image(pixels.data(), 4, 4);
  StereoEyeRef result;
  ASSERT_TRUE(frame(4, 4, result));
  EXPECT_EQ(result.format, WGPUTextureFormat_BGRA8Unorm);
  const auto bytes = texels(result);
  EXPECT_EQ(first(bytes, 5), (Bytes{200, 20, 10, 5}));
}

TEST_F(StereoPanelTest, OtherSizesAndEmptyHandOversGiveTheTransparentImage) {
  webgpu::render_config.format = WGPUTextureFormat_RGBA8Unorm;
  const auto pixels = panel_pixels(8, 4);
  set_panel_image(pixels.data(), 8, 4);
  StereoEyeRef result;
  ASSERT_TRUE(frame(16, 8, result));  // not scaled: transparent
  EXPECT_EQ(result.extent.width, 16u);
  EXPECT_EQ(first(texels(result)), (Bytes{0, 0, 0, 0}));
  const WGPUTexture transparent = *result.texture;

  ASSERT_TRUE(frame(8, 4, result));
  EXPECT_NE(*result.texture, transparent);
  set_panel_image(nullptr, 8, 4);
  ASSERT_TRUE(frame(8, 4, result));
  EXPECT_EQ(first(texels(result)), (Bytes{0, 0, 0, 0}));

  EXPECT_FALSE(frame(0, 4, result));
  EXPECT_FALSE(frame(8, 0, result));
}

TEST_F(StereoPanelTest, WideFormatStaysTransparentWithOneWarning) {
  webgpu::render_config.format = WGPUTextureFormat_RGBA16Float;
  const auto pixels = panel_pixels(4, 4);
  set_panel_image(pixels.data(), 4, 4);
  LogCapture capture;
  StereoEyeRef result;
  ASSERT_TRUE(frame(4, 4, result));
  EXPECT_EQ(result.format, WGPUTextureFormat_RGBA16Float);
  set_panel_image(pixels.data(), 4, 4);
  ASSERT_TRUE(frame(4, 4, result));
  EXPECT_EQ(capture.count("takes no 8-bit RGBA image; it stays transparent"), 1) << capture.all();
  const auto line = capture.find("The panel layer's format " +
                                 std::to_string(static_cast<uint32_t>(WGPUTextureFormat_RGBA16Float)) +
                                 " takes no 8-bit RGBA image");
  ASSERT_TRUE(line.has_value()) << capture.all();
  EXPECT_EQ(line->module, "ruvive::stereo_overlay");
  EXPECT_EQ(line->level, static_cast<uint32_t>(kLogWarning));
}

}  // namespace
}  // namespace ruvive::gfx
