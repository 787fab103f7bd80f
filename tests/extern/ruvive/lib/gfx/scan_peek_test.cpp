// Scan peek without a device: rectangle clamping, the cell sampling, the GX depth bytes, the
// counter bracket, late deliveries, and cancels that keep deliveries out of freed memory.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gfx/scan_peek.hpp"

namespace ruvive::gfx {
namespace {

using scan_peek::ResolvedTexels;

// A resolved rectangle: the id (alpha) of pixel (x, y) is 10 * y + x; every depth `depth`.
struct Resolved {
  uint32_t width, height;
  std::vector<uint8_t> ids;
  std::vector<uint8_t> depth;
  Resolved(uint32_t w, uint32_t h, float d) : width(w), height(h), ids(size_t(w) * h * 4), depth(size_t(w) * h * 4) {
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        ids[(y * w + x) * 4 + 3] = uint8_t(10 * y + x);
        std::memcpy(&depth[(y * w + x) * 4], &d, 4);
      }
    }
  }
  ResolvedTexels texels(bool with_depth = true) const {
    return {ids.data(), with_depth ? depth.data() : nullptr, width * 4, width, height};
  }
};

struct Requester {
  std::vector<uint8_t> ids, low;
  std::vector<uint16_t> high;
  uint32_t sequence = 0;
  Requester(uint32_t cells) : ids(cells, 0xAA), low(cells, 0xAA), high(cells, 0xAAAA) {}
  ScanPeekRequest request(uint32_t cells_x, uint32_t cells_y, bool with_depth = true) {
    ScanPeekRequest r{};
    r.destinations[0] = reinterpret_cast<uintptr_t>(ids.data());
    r.destinations[1] = with_depth ? reinterpret_cast<uintptr_t>(high.data()) : 0;
    r.destinations[2] = with_depth ? reinterpret_cast<uintptr_t>(low.data()) : 0;
    r.result = reinterpret_cast<uintptr_t>(&sequence);
    r.width = cells_x;
    r.height = cells_y;
    r.flag0 = 1;  // quiet
    r.allOnes = 0xFFFFFFFFu;
    return r;
  }
  // The big-endian bytes of a cell's depth: high word, then low byte.
  std::array<uint8_t, 3> depth_bytes(size_t cell) const {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&high[cell]);
    return {bytes[0], bytes[1], low[cell]};
  }
};

TEST(ScanPeek, RectanglesAreClampedToTheSource) {
  struct Case {
    int32_t rect[4];
    scan_peek::Rect expected;
  };
  const Case cases[] = {
      {{10, 20, 30, 40}, {10, 20, 30, 40}},
      {{-5, -5, 30, 40}, {0, 0, 30, 40}},       // negative corner: 0 (the size is kept)
      {{620, 470, 100, 100}, {620, 470, 20, 10}},  // partly outside
      {{700, 10, 8, 8}, {639, 10, 1, 8}},       // x past the width reads the last column
      {{0, 0, 0, -3}, {0, 0, 1, 1}},            // at least one pixel
  };
  for (const Case& c : cases) {
    const scan_peek::Rect r = scan_peek::clamp_rect(c.rect, 640, 480);
    EXPECT_EQ(r.x, c.expected.x) << c.rect[0];
    EXPECT_EQ(r.y, c.expected.y) << c.rect[1];
    EXPECT_EQ(r.width, c.expected.width) << c.rect[2];
    EXPECT_EQ(r.height, c.expected.height) << c.rect[3];
  }
  const int32_t any[4] = {0, 0, 4, 4};
  EXPECT_EQ(scan_peek::clamp_rect(any, 0, 480).width, 0u);
}

TEST(ScanPeek, GxDepthOfStoredDepths) {
  EXPECT_EQ(scan_peek::gx_z24(0.0f), 0xFFFFFFu);  // far
  EXPECT_EQ(scan_peek::gx_z24(1.0f), 0u);         // near
  EXPECT_EQ(scan_peek::gx_z24(0.5f), 8388608u);
  EXPECT_EQ(scan_peek::gx_z24(-1.0f), 0xFFFFFFu);  // past far: capped
  EXPECT_EQ(scan_peek::gx_z24(2.0f), 0u);
}

// Two cells over 8 columns read columns 2 and 6; cells keep their row order; depth 0 is FF FF FF.
TEST(ScanPeek, CellsSampleTheCentresOfTheirBands) {
  const Resolved resolved(8, 4, 0.0f);
  Requester requester(4);
  ASSERT_TRUE(scan_peek::deliver(requester.request(2, 2), resolved.texels()));
  EXPECT_EQ(requester.ids, (std::vector<uint8_t>{12, 16, 32, 36}));
  for (size_t cell = 0; cell < 4; ++cell) EXPECT_EQ(requester.depth_bytes(cell), (std::array<uint8_t, 3>{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(requester.sequence, 2u);

  // 0.5 is 0x800000: bytes 80 00 00.
  const Resolved middle(8, 4, 0.5f);
  ASSERT_TRUE(scan_peek::deliver(requester.request(2, 2), middle.texels()));
  EXPECT_EQ(requester.depth_bytes(0), (std::array<uint8_t, 3>{0x80, 0x00, 0x00}));
  EXPECT_EQ(requester.sequence, 4u);

  // A source without depth writes 0 into both depth arrays; without arrays only ids are written.
  ASSERT_TRUE(scan_peek::deliver(requester.request(2, 2), resolved.texels(false)));
  EXPECT_EQ(requester.depth_bytes(3), (std::array<uint8_t, 3>{0, 0, 0}));
  Requester ids_only(1);
  ASSERT_TRUE(scan_peek::deliver(ids_only.request(1, 1, false), resolved.texels()));
  EXPECT_EQ(ids_only.ids[0], 24);
  EXPECT_EQ(ids_only.low[0], 0xAA);
}

TEST(ScanPeek, BadRequestsWriteNothing) {
  const Resolved resolved(8, 4, 0.0f);
  Requester requester(4);
  ScanPeekRequest r = requester.request(0, 2);
  EXPECT_FALSE(scan_peek::deliver(r, resolved.texels()));
  r = requester.request(2, 2);
  r.destinations[0] = 0;
  EXPECT_FALSE(scan_peek::deliver(r, resolved.texels()));
  r = requester.request(2, 2);
  r.result = 0;
  EXPECT_FALSE(scan_peek::deliver(r, resolved.texels()));
  EXPECT_EQ(requester.sequence, 0u);
  EXPECT_EQ(requester.ids[0], 0xAA);
}

// A peek that completes after a newer one is dropped; a cancelled or reset request writes nothing;
// a failed mapping frees the slot without a delivery.
TEST(ScanPeek, LateCancelledAndFailedPeeksWriteNothing) {
  scan_peek::shutdown();
  const Resolved older(8, 4, 0.0f), newer(8, 4, 1.0f);
  Requester requester(1);
  ASSERT_TRUE(scan_peek::stage_for_test(requester.request(1, 1), 8, 4, true));  // slot 0, issued first
  ASSERT_TRUE(scan_peek::stage_for_test(requester.request(1, 1), 8, 4, true));  // slot 1
  EXPECT_FALSE(scan_peek::stage_for_test(requester.request(1, 1), 8, 4, true));
  scan_peek::complete_for_test(1, WGPUMapAsyncStatus_Success, newer.texels());
  EXPECT_EQ(requester.sequence, 2u);
  EXPECT_EQ(requester.depth_bytes(0), (std::array<uint8_t, 3>{0, 0, 0}));
  scan_peek::complete_for_test(0, WGPUMapAsyncStatus_Success, older.texels());
  EXPECT_EQ(requester.sequence, 2u) << "the older peek was dropped";
  EXPECT_EQ(scan_peek::busy_slots(), 0u);

  ASSERT_TRUE(scan_peek::stage_for_test(requester.request(1, 1), 8, 4, true));
  scan_peek::cancel_range(requester.ids.data(), requester.ids.size());
  scan_peek::complete_for_test(0, WGPUMapAsyncStatus_Success, newer.texels());
  ASSERT_TRUE(scan_peek::stage_for_test(requester.request(1, 1), 8, 4, true));
  scan_peek::drop_pending();
  scan_peek::complete_for_test(0, WGPUMapAsyncStatus_Success, newer.texels());
  scan_peek::complete_for_test(1, WGPUMapAsyncStatus_Success, newer.texels());
  ASSERT_TRUE(scan_peek::stage_for_test(requester.request(1, 1), 8, 4, true));
  scan_peek::complete_for_test(0, WGPUMapAsyncStatus_Error, newer.texels());
  scan_peek::complete_for_test(1, WGPUMapAsyncStatus_Error, newer.texels());
  EXPECT_EQ(requester.sequence, 2u);
  EXPECT_EQ(scan_peek::busy_slots(), 0u);
  scan_peek::shutdown();
}

}  // namespace
}  // namespace ruvive::gfx
