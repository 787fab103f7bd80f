// EFB targets, their resize rules, graphics quality and the HDR scene targets on a real device.
#include <gtest/gtest.h>

#include "kit_config.hpp"
#include "log.hpp"
#include "render_worker.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"
#include "tests/fixtures/gpu_device.hpp"

namespace ruvive::webgpu {
namespace {

using ruvive::testing::LogCapture;

class TargetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ruvive::testing::ensure_gpu_device());
    gfx::render_worker::start();
    render_config.msaaSamples = 1;
    resize_targets(320, 240, 320, 240, true);
  }
  void TearDown() override {
    gfx::render_worker::stop();
    render_config.msaaSamples = 1;
    kit_config().msaaSamples = 1;
  }
};

TEST_F(TargetsTest, ResizeMakesTheThreeTargets) {
  resize_targets(200, 100, 400, 300, true);
  EXPECT_EQ(color_target.size.width, 200u);
  EXPECT_EQ(color_target.size.height, 100u);
  EXPECT_EQ(resolved_target.size.width, 200u);
  EXPECT_EQ(depth_target.size.width, 200u);
  EXPECT_EQ(depth_target.format, WGPUTextureFormat_Depth32Float);
  EXPECT_EQ(color_target.format, render_config.format);
  EXPECT_EQ(render_config.width, 400u);
  EXPECT_EQ(render_config.height, 300u);
  EXPECT_TRUE(copy_bind_group);
  // The worker gets its own references in queue order.
  gfx::render_worker::wait_idle();
  WorkerTargets seen;
  gfx::render_worker::post([&] { seen = current_targets(); });
  gfx::render_worker::wait_idle();
  EXPECT_EQ(seen.color.texture.get(), color_target.texture.get());
  EXPECT_EQ(seen.depth.size.width, 200u);
}

TEST_F(TargetsTest, ZeroSizesAreRefusedSilently) {
  const WGPUTexture before = color_target.texture;
  resize_targets(0, 100, 400, 300, true);
  resize_targets(100, 100, 400, 0, true);
  EXPECT_EQ(color_target.texture.get(), before);
}

TEST_F(TargetsTest, TimedResizeLogsOnlyRealChanges) {
  LogCapture capture;
  resize_efb(320, 240, 320, 240, false);  // nothing changes
  EXPECT_FALSE(capture.contains("EFB ")) << capture.all();
  const WGPUTexture before = color_target.texture;
  resize_efb(320, 240, 320, 240, true);  // forced, same size: rebuilt without a line
  EXPECT_NE(color_target.texture.get(), before);
  EXPECT_FALSE(capture.contains("EFB "));

  resize_efb(300, 200, 320, 240, false);  // render size only: no worker wait
  const auto line = capture.find("EFB 300x200: resized in ");
  ASSERT_TRUE(line.has_value()) << capture.all();
  EXPECT_NE(line->text.find("(worker wait skipped, caches "), std::string::npos) << line->text;
  EXPECT_EQ(efb_resize_report_frames.load(), 2);

  capture.clear();
  resize_efb(300, 200, 640, 480, false);  // the surface size changed: the worker is waited for
  EXPECT_FALSE(capture.contains("EFB "));  // same render size: no line
  EXPECT_EQ(render_config.width, 640u);
  resize_efb(310, 200, 660, 480, false);
  const auto waited = capture.find("EFB 310x200");
  ASSERT_TRUE(waited.has_value());
  EXPECT_EQ(waited->text.find("skipped"), std::string::npos) << waited->text;
}

TEST_F(TargetsTest, PresentSourceFollowsTheSampleCount) {
  EXPECT_EQ(present_source().texture.get(), color_target.texture.get());
  set_graphics_quality(4, 16);
  EXPECT_EQ(render_config.msaaSamples, 4u);
  EXPECT_EQ(wgpuTextureGetSampleCount(color_target.texture), 4u);
  EXPECT_EQ(wgpuTextureGetSampleCount(depth_target.texture), 4u);
  EXPECT_EQ(wgpuTextureGetSampleCount(resolved_target.texture), 1u);
  EXPECT_EQ(present_source().texture.get(), resolved_target.texture.get());
  set_graphics_quality(1, 16);
  EXPECT_EQ(present_source().texture.get(), color_target.texture.get());
}

TEST_F(TargetsTest, GraphicsQualityTable) {
  struct Case {
    uint32_t msaa, anisotropy;
    uint32_t samples;
    uint16_t stored_anisotropy;
  };
  const Case cases[] = {{2, 8, 1, 8}, {8, 0, 4, 1}, {4, 32, 4, 16}, {1, 1, 1, 1}, {0, 16, 1, 16}};
  for (const Case& c : cases) {
    LogCapture capture;
    set_graphics_quality(c.msaa, c.anisotropy);
    EXPECT_EQ(render_config.msaaSamples, c.samples) << c.msaa;
    EXPECT_EQ(kit_config().maxAnisotropy, c.stored_anisotropy) << c.anisotropy;
    EXPECT_EQ(render_config.textureAnisotropy, std::min(max_anisotropy, c.stored_anisotropy));
  }
  LogCapture capture;
  set_graphics_quality(1, 16);
  set_graphics_quality(1, 16);
  EXPECT_LE(capture.count("Graphics quality:"), 1);
}

TEST_F(TargetsTest, HdrTargetsAreMadeOnceAndAFailureIsNotRetried) {
  LogCapture capture;
  ASSERT_TRUE(ensure_hdr_scene_targets()) << capture.all();
  EXPECT_EQ(hdr_scene_target.format, WGPUTextureFormat_RGBA16Float);
  EXPECT_EQ(hdr_scene_target.size.width, 320u);
  EXPECT_EQ(capture.count("HDR scene target 320x240 (1 samples) allocated"), 1);
  EXPECT_TRUE(ensure_hdr_scene_targets());
  EXPECT_EQ(capture.count("HDR scene target"), 1);  // nothing new the second time

  // Three samples are not a valid count: the scopes catch the error instead of the device's
  // error handler, which would end the process.
  render_config.msaaSamples = 3;
  capture.clear();
  EXPECT_FALSE(ensure_hdr_scene_targets());
  const auto warning = capture.find("HDR scene target 320x240 (3 samples) not allocated: Validation: ");
  ASSERT_TRUE(warning.has_value()) << capture.all();
  EXPECT_EQ(warning->level, uint32_t{kLogWarning});
  EXPECT_FALSE(hdr_scene_target.texture);
  EXPECT_FALSE(ensure_hdr_scene_targets());  // the same combination is not tried again
  EXPECT_EQ(capture.count("HDR scene target"), 1);

  render_config.msaaSamples = 1;
  resize_targets(330, 240, 320, 240, false);  // a target rebuild forgets the failure
  EXPECT_TRUE(ensure_hdr_scene_targets());
}

}  // namespace
}  // namespace ruvive::webgpu
