// EFB copy read-back without a device: the texel conversion into the GX copy formats, the
// counter bracket, the sampling of copy targets of another size, the request checks, and the
// cancels that keep late deliveries out of memory the requester gave back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "gfx/efb_copy.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"

namespace ruvive::gfx {
namespace {

using efb_copy::MappedTexels;

// A copy target of one colour, rows padded to 256 bytes as the read-back buffer holds them.
struct Target {
  uint32_t width, height, pitch;
  std::vector<uint8_t> bytes;
  Target(uint32_t w, uint32_t h, std::array<uint8_t, 4> rgba) : width(w), height(h), pitch((w * 4 + 255) & ~255u) {
    bytes.assign(size_t(pitch) * h, 0xEE);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) std::copy(rgba.begin(), rgba.end(), &bytes[y * pitch + x * 4]);
    }
  }
  MappedTexels texels(bool bgra = false) const { return {bytes.data(), pitch, width, height, bgra}; }
};

EfbReadbackRequest request_for(void* destination, uint32_t* sequence, uint32_t capacity, uint32_t w, uint32_t h,
                               uint32_t format) {
  EfbReadbackRequest r{};
  r.destination = reinterpret_cast<uintptr_t>(destination);
  r.sequence = reinterpret_cast<uintptr_t>(sequence);
  r.capacity = capacity;
  r.width = w;
  r.height = h;
  r.format = format;
  return r;
}

TEST(EfbCopyReadback, FormatsConvertOneTexel) {
  struct Case {
    const char* name;
    uint32_t format;
    std::array<uint8_t, 4> rgba;
    bool bgra;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"RGB565 red", 4, {255, 0, 0, 255}, false, {0xF8, 0x00}},
      {"RGB565 green", 4, {0, 255, 0, 255}, false, {0x07, 0xE0}},
      {"RGB565 blue", 4, {0, 0, 255, 255}, false, {0x00, 0x1F}},
      {"RGB565 red from BGRA", 4, {0, 0, 255, 255}, true, {0xF8, 0x00}},
      {"I8 white", 1, {255, 255, 255, 255}, false, {235}},
      {"I8 black", 1, {0, 0, 0, 255}, false, {16}},
      {"A8", 39, {1, 2, 3, 200}, false, {200}},
      {"R8", 40, {1, 2, 3, 200}, false, {1}},
      {"G8", 41, {1, 2, 3, 200}, false, {2}},
      {"B8", 42, {1, 2, 3, 200}, false, {3}},
      {"B8 from BGRA", 42, {1, 2, 3, 200}, true, {1}},
  };
  for (const Case& c : cases) {
    const Target target(4, 4, c.rgba);
    std::vector<uint8_t> out(32, 0x55);
    uint32_t sequence = 6;
    const int64_t alpha = efb_copy::deliver(request_for(out.data(), &sequence, 32, 4, 4, c.format), target.texels(c.bgra));
    EXPECT_EQ(alpha, 16) << c.name;
    EXPECT_EQ(sequence, 8u) << c.name;
    const size_t per = efb_copy::bytes_per_texel(c.format);
    ASSERT_EQ(per, c.bytes.size()) << c.name;
    for (size_t t = 0; t < 16; ++t) {
      for (size_t b = 0; b < per; ++b) EXPECT_EQ(out[t * per + b], c.bytes[b]) << c.name << " texel " << t;
    }
    for (size_t i = 16 * per; i < out.size(); ++i) EXPECT_EQ(out[i], 0x55) << c.name << ": wrote past the copy";
  }
}

// Every colour through the one-to-one row path (16 pixels a step, then the tail): each format's
// bytes equal the per-texel formula, in RGBA and BGRA order, with the alpha count. Rows of 256
// pixels hold red = x, green = y for each blue; a width of 250 leaves a tail of 10.
TEST(EfbCopyReadback, RowsOfEveryColourMatchTheTexelFormula) {
  const auto intensity = [](uint32_t R, uint32_t G, uint32_t B) {
    const float y = (B / 255.0f * 0.098f) + ((R / 255.0f * 0.257f) + (G / 255.0f * 0.504f)) + 0.0627451f;
    return uint8_t(std::min(y, 1.0f) * 255.0f + 0.5f);
  };
  for (const uint32_t width : {256u, 250u}) {
    const uint32_t pitch = (width * 4 + 255) & ~255u;
    std::vector<uint8_t> bytes(size_t(pitch) * 256);
    std::vector<uint8_t> out(size_t(width) * 256 * 2);
    for (uint32_t blue = 0; blue < 256; ++blue) {
      for (uint32_t y = 0; y < 256; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
          uint8_t* p = &bytes[y * pitch + x * 4];
          p[0] = uint8_t(x);
          p[1] = uint8_t(y);
          p[2] = uint8_t(blue);
          p[3] = uint8_t((x + y) % 3 == 0 ? 0 : blue);
        }
      }
      for (const uint32_t format : {1u, 4u, 39u, 40u, 41u, 42u}) {
        for (const bool bgra : {false, true}) {
          if (blue % 17 != 0 && (format != 1 || bgra)) continue;  // every colour for I8, a sample for the rest
          uint32_t sequence = 0;
          const auto r = request_for(out.data(), &sequence, uint32_t(out.size()), width, 256, format);
          const MappedTexels texels{bytes.data(), pitch, width, 256, bgra, false};
          int64_t alpha = 0;
          for (uint32_t y = 0; y < 256; ++y) {
            for (uint32_t x = 0; x < width; ++x) alpha += bytes[y * pitch + x * 4 + 3] != 0;
          }
          ASSERT_EQ(efb_copy::deliver(r, texels), alpha) << "format " << format << " blue " << blue;
          for (uint32_t y = 0; y < 256; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
              const uint8_t* p = &bytes[y * pitch + x * 4];
              const uint8_t R = bgra ? p[2] : p[0], G = p[1], B = bgra ? p[0] : p[2];
              const size_t i = size_t(y) * width + x;
              if (format == 4) {
                ASSERT_EQ(out[2 * i], uint8_t((R & 0xF8) | (G >> 5))) << x << "," << y << " blue " << blue;
                ASSERT_EQ(out[2 * i + 1], uint8_t(((G >> 2) << 5 | (B >> 3)) & 0xFF)) << x << "," << y;
                continue;
              }
              const uint8_t want = format == 1    ? intensity(R, G, B)
                                   : format == 39 ? p[3]
                                   : format == 40 ? R
                                   : format == 41 ? G
                                                  : B;
              ASSERT_EQ(out[i], want) << "format " << format << " bgra " << bgra << " at " << x << "," << y
                                      << " blue " << blue;
            }
          }
          EXPECT_EQ(sequence, 2u);
        }
      }
    }
  }
}

TEST(EfbCopyReadback, ReadableFormats) {
  for (uint32_t f = 0; f < 64; ++f) {
    const bool readable = f == 1 || f == 4 || (f >= 39 && f <= 42);
    EXPECT_EQ(efb_copy::can_read_back(f), readable) << f;
  }
}

// A half-size target read into a full-size request repeats every texel twice each way; a larger
// one is sampled at the centres of equal bands.
TEST(EfbCopyReadback, SamplesTargetsOfAnotherSize) {
  Target half(2, 2, {0, 0, 0, 0});
  for (uint32_t y = 0; y < 2; ++y) {
    for (uint32_t x = 0; x < 2; ++x) half.bytes[y * half.pitch + x * 4 + 0] = uint8_t(10 * (y * 2 + x + 1));
  }
  std::vector<uint8_t> out(16);
  uint32_t sequence = 0;
  EXPECT_EQ(efb_copy::deliver(request_for(out.data(), &sequence, 16, 4, 4, 40), half.texels()), 0);
  const std::vector<uint8_t> expected = {10, 10, 20, 20, 10, 10, 20, 20, 30, 30, 40, 40, 30, 30, 40, 40};
  EXPECT_EQ(out, expected);

  Target wide(8, 1, {0, 0, 0, 255});
  for (uint32_t x = 0; x < 8; ++x) wide.bytes[x * 4] = uint8_t(x);
  std::vector<uint8_t> two(2);
  EXPECT_EQ(efb_copy::deliver(request_for(two.data(), &sequence, 2, 2, 1, 40), wide.texels()), 2);
  EXPECT_EQ(two, (std::vector<uint8_t>{2, 6}));
}

TEST(EfbCopyReadback, DeliveryWithoutWhatItNeedsWritesNothing) {
  const Target target(4, 4, {255, 255, 255, 255});
  std::vector<uint8_t> out(16, 0x55);
  uint32_t sequence = 4;
  struct Case {
    const char* name;
    EfbReadbackRequest request;
  };
  const Case cases[] = {
      {"no destination", request_for(nullptr, &sequence, 16, 4, 4, 1)},
      {"no counter", request_for(out.data(), nullptr, 16, 4, 4, 1)},
      {"zero width", request_for(out.data(), &sequence, 16, 0, 4, 1)},
      {"zero height", request_for(out.data(), &sequence, 16, 4, 0, 1)},
      {"RGBA8 has no read-back", request_for(out.data(), &sequence, 64, 4, 4, 6)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(efb_copy::deliver(c.request, target.texels()), -1) << c.name;
    EXPECT_EQ(sequence, 4u) << c.name;
    EXPECT_EQ(out, std::vector<uint8_t>(16, 0x55)) << c.name;
  }
}

// Requests a device-less replay can see: each is skipped or dropped, the first skip of the run is
// the only one logged, and no slot is taken.
TEST(EfbCopyReadback, BadRequestsSkipOnceAndTakeNoSlot) {
  kit_test::LogRecorder log;
  std::vector<uint8_t> out(16);
  uint32_t sequence = 0;
  efb_copy::read_back(nullptr, nullptr, request_for(out.data(), &sequence, 337919, 640, 528, 1));
  EXPECT_TRUE(log.contains(
      "EFB copy read-back skipped: 640x528 fmt=1 needs 337920 bytes of staging, the caller offers 337919"));
  const EfbReadbackRequest others[] = {
      request_for(out.data(), &sequence, 16, 4, 4, 6),       // no byte size
      request_for(out.data(), &sequence, 7, 2, 2, 4),        // 8 bytes needed
      request_for(nullptr, &sequence, 16, 4, 4, 1),          // no destination
      request_for(out.data(), nullptr, 16, 4, 4, 1),         // no counter
      request_for(out.data(), &sequence, 16, 0, 4, 1),       // empty
      request_for(out.data(), &sequence, 16, 4, 4, 1),       // fits, but there is no copy target
  };
  for (const EfbReadbackRequest& r : others) efb_copy::read_back(nullptr, nullptr, r);
  EXPECT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(efb_copy::busy_slots(), 0u);
  EXPECT_EQ(sequence, 0u);
}

// The requester gives its memory back (area unload, GX reset): a delivery that completes after
// the cancel writes nothing; other requesters still get theirs.
TEST(EfbCopyReadback, CancelledRequestsAreNotDelivered) {
  const Target target(2, 2, {255, 0, 0, 255});
  std::vector<uint8_t> kept(8, 0), cancelled(8, 0);
  uint32_t kept_sequence = 0, cancelled_sequence = 0;
  ASSERT_TRUE(efb_copy::stage_for_test(request_for(kept.data(), &kept_sequence, 8, 2, 2, 4), target.texels()));
  ASSERT_TRUE(
      efb_copy::stage_for_test(request_for(cancelled.data(), &cancelled_sequence, 8, 2, 2, 4), target.texels()));
  EXPECT_EQ(efb_copy::busy_slots(), 2u);
  efb_copy::cancel_range(cancelled.data(), cancelled.size());
  efb_copy::complete_for_test(WGPUMapAsyncStatus_Success, target.bytes.data());
  EXPECT_EQ(kept_sequence, 2u);
  EXPECT_EQ(kept[0], 0xF8);
  EXPECT_EQ(cancelled_sequence, 0u);
  EXPECT_EQ(cancelled, std::vector<uint8_t>(8, 0));
  EXPECT_EQ(efb_copy::busy_slots(), 0u);

  // A reset drops everything pending; a failed mapping frees the slot and leaves memory alone.
  ASSERT_TRUE(efb_copy::stage_for_test(request_for(kept.data(), &kept_sequence, 8, 2, 2, 4), target.texels()));
  efb_copy::drop_pending();
  efb_copy::complete_for_test(WGPUMapAsyncStatus_Success, target.bytes.data());
  EXPECT_EQ(kept_sequence, 2u);
  ASSERT_TRUE(efb_copy::stage_for_test(request_for(kept.data(), &kept_sequence, 8, 2, 2, 4), target.texels()));
  kit_test::LogRecorder log;
  efb_copy::complete_for_test(WGPUMapAsyncStatus_Error, target.bytes.data());
  EXPECT_TRUE(log.contains("EFB copy read-back mapping failed: test"));
  EXPECT_EQ(kept_sequence, 2u);
  EXPECT_EQ(efb_copy::busy_slots(), 0u);
}

}  // namespace
}  // namespace ruvive::gfx
