// Viewport and scissor scaling, the render-scale mode request, the switch cells and the video
// interface's EFB size.
#include <gtest/gtest.h>

#include <cstring>

#include "gx/viewport_scale.hpp"
#include "processor_test_util.hpp"

namespace {

using namespace gxtest;
namespace gx = ruvive::gx;
namespace gfx = ruvive::gfx;

class ViewportScale : public ProcessorTest {
 protected:
  void TearDown() override {
    gx::request_render_scale_mode(0);
    gx::apply_render_scale_mode();
    VISetRenderMode(nullptr);
    ProcessorTest::TearDown();
  }
};

TEST_F(ViewportScale, ModeTwoKeepsTheGivenRectangles) {
  set_target_size(1280, 960);
  gx::request_render_scale_mode(2);
  EXPECT_TRUE(gx::apply_render_scale_mode());
  const gx::Viewport v = gx::scale_viewport({10, 20, 30, 40, 0, 1});
  EXPECT_EQ(v.width, 30.0f);
  const gx::Scissor s = gx::scale_scissor({10, 20, 30, 40});
  EXPECT_EQ(s.width, 30);
}

TEST_F(ViewportScale, DoubleTargetDoublesAndClamps) {
  set_target_size(1280, 960);
  const gx::Viewport v = gx::scale_viewport({10, 20, 30, 40, 0.25f, 1});
  EXPECT_EQ(v.left, 20.0f);
  EXPECT_EQ(v.height, 80.0f);
  EXPECT_EQ(v.nearZ, 0.25f);
  const gx::Scissor s = gx::scale_scissor({600, 400, 100, 100});
  EXPECT_EQ(s.left, 1200);
  EXPECT_EQ(s.width, 80);  // clamped to the target's right edge
  EXPECT_EQ(s.height, 160);
  const gx::Scissor negative = gx::scale_scissor({100, 0, -60, 10});
  EXPECT_EQ(negative.width, 0);
}

TEST_F(ViewportScale, OnlyLeftWidthOrHeightMarkUniforms) {
  gx::set_gx_viewport({0, 0, 640, 480, 0, 1});
  ps().dirty = 0;
  gx::set_gx_viewport({0, 5, 640, 480, 0.5f, 1});
  EXPECT_EQ(ps().dirty, 0);
  EXPECT_EQ(ps().gxViewport.top, 5.0f);
  gx::set_gx_viewport({0, 5, 320, 480, 0.5f, 1});
  EXPECT_EQ(ps().dirty, ruvive::gx::DirtyUniforms);
}

TEST_F(ViewportScale, OnlyTheLastRequestBeforeAnUpdateCounts) {
  gx::request_render_scale_mode(1);
  gx::request_render_scale_mode(2);
  EXPECT_TRUE(gx::apply_render_scale_mode());
  EXPECT_EQ(gx::render_scale_mode(), 2);
  EXPECT_FALSE(gx::apply_render_scale_mode());
}

TEST_F(ViewportScale, SwitchCells) {
  EXPECT_FALSE(gx::synchronous_pipelines());
  gx::set_synchronous_pipelines(true);
  EXPECT_TRUE(gx::synchronous_pipelines());
  gx::set_synchronous_pipelines(false);
  gx::set_per_pixel_lighting(true);
  EXPECT_TRUE(gx::per_pixel_lighting());
  gx::set_per_pixel_lighting(false);
}

TEST_F(ViewportScale, RenderModeSetsTheEfbSize) {
  uint32_t w, h;
  gx::efb_size(&w, &h);
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 480u);
  uint8_t mode[60] = {};
  const uint16_t fbWidth = 640, efbHeight = 448;
  std::memcpy(mode + 4, &fbWidth, 2);
  std::memcpy(mode + 6, &efbHeight, 2);
  VISetRenderMode(mode);
  gx::efb_size(&w, &h);
  EXPECT_EQ(h, 448u);
  // Logical size 640 x 448 into a 640 x 896 target doubles heights.
  set_target_size(640, 896);
  EXPECT_EQ(gx::scale_viewport({0, 0, 10, 10, 0, 1}).height, 20.0f);
  VISetRenderMode(nullptr);
  gx::efb_size(&w, &h);
  EXPECT_EQ(h, 480u);
  EXPECT_EQ(VIGetVideoStandard(), 0u);
}

}  // namespace
