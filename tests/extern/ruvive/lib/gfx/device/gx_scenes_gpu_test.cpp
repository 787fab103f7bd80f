// GX scenes on the CPU driver: GX calls made inside a recorded frame go through the command
// stream, the processor, draw submission and recording, and are replayed into the EFB, whose top
// left 32 x 32 pixels are read back and compared with the expected image (2 per channel). The
// scenes: direct vertices, positions and colours by 8-bit index, positions by 16-bit index, the
// konst and register TEV inputs, blending with an alpha test, and depth in both orders.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <string>

#include "gx/command_processor.hpp"
#include "gx/draw_recording.hpp"
#include "tests/fixtures/gpu_device.hpp"
#include "tests/fixtures/gx_scenes.hpp"

namespace ruvive::gfx {
namespace {

using fixtures::GxScene;
using fixtures::GxSceneImage;
using fixtures::kGxSceneSize;

constexpr uint32_t kWidth = 640, kHeight = 480;

class GxScenesGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::ensure_gpu_device());
    fixtures::start_gx_scene_kit(kWidth, kHeight, WGPUTextureFormat_RGBA8Unorm, true);
  }
  void TearDown() override { fixtures::stop_gx_scene_kit(); }
  // One frame drawing the scene; the top-left 32 x 32 pixels as 0xRRGGBB.
  GxSceneImage render(const GxScene& scene) {
    if (!fixtures::draw_gx_scene_frame(scene.draw)) {
      ADD_FAILURE() << "no frame began";
      return GxSceneImage{};
    }
    return fixtures::read_gx_scene_image(kWidth, kHeight);
  }
};

void expect_scenes(const std::function<GxSceneImage(const GxScene&)>& render, const char* mode) {
  fixtures::GxSceneArrays arrays;
  for (const GxScene& scene : fixtures::texture_free_gx_scenes(arrays)) {
    const GxSceneImage got = render(scene);
    GxSceneImage expected{};
    scene.expected(expected);
    int mismatches = 0;
    std::string first;
    for (uint32_t i = 0; i < got.size(); ++i) {
      if (fixtures::worst_channel(got[i], expected[i]) <= 2) continue;
      if (mismatches++ == 0) {
        first = fmt::format("({}, {}): got {:06X}, expected {:06X}", i % kGxSceneSize, i / kGxSceneSize, got[i],
                            expected[i]);
      }
    }
    EXPECT_EQ(mismatches, 0) << scene.name << " (" << mode << "): first at " << first;
  }
}
TEST_F(GxScenesGpu, TextureFreeScenesMatchTheirExpectedImages) {
  expect_scenes([this](const GxScene& scene) { return render(scene); }, "as sent");
  // The same scenes with indexed attributes resolved on the CPU.
  gx::request_deindex_vertices(true);
  gx::command_processor_end_frame();
  expect_scenes([this](const GxScene& scene) { return render(scene); }, "de-indexed");
  gx::request_deindex_vertices(false);
  gx::command_processor_end_frame();
}

}  // namespace
}  // namespace ruvive::gfx
