#include "engine/foundation/aram_manager.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "aram/aram.hpp"
#include "engine/foundation/aram_backed_buffer.hpp"
#include "engine/foundation/gpu_free_queue.hpp"
#include "kit_config.hpp"
#include "tests/fixtures/game_heap.hpp"

namespace {

// ARAM started as the engine's start-up does; the pools go again at the end of each test.
class AramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ruvive::kit_config().mem2Size = 0x1000000;
    static std::uint32_t stack[16];
    ARInit(stack, 16);
    CARAMManager::Initialize(2048, 0x600000, 4096);
  }
  void TearDown() override { CARAMManager::Shutdown(); }
  fixtures::GameHeap heap_{std::size_t{8} << 20};
};

TEST(AramManagerBefore, AllocBeforeInitializeIsRefused) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(CARAMManager::Alloc(64, 0), CARAMManager::InvalidAddress());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "CARAMManager::Alloc(64) before CARAMManager::Initialize initialised the ARAM pools\n");
}

TEST_F(AramTest, TheFirstPoolMadeIsPoolOne) {
  const auto one = CARAMManager::PoolStats(1);
  const auto zero = CARAMManager::PoolStats(0);
  EXPECT_EQ(one.blockSize, 2048u);
  EXPECT_EQ(one.blockCount, 0x600000u / 2048);
  EXPECT_EQ(zero.blockSize, 4096u);
  // Pool 0 lies behind pool 1 and takes the rest of ARAM less the reserved low area.
  EXPECT_EQ(zero.base, one.base + 0x600000);
  EXPECT_EQ(zero.blockCount, (0x1000000u - 0x600000u - one.base) / 4096);
}

TEST_F(AramTest, FirstFitInBlocks) {
  const std::uint32_t base = CARAMManager::PoolStats(1).base;
  const std::uint32_t a = CARAMManager::Alloc(1, 1);
  const std::uint32_t b = CARAMManager::Alloc(3000, 1);
  const std::uint32_t c = CARAMManager::Alloc(2048, 1);
  EXPECT_EQ(a, base);
  EXPECT_EQ(b, base + 2048);
  EXPECT_EQ(c, base + 3 * 2048);
  EXPECT_EQ(CARAMManager::PoolStats(1).inUse, 4u);
  EXPECT_TRUE(CARAMManager::Free(b, 1));
  EXPECT_EQ(CARAMManager::PoolStats(1).inUse, 2u);
  EXPECT_EQ(CARAMManager::Alloc(4096, 1), b);  // both freed blocks take it
  EXPECT_EQ(CARAMManager::PoolStats(1).peak, 4u);
  EXPECT_EQ(CARAMManager::Alloc(0x600000, 1), CARAMManager::InvalidAddress());
  EXPECT_FALSE(CARAMManager::Free(CARAMManager::InvalidAddress(), 1));
}

TEST_F(AramTest, TransfersCopyAndCompleteWhenCallbacksRun) {
  const std::uint32_t at = CARAMManager::Alloc(64, 0);
  std::vector<std::uint8_t> out(64, 0xAB), back(64, 0);
  const std::int32_t id = CARAMManager::DMAToARAM(out.data(), at, 64, false);
  EXPECT_EQ(CARAMManager::PendingTransfers(), 1u);
  EXPECT_TRUE(CARAMManager::IsDMADone(id));  // runs the callbacks; the id stays known
  EXPECT_EQ(CARAMManager::PendingTransfers(), 1u);
  EXPECT_TRUE(CARAMManager::CheckDMA(id));  // done: forgotten
  EXPECT_EQ(CARAMManager::PendingTransfers(), 0u);
  EXPECT_TRUE(CARAMManager::IsDMADone(id));  // forgotten ids count as done
  CARAMManager::WaitForDMA(CARAMManager::DMAFromARAM(at, back.data(), 64, false));
  EXPECT_EQ(back, out);
  CARAMManager::DMAFromARAM(at, back.data(), 64, false);
  CARAMManager::CollectFinishedDMA();
  EXPECT_EQ(CARAMManager::PendingTransfers(), 0u);
}

TEST_F(AramTest, TransferIdsWrapFromMinusTwoToZero) {
  std::vector<std::uint8_t> b(32);
  const std::uint32_t at = CARAMManager::Alloc(32, 0);
  EXPECT_EQ(CARAMManager::DMAToARAM(b.data(), at, 32, false), 0);
  EXPECT_EQ(CARAMManager::DMAToARAM(b.data(), at, 32, false), 1);
  CARAMManager::SetNextTransferIdForTests(-2);
  EXPECT_EQ(CARAMManager::DMAToARAM(b.data(), at, 32, false), -2);
  EXPECT_EQ(CARAMManager::DMAToARAM(b.data(), at, 32, false), 0);
  CARAMManager::WaitForAllDMA();
}

std::uint8_t* HeapBytes(std::uint32_t n, std::uint8_t fill) {
  static const CAllocCallStack label{0, "test", "block"};
  auto* p = static_cast<std::uint8_t*>(GameHeapAlloc(n, 0, 0, 0, &label));
  std::memset(p, fill, n);
  return p;
}

TEST_F(AramTest, BackedBuffersThroughTheirStates) {
  EnableGpuDeferredFree();
  using B = CARAMBackedBuffer;
  B block(HeapBytes(4096, 0x5A), 4096, true);
  EXPECT_EQ(block.State(), B::kResident);
  EXPECT_FALSE(block.IsMirrored());
  const std::uint32_t inUse = CARAMManager::PoolStats(0).inUse;

  // Transfers stay in flight while completions are held: each operation's state can be seen.
  CARAMManager::HoldCompletionsForTests(true);
  struct Step {
    const char* what;
    bool (B::*op)();
    B::EState after;
  };
  const Step steps[] = {
      {"evict: on its way out", &B::Evict, B::kToARAM},
      {"wanted back while going out", &B::MakeResident, B::kToARAMWantedBack},
      {"out again", &B::Evict, B::kToARAM},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    (block.*s.op)();
    EXPECT_EQ(block.State(), s.after);
    EXPECT_EQ(B::CountInState(s.after), 1u);
  }
  EXPECT_FALSE(block.Update());
  CARAMManager::HoldCompletionsForTests(false);
  B::UpdateAll();
  EXPECT_EQ(block.State(), B::kInARAM);
  EXPECT_EQ(block.PeekData(), nullptr);
  EXPECT_EQ(CARAMManager::PoolStats(0).inUse, inUse + 1);

  CARAMManager::HoldCompletionsForTests(true);
  const Step back[] = {
      {"made resident: on its way back", &B::MakeResident, B::kFromARAM},
      {"sent out while coming back", &B::Evict, B::kFromARAMSentOut},
      {"and wanted back again", &B::MakeResident, B::kFromARAM},
  };
  for (const Step& s : back) {
    SCOPED_TRACE(s.what);
    (block.*s.op)();
    EXPECT_EQ(block.State(), s.after);
  }
  CARAMManager::HoldCompletionsForTests(false);
  B::UpdateAll();
  // Arrived: resident with its data, and the ARAM space of a non-mirrored block is freed.
  EXPECT_EQ(block.State(), B::kResident);
  EXPECT_EQ(static_cast<std::uint8_t*>(block.GetData())[4095], 0x5A);
  EXPECT_EQ(CARAMManager::PoolStats(0).inUse, inUse);
  EXPECT_FALSE(CARAMManager::IsValidAddress(block.AramAddress()));

  // Destroying a block in transit waits for its transfer.
  CARAMManager::HoldCompletionsForTests(true);
  {
    B leaving(HeapBytes(64, 3), 64, true);
    leaving.Evict();
    EXPECT_EQ(leaving.State(), B::kToARAM);
  }
  CARAMManager::HoldCompletionsForTests(false);
  EXPECT_EQ(CARAMManager::PendingTransfers(), 0u);
  EXPECT_EQ(CARAMManager::PoolStats(0).inUse, inUse);

  // Moving leaves the source empty; taking the data empties the block.
  B moved(std::move(block));
  EXPECT_EQ(block.State(), B::kEmpty);
  EXPECT_TRUE(block.Update());
  EXPECT_EQ(moved.State(), B::kResident);
  void* taken = moved.TakeData();
  EXPECT_EQ(moved.State(), B::kEmpty);
  GameHeapFree(taken);
  FlushGpuFreeQueue();
  DisableGpuDeferredFree();
}

TEST_F(AramTest, MirroredBlocksKeepTheirCopy) {
  EnableGpuDeferredFree();
  CARAMBackedBuffer block(HeapBytes(5000, 0x11), 5000, false);
  ASSERT_TRUE(block.IsMirrored());
  const std::uint32_t address = block.AramAddress();
  EXPECT_TRUE(block.Evict());
  EXPECT_EQ(block.State(), CARAMBackedBuffer::kInARAM);  // no copy needed: the main copy goes at once
  EXPECT_EQ(block.PeekData(), nullptr);
  EXPECT_EQ(static_cast<std::uint8_t*>(block.GetData())[4999], 0x11);
  EXPECT_EQ(block.AramAddress(), address);  // kept while resident
  FlushGpuFreeQueue();
  DisableGpuDeferredFree();
}

TEST_F(AramTest, WithARAMFullBlocksStayInMainMemory) {
  EnableGpuDeferredFree();
  const auto pool = CARAMManager::PoolStats(0);
  const std::uint32_t all = CARAMManager::Alloc(pool.blockCount * pool.blockSize, 0);
  ASSERT_TRUE(CARAMManager::IsValidAddress(all));
  CARAMBackedBuffer plain(HeapBytes(64, 1), 64, true);
  EXPECT_FALSE(plain.Evict());
  EXPECT_EQ(plain.State(), CARAMBackedBuffer::kResident);
  // A mirrored block refused its ARAM copy stays an ordinary block in main memory.
  CARAMBackedBuffer mirrored(HeapBytes(64, 2), 64, false);
  EXPECT_FALSE(mirrored.IsMirrored());
  EXPECT_FALSE(mirrored.Evict());
  EXPECT_EQ(static_cast<std::uint8_t*>(mirrored.GetData())[63], 2);
  CARAMManager::Free(all, 0);
  FlushGpuFreeQueue();
  DisableGpuDeferredFree();
}

}  // namespace
