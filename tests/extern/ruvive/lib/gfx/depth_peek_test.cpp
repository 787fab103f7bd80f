// Depth peek without a device: how a grid maps onto the depth texture in each EFB scale mode, the
// read-back row pitch, the reads of the CPU copy with their bounds and age limit, and the request
// and frame flags that decide whether a frame's flat image is drawn.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gfx/depth_peek.hpp"

namespace ruvive::gfx {
namespace {

TEST(DepthPeek, GridCellsReadTheirSourceTexel) {
  struct Case {
    const char* name;
    uint32_t sw, sh, dw, dh;
    int32_t mode;
    uint32_t cx, cy, x, y;
  };
  const Case cases[] = {
      {"fitted 1920x1080, first cell", 1920, 1080, 640, 480, 0, 0, 0, 241, 1},
      {"fitted 1920x1080, last cell", 1920, 1080, 640, 480, 0, 639, 479, 1678, 1078},
      {"stretched 1920x1080", 1920, 1080, 640, 480, 1, 0, 0, 1, 1},
      {"stretched 1920x1080, last cell", 1920, 1080, 640, 480, 1, 639, 479, 1918, 1078},
      {"unscaled reads the top left", 1920, 1080, 640, 480, 2, 10, 20, 10, 20},
      {"unscaled past the source clamps", 320, 240, 640, 480, 2, 639, 479, 319, 239},
      {"same size", 640, 480, 640, 480, 0, 5, 7, 5, 7},
      {"zero grid keeps identity", 640, 480, 0, 480, 0, 5, 7, 5, 7},
  };
  for (const Case& c : cases) {
    const depth_peek::Params p = depth_peek::compute_params(c.sw, c.sh, c.dw, c.dh, c.mode);
    uint32_t x = 0, y = 0;
    depth_peek::source_texel(p, c.cx, c.cy, &x, &y);
    EXPECT_EQ(x, c.x) << c.name;
    EXPECT_EQ(y, c.y) << c.name;
  }
  const depth_peek::Params fitted = depth_peek::compute_params(1920, 1080, 640, 480, 0);
  EXPECT_FLOAT_EQ(fitted.scale[0], 2.25f);
  EXPECT_FLOAT_EQ(fitted.offset[0], 240.0f);
  EXPECT_FLOAT_EQ(fitted.offset[1], 0.0f);
}

TEST(DepthPeek, ReadBackRowsArePackedOrPaddedTo256) {
  EXPECT_EQ(depth_peek::bytes_per_row(100, true), 512u);
  EXPECT_EQ(depth_peek::bytes_per_row(100, false), 400u);
  EXPECT_EQ(depth_peek::bytes_per_row(640, true), 2560u);
  EXPECT_EQ(depth_peek::bytes_per_row(64, true), 256u);
}

TEST(DepthPeek, ReadsComeFromTheNewestCopy) {
  depth_peek::reset();
  uint32_t value = 7;
  uint32_t values[4] = {9, 9, 9, 9};
  EXPECT_FALSE(depth_peek::read_value(0, 0, &value));  // nothing arrived yet
  EXPECT_FALSE(depth_peek::read_rect(0, 0, 1, 1, values, 1000));
  std::vector<uint32_t> grid(640 * 480, 0);
  grid[0] = 0xAB123456;
  grid[641] = 0x00FFFFFF;
  depth_peek::set_values(640, 480, grid, 100'000'000);
  EXPECT_TRUE(depth_peek::read_value(0, 0, &value));
  EXPECT_EQ(value, 0x123456u);  // 24 bits
  EXPECT_FALSE(depth_peek::read_value(640, 0, &value));
  EXPECT_FALSE(depth_peek::read_value(0, 480, &value));
  EXPECT_TRUE(depth_peek::read_rect(0, 0, 2, 2, values, 500));
  EXPECT_EQ(values[0], 0x123456u);
  EXPECT_EQ(values[3], 0xFFFFFFu);
  EXPECT_FALSE(depth_peek::read_rect(0, 0, 2, 2, values, 50));     // older than 50 ms
  EXPECT_FALSE(depth_peek::read_rect(639, 0, 2, 1, values, 500));  // past the right edge
  values[0] = 9;
  EXPECT_TRUE(depth_peek::read_rect(10, 10, 0, 1, values, 500));   // empty: true, nothing written
  EXPECT_EQ(values[0], 9u);
  depth_peek::reset();
  EXPECT_FALSE(depth_peek::read_value(0, 0, &value));
}

TEST(DepthPeek, RequestsAndForcedPeeksKeepTheFlatImage) {
  depth_peek::enable_for_test(false);
  depth_peek::request();
  EXPECT_FALSE(depth_peek::is_requested());  // switched off: no request is kept
  EXPECT_FALSE(depth_peek::needs_frame());

  depth_peek::enable_for_test(true);
  depth_peek::request();
  EXPECT_TRUE(depth_peek::is_requested());
  EXPECT_TRUE(depth_peek::needs_frame());
  EXPECT_TRUE(depth_peek::needs_frame());  // still pending
  depth_peek::reset();
  EXPECT_FALSE(depth_peek::needs_frame());
  depth_peek::note_forced_peek();
  EXPECT_TRUE(depth_peek::needs_frame());
  EXPECT_FALSE(depth_peek::needs_frame());  // the mark belongs to one frame

  // Off the render worker and without a device, recording takes nothing and keeps the request.
  depth_peek::request();
  depth_peek::record(nullptr, nullptr, 640, 480, 1, false);
  EXPECT_FALSE(depth_peek::is_requested_unchecked());  // taken by the peek, which had no view
  depth_peek::shutdown();
  EXPECT_FALSE(depth_peek::enabled());
  depth_peek::request();
  EXPECT_FALSE(depth_peek::is_requested_unchecked());
}

}  // namespace
}  // namespace ruvive::gfx
