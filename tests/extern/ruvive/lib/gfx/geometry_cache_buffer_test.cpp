// The geometry cache buffer's size: RUVIVE_GEOMETRY_CACHE_MB as a leading decimal number (unset or
// empty 64, no digits 0), capped by the device's binding and buffer limits and rounded down to 4.
#include <gtest/gtest.h>

#include "gfx/geometry_cache.hpp"

namespace {

namespace gc = ruvive::gfx::geometry_cache;

TEST(GeometryCacheBuffer, SettingAndLimits) {
  struct Case {
    const char* text;
    uint64_t mib;
  };
  const Case settings[] = {{nullptr, 64}, {"", 64}, {"0", 0}, {"off", 0}, {"12abc", 12}, {"512", 512}};
  for (const Case& c : settings) EXPECT_EQ(gc::requested_mib(c.text), c.mib) << (c.text ? c.text : "unset");
  constexpr uint64_t kMiB = 1048576;
  EXPECT_EQ(gc::planned_size(512, 128 * kMiB, 1024 * kMiB), 128 * kMiB);
  EXPECT_EQ(gc::planned_size(64, 1024 * kMiB, 1024 * kMiB), 64 * kMiB);
  EXPECT_EQ(gc::planned_size(64, 1024 * kMiB, 1000003), 1000000u);
  EXPECT_EQ(gc::planned_size(0, 1024 * kMiB, 1024 * kMiB), 0u);
  // Without a device the cache stays off.
  gc::initialize();
  EXPECT_EQ(gc::size(), 0u);
  EXPECT_EQ(gc::buffer(), nullptr);
}

}  // namespace
