// Bind-group and sampler caches without a device: keys, the prune schedule and the invalidation
// mark. Entries whose creation failed are cached like any other.
#include <gtest/gtest.h>

#include <cstring>

#include "gfx/binding_cache.hpp"
#include "gfx/frame_cycle.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"

namespace ruvive::gfx {
namespace {

// A three-entry descriptor naming fake handles (never dereferenced without a device).
struct FakeDescriptor {
  WGPUBindGroupEntry entries[3];
  WGPUBindGroupDescriptor descriptor{};
  explicit FakeDescriptor(uintptr_t buffer, uintptr_t layout = 0x10) {
    std::memset(entries, 0, sizeof entries);
    for (uint32_t i = 0; i < 3; ++i) {
      entries[i].binding = i;
      entries[i].buffer = reinterpret_cast<WGPUBuffer>(buffer + i);
      entries[i].size = 64;
    }
    descriptor.layout = reinterpret_cast<WGPUBindGroupLayout>(layout);
    descriptor.entryCount = 3;
    descriptor.entries = entries;
  }
};

class BindingCache : public ::testing::Test {
 protected:
  void SetUp() override { shutdown_binding_caches(); }
  void TearDown() override {
    shutdown_binding_caches();
    reset_frame_counter(kNoFrame);
  }
  uint64_t add_at(uint32_t frame, uintptr_t buffer) {
    reset_frame_counter(frame);
    return bind_group_ref(FakeDescriptor(buffer).descriptor);
  }
};

TEST_F(BindingCache, KeysCoverHandlesLayoutAndLabelsDoNotCountForSamplers) {
  const uint64_t a = bind_group_key(FakeDescriptor(0x1000).descriptor);
  EXPECT_EQ(a, bind_group_key(FakeDescriptor(0x1000).descriptor));
  EXPECT_NE(a, bind_group_key(FakeDescriptor(0x2000).descriptor));
  EXPECT_NE(a, bind_group_key(FakeDescriptor(0x1000, 0x20).descriptor));
  FakeDescriptor padded(0x1000);
  reinterpret_cast<uint8_t*>(&padded.entries[1])[12] = 1;  // the padding after `binding`
  EXPECT_NE(a, bind_group_key(padded.descriptor));

  WGPUSamplerDescriptor first{};
  first.label = {"one", 3};
  first.maxAnisotropy = 4;
  WGPUSamplerDescriptor second = first;
  second.label = {"two", 3};
  EXPECT_EQ(sampler_key(first), sampler_key(second));
  second.maxAnisotropy = 8;
  EXPECT_NE(sampler_key(first), sampler_key(second));
  sampler_ref(first);
  sampler_ref(first);
  EXPECT_EQ(cached_sampler_count(), 1u);
}

TEST_F(BindingCache, PeriodicPruneEvery16FramesAtAge33) {
  struct Case {
    uint32_t current;
    bool kept;
  };
  const Case cases[] = {{48, false}, {32, true}, {47, true}, {42, true}, {64, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    shutdown_binding_caches();
    const uint64_t key = add_at(10, 0x1000);
    add_at(c.current, 0x3000);  // a fresh entry, always kept
    prune_bind_groups(c.current - 1);
    EXPECT_EQ(touch_bind_group(key), c.kept);
    EXPECT_EQ(cached_bind_group_count(), c.kept ? 2u : 1u);
  }
}

TEST_F(BindingCache, InvalidationIsServedOneFrameLater) {
  const uint64_t old_key = add_at(99, 0x1000);
  const uint64_t recent_key = add_at(100, 0x2000);
  invalidate_bind_groups();
  EXPECT_EQ(bind_group_invalidation_mark(), 102u);
  const uint64_t next_key = add_at(101, 0x3000);
  prune_bind_groups(100);  // 101 < 102: not yet
  EXPECT_EQ(cached_bind_group_count(), 3u);
  prune_bind_groups(101);
  EXPECT_EQ(bind_group_invalidation_mark(), kNoFrame);
  reset_frame_counter(101);
  testing::LogCapture log;
  EXPECT_FALSE(touch_bind_group(old_key));
  EXPECT_FALSE(touch_bind_group(recent_key));
  EXPECT_TRUE(touch_bind_group(next_key));
  EXPECT_TRUE(log.lines().empty());  // touching a missing key says nothing
  EXPECT_FALSE(find_bind_group(old_key));
  EXPECT_EQ(log.count(fmt::format("find_bind_group: {:x} is not in the cache (expired?)", old_key)), 1);
  // A later request overwrites an unserved one; none is made while no frame runs.
  reset_frame_counter(200);
  invalidate_bind_groups();
  reset_frame_counter(201);
  invalidate_bind_groups();
  EXPECT_EQ(bind_group_invalidation_mark(), 203u);
  prune_bind_groups(202);
  reset_frame_counter(kNoFrame);
  invalidate_bind_groups();
  EXPECT_EQ(bind_group_invalidation_mark(), kNoFrame);
}

}  // namespace
}  // namespace ruvive::gfx
