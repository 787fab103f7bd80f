#include "aram/aram.hpp"
#include "kit_config.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> g_order;

TEST(Aram, WithoutASizeItStaysOffAndAllocationsAreFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ruvive::kit_config().mem2Size = 0;
  uint32_t stack[4];
  EXPECT_EQ(ARInit(stack, 4), 0u);
  EXPECT_FALSE(ARIsInitialized());
  EXPECT_DEATH(ARAlloc(32), "uninitialized or unaligned");
}

TEST(Aram, StackAllocationCopiesAndCompletions) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ruvive::kit_config().mem2Size = 0x01000000;
  static uint32_t stack[8];
  ASSERT_EQ(ARInit(stack, 8), 0x4000u);
  EXPECT_EQ(ARInit(stack, 8), 0x4000u);
  EXPECT_EQ(ARTotalSize(), 0x01000000u);
  EXPECT_DEATH(ARAlloc(31), "unaligned");
  EXPECT_EQ(ARAlloc(0), 0x4000u);
  uint32_t a = ARAlloc(64);
  EXPECT_EQ(a, 0x4000u);
  uint8_t src[64], dst[64] = {};
  for (int i = 0; i < 64; ++i) src[i] = uint8_t(i);
  auto cb = [](ARQueueRequest* r) { g_order.push_back(int(reinterpret_cast<uintptr_t>(r))); };
  ARTransfer(reinterpret_cast<ARQueueRequest*>(1), 0, 0, 0, reinterpret_cast<uintptr_t>(src), a, 64, cb);
  ARTransfer(reinterpret_cast<ARQueueRequest*>(2), 0, 1, 0, a, reinterpret_cast<uintptr_t>(dst), 64, cb);
  ARTransfer(reinterpret_cast<ARQueueRequest*>(3), 0, 1, 0, 0x01000000, 0, 0, cb);  // empty, at the end
  EXPECT_TRUE(g_order.empty());
  ARDeliverCompletions();
  EXPECT_EQ(g_order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(std::vector<uint8_t>(dst, dst + 64), std::vector<uint8_t>(src, src + 64));
  EXPECT_EQ(ARPointerOfOffset(a)[5], 5);
  EXPECT_EQ(ARPointerOfOffset(0x01000000), nullptr);
  EXPECT_DEATH(ARTransfer(nullptr, 0, 0, 0, reinterpret_cast<uintptr_t>(src), 0x00FFFFF0, 64, nullptr),
               "Invalid ARAM DMA");
  EXPECT_DEATH(ARTransfer(nullptr, 0, 2, 0, 0, 0, 0, nullptr), "Invalid ARAM DMA direction 2");
  uint32_t length = 0;
  EXPECT_EQ(ARFree(&length), 0x4000u);
  EXPECT_EQ(length, 64u);
  EXPECT_EQ(ARFree(&length), 0x4000u);
  EXPECT_EQ(length, 0u);
  EXPECT_DEATH(ARFree(nullptr), "empty allocation stack");
  EXPECT_EQ(ARAlloc(0x00FFC000), 0x4000u);
  EXPECT_DEATH(ARAlloc(32), "out of ARAM");
}

}  // namespace
