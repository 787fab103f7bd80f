#include "engine/foundation/game_allocator.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/scratch_memory.hpp"
#include "tests/fixtures/game_heap.hpp"

namespace {

constexpr int kSmall = 0;
constexpr int kMedium = 1;
constexpr int kGeneral = 2;

void* Alloc(CGameAllocator& heap, std::uint64_t size, std::uint32_t flags = 0) {
  return heap.Alloc(size, flags, 1, 1, CAllocCallStack(0, "test", "Test"));
}

struct BlockList {
  std::vector<SAllocBlockInfo> blocks;
  static void Visit(const SAllocBlockInfo* info, void* user) { static_cast<BlockList*>(user)->blocks.push_back(*info); }
};

BlockList Walk(CGameAllocator& heap) {
  BlockList list;
  heap.ForEachBlock(&BlockList::Visit, &list);
  return list;
}

const SAllocBlockInfo* FindHeader(const BlockList& list, const void* pointer) {
  for (const SAllocBlockInfo& b : list.blocks)
    if (static_cast<const std::uint8_t*>(b.header) + 64 == pointer) return &b;
  return nullptr;
}

TEST(GameAllocator, RoutesRequestsToTheirTierWithItsGranularity) {
  struct Case {
    std::uint64_t size;
    std::uint32_t flags;
    int tier;
    std::ptrdiff_t stride;  // distance between two consecutive allocations
  };
  const Case cases[] = {
      {1, 0, kSmall, 16},         {56, 0, kSmall, 64},          {57, 0, kMedium, 64},
      {1024, 0, kMedium, 1024},   {1025, 0, kGeneral, 1088 + 64}, {30, kAllocRound32, kMedium, 32},
      {0, 0, kSmall, 16},
  };
  for (const Case& c : cases) {
    fixtures::GameHeap heap(std::size_t{4} << 20, false);
    auto* a = static_cast<std::uint8_t*>(Alloc(heap.allocator(), c.size, c.flags));
    auto* b = static_cast<std::uint8_t*>(Alloc(heap.allocator(), c.size, c.flags));
    ASSERT_NE(a, nullptr) << c.size;
    EXPECT_EQ(heap.allocator().TierOf(a), c.tier) << c.size;
    EXPECT_EQ(b - a, c.stride) << c.size;
  }
}

TEST(GameAllocator, GeneralBlocksCarryLabelsSizesAndTheBlockAccounting) {
  fixtures::GameHeap heap(std::size_t{4} << 20, false);
  SAllocMetrics before;
  heap.allocator().GetMetrics(before, false, false);
  void* p = heap.allocator().Alloc(1025, 0, 1, 1, CAllocCallStack(7, "site.cpp(7)", "CThing"));
  SAllocMetrics after;
  heap.allocator().GetMetrics(after, false, false);
  EXPECT_EQ(after.usedBytes - before.usedBytes, 1088u + 64u);
  EXPECT_EQ(after.requestedBytes - before.requestedBytes, 1025u);
  EXPECT_EQ(after.liveBlocks - before.liveBlocks, 1u);
  SAllocBlockInfo info;
  heap.allocator().GetBlockInfo(info, p);
  EXPECT_EQ(info.size, 1025u);
  EXPECT_EQ(info.allocated, 1);
  EXPECT_STREQ(info.fileAndLine, "site.cpp(7)");
  EXPECT_STREQ(info.typeName, "CThing");
  EXPECT_STREQ(Walk(heap.allocator()).blocks.back().fileAndLine, "MemTail");
}

TEST(GameAllocator, NeighbouringFreeBlocksMergeButMemTailNever) {
  fixtures::GameHeap heap(std::size_t{4} << 20, false);
  CGameAllocator& h = heap.allocator();
  void* p = Alloc(h, 2000);
  void* a = Alloc(h, 2000);
  void* b = Alloc(h, 3000);
  void* q = Alloc(h, 2000);
  ASSERT_TRUE(p && a && b && q);
  const std::size_t before = Walk(h).blocks.size();
  h.Free(a);
  h.Free(b);
  const BlockList merged = Walk(h);
  EXPECT_EQ(merged.blocks.size(), before - 1);
  const SAllocBlockInfo* block = FindHeader(merged, a);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->allocated, 0);
  EXPECT_EQ(block->size, 2048u + 64u + 3008u);

  // A block taken from the top sits right below MemTail; freeing it merges downwards only.
  void* top = Alloc(h, 5000, kAllocFromTop);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(static_cast<std::uint8_t*>(top) + 5056, static_cast<const std::uint8_t*>(Walk(h).blocks.back().header));
  h.Free(top);
  const BlockList after = Walk(h);
  const SAllocBlockInfo& tail = after.blocks.back();
  EXPECT_STREQ(tail.fileAndLine, "MemTail");
  EXPECT_EQ(tail.size, 0u);
  EXPECT_EQ(after.blocks[after.blocks.size() - 2].allocated, 0);
}

TEST(GameAllocator, AFreeBlockOfTheRequestPlusOneHeaderIsTakenWhole) {
  fixtures::GameHeap heap(std::size_t{4} << 20, false);
  CGameAllocator& h = heap.allocator();
  Alloc(h, 2000);
  void* hole = Alloc(h, 1152);
  Alloc(h, 2000);
  h.Free(hole);
  const std::size_t blocks = Walk(h).blocks.size();
  void* p = Alloc(h, 1088);
  EXPECT_EQ(p, hole);
  EXPECT_EQ(Walk(h).blocks.size(), blocks);  // no split: no new header
}

TEST(GameAllocator, ASmallTierFailureSendsTheNext25RequestsElsewhere) {
  fixtures::GameHeap heap(std::size_t{4} << 20, false);
  CGameAllocator& h = heap.allocator();
  std::vector<void*> small;
  for (;;) {
    void* p = Alloc(h, 8);
    if (h.TierOf(p) != kSmall) break;
    small.push_back(p);
  }
  EXPECT_EQ(small.size(), kSmallUnits / 2);
  h.Free(small[100]);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(h.TierOf(Alloc(h, 8)), kMedium) << i;
  EXPECT_EQ(Alloc(h, 8), small[100]);
}

TEST(GameAllocator, MediumRunsCoalesceSoAFullPageServesAgain) {
  fixtures::GameHeap heap(std::size_t{4} << 20, false);
  CGameAllocator& h = heap.allocator();
  std::vector<void*> runs;
  for (int i = 0; i < 4096 / 32; ++i) runs.push_back(Alloc(h, 1024));
  void* extra = Alloc(h, 1024);  // the first page is full: a second page comes from the heap
  EXPECT_EQ(h.TierOf(extra), kMedium);
  // Free every run in an order that merges on both sides, then take one run of the whole page.
  h.Free(extra);  // the second page empties and goes back to the heap
  for (std::size_t i = 0; i < runs.size(); i += 2) h.Free(runs[i]);
  for (std::size_t i = 1; i < runs.size(); i += 2) h.Free(runs[i]);
  std::vector<void*> again;
  for (int i = 0; i < 4096 / 32; ++i) again.push_back(Alloc(h, 1024));
  std::sort(runs.begin(), runs.end());
  std::sort(again.begin(), again.end());
  EXPECT_EQ(again, runs);
}

TEST(GameAllocator, ABrokenGuardStopsTheWalk) {
  fixtures::GameHeap heap(std::size_t{4} << 20, false);
  CGameAllocator& h = heap.allocator();
  auto* p = static_cast<std::uint8_t*>(Alloc(h, 4000));
  EXPECT_NE(h.ForEachBlock(nullptr, nullptr), 0xFFFFFFFFu);
  p[-8] ^= 1;  // the tail guard of its header
  EXPECT_EQ(h.ForEachBlock(nullptr, nullptr), 0xFFFFFFFFu);
  p[-8] ^= 1;
}

TEST(GameAllocator, MetricsResetTheirPeaksSeparatelyAndCountAllocationsSinceTheLastCall) {
  fixtures::GameHeap heap(std::size_t{4} << 20, false);
  CGameAllocator& h = heap.allocator();
  SAllocMetrics m;
  h.GetMetrics(m, false, false);
  void* a = Alloc(h, 5000);
  Alloc(h, 6000);
  h.Free(a);
  h.GetMetrics(m, false, true);
  EXPECT_EQ(m.allocationsSinceLastCall, 2u);
  EXPECT_EQ(m.reservedConstant, 811008u);
  h.GetMetrics(m, false, false);
  EXPECT_EQ(m.allocationsSinceLastCall, 0u);
  EXPECT_EQ(m.peakUsedA, 0u);
  EXPECT_GT(m.peakUsedB, m.usedBytes);
  EXPECT_EQ(m.largestRequest, kSmallMainDataBytes);  // the heap's own areas count too
}

TEST(GameAllocator, AShutDownHeapAcceptsEveryFree) {
  fixtures::GameHeap heap(std::size_t{4} << 20, false);
  void* p = Alloc(heap.allocator(), 5000);
  heap.allocator().Shutdown();
  int dummy = 0;
  EXPECT_TRUE(heap.allocator().Free(p));
  EXPECT_TRUE(heap.allocator().Free(&dummy));
  EXPECT_EQ(Alloc(heap.allocator(), 16), nullptr);
}

TEST(GameHeapEntryPoints, GameNewOfZeroTouchesNothing) {
  fixtures::GameHeap heap;
  SAllocMetrics before, after;
  GameHeapGetMetrics(before, false, false);
  EXPECT_EQ(GameNew(0), nullptr);
  GameHeapGetMetrics(after, false, false);
  EXPECT_EQ(after.allocationsSinceLastCall, 0u);
}

TEST(GameHeapEntryPoints, AFailedRequestPrintsItsFullSizeAndTheReport) {
  fixtures::GameHeap heap;
  testing::internal::CaptureStderr();
  EXPECT_EQ(GameHeapAlloc(5000000000ull, 0, 1, 1, nullptr), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[heap] out of memory: "), std::string::npos) << err;
  EXPECT_NE(err.find("Alloc failed - Size: 5000000000, Used: "), std::string::npos) << err;
}

struct OomState {
  int calls = 0;
  int depthInside = -1;
  void* spare = nullptr;
  bool helperAllocated = false;
};

void OnOutOfMemory(void* user, std::uint64_t) {
  auto* state = static_cast<OomState*>(user);
  ++state->calls;
  state->depthInside = HeapLockDepth();
  // Another thread that needs the heap: it would wait forever if this thread still held it.
  std::thread helper([state] {
    void* p = GameHeapAlloc(3000, 0, 1, 1, nullptr);
    state->helperAllocated = p != nullptr;
    GameHeapFree(p);
  });
  helper.join();
  GameHeapFree(state->spare);
  state->spare = nullptr;
}

TEST(GameHeapEntryPoints, TheOutOfMemoryCallbackRunsUnlockedOnItsOwnThreadThenOneRetry) {
  fixtures::GameHeap heap(std::size_t{3} << 20);
  OomState state;
  SAllocMetrics m;
  GameHeapGetMetrics(m, false, false);
  const std::uint32_t spareBytes = m.freeBytes / 2 + 4096;
  state.spare = GameHeapAlloc(spareBytes, 0, 1, 1, nullptr);
  ASSERT_NE(state.spare, nullptr);
  GameHeapSetOutOfMemoryCallback(&OnOutOfMemory, &state);

  // A failure on another thread goes straight to the report.
  testing::internal::CaptureStderr();
  std::thread other([&] { EXPECT_EQ(GameHeapAlloc(spareBytes, 0, 1, 1, nullptr), nullptr); });
  other.join();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(state.calls, 0);

  void* p = nullptr;
  {
    GameHeapLockScope outer;
    p = GameHeapAlloc(spareBytes, 0, 1, 1, nullptr);
    EXPECT_EQ(HeapLockDepth(), 1);
  }
  EXPECT_EQ(state.calls, 1);
  EXPECT_EQ(state.depthInside, 0);
  EXPECT_TRUE(state.helperAllocated);
  EXPECT_NE(p, nullptr);  // the retry found the memory the callback gave back
  GameHeapSetOutOfMemoryCallback(nullptr, nullptr);
}

// The program's objects come zero-filled even where the runtime heap hands back a block it had
// just freed dirty (libraries' allocations are left as they come).
TEST(GlobalNew, ProgramObjectsComeZeroFilledFromReusedMemory) {
  for (const std::size_t size : {std::size_t{24}, std::size_t{4096}, std::size_t{65536}, std::size_t{1} << 20}) {
    for (int form = 0; form < 2; ++form) {
      auto* dirty = static_cast<unsigned char*>(form == 0 ? ::operator new(size) : ::operator new[](size));
      std::memset(dirty, 0xA5, size);
      if (form == 0) ::operator delete(dirty);
      else ::operator delete[](dirty);
      auto* p = static_cast<unsigned char*>(form == 0 ? ::operator new(size) : ::operator new[](size));
      bool zero = true;
      for (std::size_t i = 0; i < size; ++i) zero &= p[i] == 0;
      EXPECT_TRUE(zero) << size << " form " << form;
      if (form == 0) ::operator delete(p);
      else ::operator delete[](p);
    }
  }
}

TEST(GlobalDelete, SendsGameHeapPointersToTheGameHeap) {
  fixtures::GameHeap heap;
  SetGameHeapBounds(heap.arenaBegin(), heap.arenaEnd());
  const std::uint32_t live = heap.LiveBlocks();
  void* game = GameNew(4000);
  EXPECT_EQ(heap.LiveBlocks(), live + 1);
  ::operator delete(game);
  EXPECT_EQ(heap.LiveBlocks(), live);
  auto* runtime = new std::uint32_t[8];
  EXPECT_EQ(runtime[3], 0u);  // runtime-heap objects come zero-filled
  EXPECT_FALSE(IsInGameHeap(runtime));
  delete[] runtime;
  EXPECT_EQ(heap.LiveBlocks(), live);
  SetGameHeapBounds(nullptr, nullptr);
}

TEST(ScratchStack, ReleasesInReverseOrderAndMarksOutOfOrderReleases) {
  void* a = ScratchStackAlloc(10);
  void* b = ScratchStackAlloc32(40);
  EXPECT_EQ(a, ScratchStackBase());
  EXPECT_EQ(static_cast<std::uint8_t*>(b) - static_cast<std::uint8_t*>(a), 12);
  EXPECT_EQ(ScratchStackBytesInUse(), 12u + 64u);
  EXPECT_EQ(ScratchStackFree(b), 1);
  EXPECT_EQ(ScratchStackBytesInUse(), 12u);
  EXPECT_EQ(ScratchStackFree(a), 0);
  EXPECT_EQ(ScratchStackBytesInUse(), 0u);

  a = ScratchStackAlloc(100);
  b = ScratchStackAlloc(100);
  ScratchStackFree(a);  // out of order
  EXPECT_TRUE(ScratchStackOutOfOrder());
  EXPECT_EQ(ScratchStackBytesInUse(), 200u);
  ScratchStackFree(b);
  EXPECT_FALSE(ScratchStackOutOfOrder());
  EXPECT_EQ(ScratchStackBytesInUse(), 0u);

  std::vector<void*> nested;
  for (int i = 0; i < 17; ++i) nested.push_back(ScratchStackAlloc(16));
  EXPECT_NE(nested.back(), nullptr);
  EXPECT_TRUE(ScratchStackOutOfOrder());
  EXPECT_EQ(ScratchStackAlloc(kScratchStackBytes), nullptr);
  for (int i = 16; i >= 0; --i) ScratchStackFree(nested[i]);
  EXPECT_EQ(ScratchStackBytesInUse(), 0u);
}

TEST(RingArena, WrapsWhenTheOldestBlocksAreFreed) {
  std::uint8_t data[100];
  CRingArena ring(data, 100, 1);
  void* a = ring.Alloc(40);
  void* b = ring.Alloc(40);
  EXPECT_EQ(a, data);
  EXPECT_EQ(b, data + 40);
  EXPECT_EQ(ring.Alloc(40), nullptr);  // 20 left at the top, nothing free at the start
  ring.Free(a, 40);
  void* c = ring.Alloc(40);  // wraps: the region left behind starts at 40
  EXPECT_EQ(c, data);
  EXPECT_EQ(ring.Older(), 40);
  EXPECT_EQ(ring.Alloc(10), nullptr);  // would overlap the region left behind
  ring.Free(b, 40);
  EXPECT_EQ(ring.Older(), 80);
  ring.Free(c, 40);
  EXPECT_EQ(ring.Older(), -1);
  EXPECT_EQ(ring.Start(), 0);
  EXPECT_EQ(ring.Top(), 0);
}

}  // namespace
