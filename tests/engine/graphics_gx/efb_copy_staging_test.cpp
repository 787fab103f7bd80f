// EFB copy staging: slots, read-back requests and consuming them, with a thread as the render
// worker.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/foundation/efb_copy_staging.hpp"
#include "engine/graphics/cgfx.hpp"
#include "recording_gx.hpp"

namespace {

using recording_gx::Count;

class EfbCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEfbCopyStagingForTest(1);
    recording_gx::Clear();
    recording_gx::ReadbackRequests().clear();
  }
  void TearDown() override { ResetEfbCopyStagingForTest(1); }
  std::uint8_t destinations_[40][64] = {};
};

// The render worker's side: odd while writing, the pixels, then the next even value.
void Fill(const recording_gx::ReadbackRequest& r, std::uint8_t value) {
  auto* seq = reinterpret_cast<std::atomic<std::uint32_t>*>(r.sequence);
  const std::uint32_t s = seq->load();
  seq->store(s + 1, std::memory_order_relaxed);
  std::memset(r.buffer, value, r.size);
  seq->store(s + 2, std::memory_order_release);
}

TEST_F(EfbCopyTest, SpareTargetsAreStableAndResizedOnlyAsNewSlots) {
  void* a = EfbCopyStagingTarget(destinations_[0], 4, 4, 2);
  EXPECT_NE(a, destinations_[0]);
  EXPECT_EQ(EfbCopyStagingTarget(destinations_[0], 4, 4, 2), a);
  void* b = EfbCopyStagingTarget(destinations_[0], 4, 8, 2);
  EXPECT_NE(b, a);
  EXPECT_EQ(EfbCopyStagingTarget(destinations_[0], 0, 8, 2), destinations_[0]);
}

TEST_F(EfbCopyTest, RequestsAndConsumes) {
  RequestEfbCopyReadback(destinations_[0], 4, 4, 2);
  ASSERT_EQ(recording_gx::ReadbackRequests().size(), 1u);
  const auto request = recording_gx::ReadbackRequests()[0];
  EXPECT_EQ(request.size, 32u);
  ConsumeEfbCopyReadback(destinations_[0], 4, 4, 2);  // nothing written yet
  EXPECT_EQ(destinations_[0][0], 0);
  Fill(request, 7);
  testing::internal::CaptureStderr();
  ConsumeEfbCopyReadback(destinations_[0], 4, 4, 2);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[efb-copy] first spare-buffer copy landed (4x4, 32 bytes, sequence 2)"),
            std::string::npos);
  EXPECT_EQ(destinations_[0][31], 7);
  EXPECT_EQ(destinations_[0][32], 0);
  destinations_[0][0] = 99;
  ConsumeEfbCopyReadback(destinations_[0], 4, 4, 2);  // sequence 2 again: nothing copied
  EXPECT_EQ(destinations_[0][0], 99);
  EXPECT_EQ(EfbCopyCounters().fills, 1u);
}

TEST_F(EfbCopyTest, SlotsRecycleLeastRecentlyUsedAndNeverUnderAPendingRequest) {
  for (int i = 0; i < 32; ++i) RequestEfbCopyReadback(destinations_[i], 4, 4, 1);
  // Every slot has a request the worker has not started: a 33rd destination is dropped.
  testing::internal::CaptureStderr();
  RequestEfbCopyReadback(destinations_[32], 4, 4, 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[efb-copy] no staging slot for 4x4 at"), std::string::npos) << err;
  EXPECT_EQ(EfbCopyCounters().dropped, 1u);
  // The worker finishes every request but the first slot's; the least recently stamped of the
  // others (slot 1) is recycled.
  const auto requests = recording_gx::ReadbackRequests();
  for (int i = 1; i < 32; ++i) Fill(requests[i], 1);
  RequestEfbCopyReadback(destinations_[33], 4, 4, 1);
  EXPECT_EQ(EfbCopyCounters().recycled, 1u);
  EXPECT_EQ(FindEfbCopySlotByTarget(destinations_[1]), nullptr);
  EXPECT_NE(FindEfbCopySlotByTarget(destinations_[0]), nullptr);
  EXPECT_NE(FindEfbCopySlotByTarget(destinations_[33]), nullptr);
  // A slot whose worker is mid-write is never taken either.
  auto* seq = reinterpret_cast<std::atomic<std::uint32_t>*>(requests[0].sequence);
  seq->store(1);
  for (int i = 2; i < 32; ++i) RequestEfbCopyReadback(destinations_[i], 4, 4, 1);
  RequestEfbCopyReadback(destinations_[34], 4, 4, 1);
  EXPECT_EQ(EfbCopyCounters().dropped, 2u);
}

TEST_F(EfbCopyTest, TornReadBacksAreCopiedAgain) {
  std::vector<std::uint8_t> big(256 * 256 * 4);
  RequestEfbCopyReadback(big.data(), 256, 256, 4);
  const auto request = recording_gx::ReadbackRequests()[0];
  auto* seq = reinterpret_cast<std::atomic<std::uint32_t>*>(request.sequence);
  seq->store(6);
  std::atomic<bool> stop{false};
  // The render worker writes again and again while the main thread consumes.
  std::thread worker([&] {
    std::uint8_t value = 1;
    while (!stop.load()) Fill(request, value++);
  });
  testing::internal::CaptureStderr();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (EfbCopyCounters().torn == 0 && std::chrono::steady_clock::now() < until) {
    ConsumeEfbCopyReadback(big.data(), 256, 256, 4);
  }
  stop = true;
  worker.join();
  testing::internal::GetCapturedStderr();
  EXPECT_GT(EfbCopyCounters().torn, 0u);
  // Once the worker is done, the next consume takes the complete buffer.
  ConsumeEfbCopyReadback(big.data(), 256, 256, 4);
  const std::uint8_t last = static_cast<std::uint8_t*>(request.buffer)[0];
  for (std::size_t i = 0; i < big.size(); i += 4099) ASSERT_EQ(big[i], last);
  EXPECT_EQ(seq->load() & 1, 0u);
}

TEST_F(EfbCopyTest, OffOnlyForExactlyZero) {
  ResetEfbCopyStagingForTest(0);
  RequestEfbCopyReadback(destinations_[0], 4, 4, 1);
  EXPECT_TRUE(recording_gx::ReadbackRequests().empty());
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* value : {"0", "00", "1", ""}) {
    const int expected = std::strcmp(value, "0") == 0 ? 0 : 1;
    EXPECT_EXIT(
        {
          setenv("ZK2_EFB_COPY", value, 1);
          ResetEfbCopyStagingForTest(-1);
          std::exit(EfbCopyStagingEnabled() ? 1 : 0);
        },
        ::testing::ExitedWithCode(expected), "")
        << value;
  }
}

TEST_F(EfbCopyTest, BindingACopyConsumesItsReadBackFirst) {
  EXPECT_EQ(CGfx::CopyBytesPerTexel(2), 0);
  EXPECT_EQ(CGfx::CopyBytesPerTexel(6), 4);
  void* target = EfbCopyStagingTarget(destinations_[5], 4, 4, 2);
  RequestEfbCopyReadback(target, 4, 4, 2);
  Fill(recording_gx::ReadbackRequests()[0], 3);
  // IA4 reports texel size 0 but the slot's full 32 bytes are copied.
  CGfx::CopyFramebufferToTexture(4, 4, 2, target, 7);
  EXPECT_EQ(static_cast<std::uint8_t*>(target)[31], 3);
  EXPECT_EQ(Count("GXBindTextureObject"), 1u);
}

}  // namespace
