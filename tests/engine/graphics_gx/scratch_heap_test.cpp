// The GPU scratch heap: blocks taken back once the GPU passed their token.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/graphics/scratch_heap.hpp"
#include "recording_gx.hpp"

namespace {

alignas(32) std::uint8_t gBlock[16384];
std::int64_t gTicks = 0;
std::int64_t FakeTicks() { return gTicks += 100000; }

class ScratchHeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetScratchHeapForTest();
    SetScratchClockForTest(FakeTicks);
    recording_gx::Clear();
    recording_gx::SetReachedToken(0xFFFF);
    recording_gx::SetTokenReadHook(nullptr);
    SetScratchHeap(gBlock, sizeof gBlock);
  }
  void TearDown() override {
    recording_gx::SetTokenReadHook(nullptr);
    SetScratchClockForTest(nullptr);
    ResetScratchHeapForTest();
  }
};

TEST_F(ScratchHeapTest, RoundsTo32AndStartsTheTokenCount) {
  void* a = ScratchAlloc(50);
  void* b = ScratchAlloc(1);
  EXPECT_EQ(a, gBlock);
  EXPECT_EQ(static_cast<std::uint8_t*>(b) - static_cast<std::uint8_t*>(a), 64);
  // The start token goes out and the FIFO is flushed before its wait.
  const auto names = recording_gx::Names();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], "GXWriteDrawSyncToken");
  EXPECT_EQ(names[1], "GXFlushFifo");
  EXPECT_EQ(ScratchNextToken(), 1);
  EXPECT_EQ(recording_gx::Count("GXInvalidateVertexCache"), 1u);  // the ring's start
}

TEST_F(ScratchHeapTest, TokensWrapAtSixteenBits) {
  ScratchAlloc(32);
  // Token 0xFFFD was issued before the count wrapped to 3; 2 after it.
  SetScratchHeap(gBlock, sizeof gBlock);
  recording_gx::SetReachedToken(0xFFF0);
  for (std::uint32_t i = 1; i < 0xFFFD; ++i) IssueScratchToken();
  ASSERT_EQ(ScratchNextToken(), 0xFFFD);
  ScratchAlloc(32);  // tagged 0xFFFD
  for (int i = 0; i < 5; ++i) IssueScratchToken();
  ASSERT_EQ(ScratchNextToken(), 2);
  ScratchAlloc(32);  // tagged 2
  IssueScratchToken();
  recording_gx::SetReachedToken(0xFFFE);
  ReclaimScratch();
  EXPECT_EQ(ScratchPendingCount(), 1u);
}

int gReads = 0;
void ReachAllAfterSomeReads() {
  if (++gReads == 5) recording_gx::SetReachedToken(150);
}

TEST_F(ScratchHeapTest, AtMost150BlocksWaitForTheGpu) {
  ScratchAlloc(32);
  recording_gx::SetReachedToken(0);
  for (int i = 0; i < 150; ++i) {
    ScratchAlloc(16);
    IssueScratchToken();
  }
  EXPECT_EQ(ScratchPendingCount(), 151u);
  gReads = 0;
  recording_gx::SetTokenReadHook(ReachAllAfterSomeReads);
  ReclaimScratch();
  EXPECT_EQ(ScratchPendingCount(), 0u);
  EXPECT_EQ(ScratchResyncCount(), 0u);
}

TEST_F(ScratchHeapTest, AWaitThatNeverEndsResynchronises) {
  recording_gx::SetReachedToken(0);  // the start token is never answered
  ScratchAlloc(32);
  EXPECT_EQ(ScratchResyncCount(), 1u);
  for (int i = 0; i < 200; ++i) {
    ScratchAlloc(16);
    IssueScratchToken();
  }
  // More than 150 pending and the GPU stands still: the wait gives up and starts again.
  EXPECT_LE(ScratchPendingCount(), 151u);
  EXPECT_GE(ScratchResyncCount(), 2u);
  // A full ring whose blocks the GPU never frees: allocation resynchronises instead of spinning.
  SetScratchHeap(gBlock, sizeof gBlock);
  for (int i = 0; i < 140; ++i) ASSERT_NE(ScratchAlloc(32), nullptr);
  EXPECT_EQ(ScratchAlloc(20000), nullptr);  // larger than the heap
}

}  // namespace
