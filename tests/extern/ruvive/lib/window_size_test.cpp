#include <gtest/gtest.h>

#include "frame.hpp"
#include "window.hpp"

namespace ruvive::window {
namespace {

TEST(WindowSizeTest, InitialWindowSizeFitsTheDisplay) {
  struct Case {
    uint32_t width, height;
    int32_t bounds_width, bounds_height;
    Size expected;
  };
  const Case cases[] = {
      {1280, 720, 1024, 700, {1024, 576}},   // f = min(700/720, 1024/1280) = 0.8
      {1280, 720, 3840, 2160, {1280, 720}},  // fits: unchanged
      {0, 720, 3840, 2160, {1280, 960}},     // a zero side takes the default size
      {1280, 0, 0, 0, {1280, 960}},
      {320, 200, 0, 0, {640, 480}},          // raised to the minimum
      {1280, 720, 800, 300, {640, 480}},     // shrunk below the minimum: raised again
      {960, 720, -1, 700, {960, 720}},       // bounds unknown
      {2000, 1000, 1000, 1000, {1000, 500}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(initial_window_size(c.width, c.height, c.bounds_width, c.bounds_height), c.expected)
        << c.width << "x" << c.height << " in " << c.bounds_width << "x" << c.bounds_height;
  }
}

TEST(WindowSizeTest, RenderSizeFollowsScaleAndAspect) {
  struct Case {
    int32_t pixel_width, pixel_height;
    float scale;
    bool fit;
    uint32_t gx_width, gx_height;
    Size expected;
  };
  const Case cases[] = {
      {1920, 1080, 0.0f, false, 640, 480, {1920, 1080}},  // no scale, no fit: the pixel size
      {1920, 1080, 0.0f, true, 640, 480, {1440, 1080}},   // fit keeps 4:3 inside 16:9
      {1080, 1920, 0.0f, true, 640, 480, {1080, 810}},    // a tall window: height shrinks
      {1920, 1080, 2.0f, false, 640, 528, {1877, 1056}},  // h = 1056, w = round(1.7778 x 1056)
      {1920, 1080, 2.0f, true, 640, 528, {1280, 1056}},
      {600, 900, 1.0f, false, 640, 480, {640, 960}},      // narrower than the frame: width from the scale
      {0, 0, 1.5f, false, 640, 480, {640, 480}},          // non-positive input: the frame size
      {1920, 1080, 1.0f, false, 0, 0, {1, 1}},
      {0, 0, 0.0f, true, 640, 480, {1, 1}},
      {1000, 1000, 0.0f, true, 0, 480, {1000, 1000}},     // fit without a frame size: unchanged
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render_size(c.pixel_width, c.pixel_height, c.scale, c.fit, c.gx_width, c.gx_height), c.expected)
        << c.pixel_width << "x" << c.pixel_height << " scale " << c.scale << " fit " << c.fit << " frame "
        << c.gx_width << "x" << c.gx_height;
  }
}

TEST(WindowSizeTest, RoundingIsHalfAwayFromZero) {
  EXPECT_EQ(round_half_away(2.5), 3);
  EXPECT_EQ(round_half_away(-2.5), -3);
  EXPECT_EQ(round_half_away(2.4999), 2);
}

TEST(WindowSizeTest, ScissorCoversTheViewportInsideTheSurface) {
  struct Case {
    webgpu::Viewport rect;
    uint32_t width, height;
    ScissorRect expected;
  };
  const Case cases[] = {
      {{240, 0, 1440, 1080, 0, 1}, 1920, 1080, {240, 0, 1440, 1080}},
      {{10.5f, 2.25f, 100.2f, 50.0f, 0, 1}, 1920, 1080, {10, 2, 101, 51}},  // floor start, ceil end
      {{-5, -5, 20, 20, 0, 1}, 10, 10, {0, 0, 10, 10}},                      // clamped to the surface
      {{50, 50, 20, 20, 0, 1}, 10, 10, {10, 10, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scissor_for(c.rect, c.width, c.height), c.expected) << c.rect.x << "," << c.rect.y;
  }
}

}  // namespace
}  // namespace ruvive::window
