// ByteBuffer: owned growth by doubling, zero-filling operations, and the window that aborts
// instead of growing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/byte_buffer.hpp"

namespace ruvive::gfx {
namespace {

TEST(ByteBuffer, GrowthTable) {
  struct Step {
    enum Op { kAppend, kUninitialized, kZeroed, kReserve } op;
    uint64_t n;
    uint64_t size, capacity;  // after the step
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"first append allocates exactly, the next doubles", {{Step::kAppend, 10, 10, 10}, {Step::kAppend, 1, 11, 20}}},
      {"growth takes twice the capacity, not the need",
       {{Step::kReserve, 12, 0, 12}, {Step::kAppend, 10, 10, 12}, {Step::kAppend, 5, 15, 24}}},
      {"a need above twice is taken as is", {{Step::kAppend, 4, 4, 4}, {Step::kZeroed, 100, 104, 104}}},
      {"reserve keeps the size", {{Step::kReserve, 100, 0, 100}, {Step::kUninitialized, 100, 100, 100}}},
      {"an empty append leaves an empty buffer empty", {{Step::kAppend, 0, 0, 0}}},
  };
  const std::vector<uint8_t> ones(256, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteBuffer buffer;
    for (const Step& step : c.steps) {
      switch (step.op) {
        case Step::kAppend: buffer.append(ones.data(), step.n); break;
        case Step::kUninitialized: buffer.append_uninitialized(step.n); break;
        case Step::kZeroed: buffer.append_zeroed(step.n); break;
        case Step::kReserve: buffer.reserve(step.n); break;
      }
      EXPECT_EQ(buffer.size(), step.size);
      EXPECT_EQ(buffer.capacity(), step.capacity);
      EXPECT_EQ(buffer.owned(), buffer.capacity() > 0);
    }
  }
}

TEST(ByteBuffer, ZeroFillCoversOnlyMemoryObtainedByGrowth) {
  ByteBuffer buffer;
  buffer.reserve(100);
  const uint8_t* data = buffer.data();
  for (int i = 0; i < 100; ++i) ASSERT_EQ(data[i], 0) << i;

  ByteBuffer grown;
  const uint8_t bytes[3] = {7, 8, 9};
  grown.append(bytes, 3);
  grown.append(bytes, 3);  // capacity 6
  uint8_t* tail = grown.append_zeroed(10);
  EXPECT_EQ(grown.capacity(), 16u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(tail[i], 0) << i;
  EXPECT_EQ(std::memcmp(grown.data(), "\x07\x08\x09\x07\x08\x09", 6), 0);
}

TEST(ByteBuffer, WindowsWriteInPlaceAndMoveAway) {
  uint8_t mapped[1024] = {};
  ByteBuffer window;
  window.append("abc", 3);  // owned memory is freed by the window
  window.make_window(mapped, sizeof mapped);
  EXPECT_FALSE(window.owned());
  EXPECT_EQ(window.size(), 0u);
  EXPECT_EQ(window.capacity(), 1024u);
  window.append("xyz", 3);
  EXPECT_EQ(std::memcmp(mapped, "xyz", 3), 0);
  ByteBuffer moved = std::move(window);
  EXPECT_EQ(moved.data(), mapped);
  EXPECT_EQ(window.data(), nullptr);
  EXPECT_EQ(window.capacity(), 0u);
}

TEST(ByteBufferDeathTest, AWindowThatIsFullAborts) {
  EXPECT_DEATH(
      {
        static uint8_t mapped[1024];
        ByteBuffer window;
        window.make_window(mapped, sizeof mapped);
        window.append_uninitialized(1020);
        window.append_uninitialized(4);  // exactly full: fine
        window.append_uninitialized(1);
      },
      "ByteBuffer::resize: 1025 bytes requested but the window is 1024 bytes - a frame needs more than its staging "
      "window \\(see StorageBufferSize in gfx/resources\\)");
}

}  // namespace
}  // namespace ruvive::gfx
