#include "engine/foundation/basics.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "engine/foundation/element_arena.hpp"
#include "engine/foundation/gpu_free_queue.hpp"
#include "tests/fixtures/game_heap.hpp"

namespace {

TEST(Random16, FollowsTheLinearCongruentialSequence) {
  CRandom16 random(0);
  EXPECT_EQ(random.Next(), 0u);
  EXPECT_EQ(random.GetSeed(), 12345u);
  EXPECT_EQ(random.Next(), 0xD3DCu);
  EXPECT_EQ(random.Next(), 0xA704u);
  EXPECT_EQ(random.Range(5, 5), 5);
  for (int i = 0; i < 100; ++i) {
    const int v = random.Range(-3, 4);
    EXPECT_GE(v, -3);
    EXPECT_LE(v, 4);
    const float f = random.Range(2.0f, 3.0f);
    EXPECT_GE(f, 2.0f);
    EXPECT_LE(f, 3.0f);
  }
}

TEST(RandomScope, NestedScopesRestoreTheOuterGenerator) {
  CRandom16 outer(1), inner(2);
  EXPECT_EQ(GetCurrentRandom(), nullptr);
  {
    CRandomScope a(outer);
    EXPECT_EQ(GetCurrentRandom(), &outer);
    {
      CRandomScope b(inner);
      EXPECT_EQ(GetCurrentRandom(), &inner);
      EXPECT_FALSE(a.IsActive());
      EXPECT_TRUE(b.IsActive());
    }
    EXPECT_EQ(GetCurrentRandom(), &outer);
    EXPECT_TRUE(a.IsActive());
  }
  EXPECT_EQ(GetCurrentRandom(), nullptr);
}

TEST(GraphicsTimeScope, TheInnermostScopeGivesTheTime) {
  const float outer = 1.5f, inner = 7.0f;
  EXPECT_EQ(CGraphicsTimeScope::Current(), nullptr);
  {
    CGraphicsTimeScope a(&outer);
    {
      CGraphicsTimeScope b(&inner);
      EXPECT_EQ(CGraphicsTimeScope::Current(), &inner);
    }
    EXPECT_EQ(CGraphicsTimeScope::Current(), &outer);
  }
  EXPECT_EQ(CGraphicsTimeScope::Current(), nullptr);
}

TEST(Crc32, MatchesTheStandardCheckValueAndZlib) {
  const char* check = "123456789";
  EXPECT_EQ(~Crc32Update(check, 9, 0xFFFFFFFFu), 0xCBF43926u);
  EXPECT_EQ(~Crc32UpdateString(check, 0xFFFFFFFFu), 0xCBF43926u);
  EXPECT_EQ(Crc32Update(check, 0, 0x1234u), 0x1234u);
  std::mt19937 rng(11);
  for (int round = 0; round < 20; ++round) {
    std::vector<std::uint8_t> data(rng() % 5000);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    const auto zlib = static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
    EXPECT_EQ(~Crc32Update(data.data(), data.size(), 0xFFFFFFFFu), zlib);
  }
}

// The folding path takes runs of 64 bytes and more in 16-byte steps with the rest through the
// tables: every length around those steps, at unaligned starts and from any register, against
// the table form and zlib.
TEST(Crc32, FoldedRunsMatchTheTablesAtEveryLengthAndAlignment) {
  std::mt19937 rng(5);
  std::vector<std::uint8_t> data(700);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  for (std::size_t offset : {0u, 1u, 3u, 8u, 13u}) {
    for (std::size_t length = 0; length + offset <= 600; ++length) {
      const std::uint8_t* p = data.data() + offset;
      const std::uint32_t start = length % 3 == 0 ? 0xFFFFFFFFu : length % 3 == 1 ? 0u : rng();
      const std::uint32_t plain = Crc32UpdatePlain(p, length, start);
      ASSERT_EQ(Crc32Update(p, length, start), plain) << "offset " << offset << " length " << length;
      const auto zlib = static_cast<std::uint32_t>(crc32(~start, p, static_cast<uInt>(length)));
      ASSERT_EQ(~plain, zlib) << "offset " << offset << " length " << length;
    }
  }
  // All zeros and all ones over a long run.
  for (std::uint8_t fill : {std::uint8_t(0), std::uint8_t(0xFF)}) {
    const std::vector<std::uint8_t> run(24576, fill);
    EXPECT_EQ(Crc32Update(run.data(), run.size(), 0xFFFFFFFFu), Crc32UpdatePlain(run.data(), run.size(), 0xFFFFFFFFu));
  }
}

TEST(FormatStatic, TruncatesAt511Characters) {
  const std::string long600(600, 'x');
  const std::string result = FormatStatic("%s", long600.c_str());
  EXPECT_EQ(result, std::string(511, 'x'));
  EXPECT_STREQ(FormatStatic("%d-%s", 7, "a"), "7-a");
}

TEST(ModuleImageRange, FindsTheMostRecentRangeHoldingAnAddress) {
  SModuleImageRange a, b;
  a.Register("first", 0x1000, 0x100);
  b.Register("second", 0x1080, 0x100);
  EXPECT_EQ(SModuleImageRange::FindByAddress(0x1090), &b);
  EXPECT_EQ(SModuleImageRange::FindByAddress(0x1010), &a);
  EXPECT_EQ(SModuleImageRange::FindByAddress(0x2000), nullptr);
  b.Unregister();
  EXPECT_EQ(SModuleImageRange::FindByAddress(0x1090), &a);
  a.Unregister();
  EXPECT_EQ(SModuleImageRange::FindByAddress(0x1010), nullptr);
}

TEST(ElementArenaBlock, UsesAtMost255Words) {
  SElementArenaBlock block;
  block.Reset();
  block.Take(1020);
  EXPECT_EQ(block.UsedBytes(), 1020u);
  EXPECT_FALSE(block.Fits(4));
  EXPECT_TRUE(block.Contains(block.data + 1020));
  EXPECT_FALSE(block.Contains(block.data + 1024));
  EXPECT_FALSE(block.Contains(block.data - 4));
  block.GiveBack(2000);
  EXPECT_EQ(block.UsedBytes(), 0u);
}

TEST(ParticleElementMemory, BlocksGoBackWhenTheirLastElementIsFreed) {
  fixtures::GameHeap heap;
  const std::uint32_t live = heap.LiveBlocks();
  std::vector<void*> elements;
  for (int i = 0; i < 20; ++i) elements.push_back(AllocParticleElementMemory(100));
  EXPECT_GT(heap.LiveBlocks(), live);
  for (void* p : elements) FreeParticleElementMemory(p);
  EXPECT_EQ(heap.LiveBlocks(), live);
}

TEST(GpuDeferredFree, KindOneWaitsTwoFlipsOthersOne) {
  fixtures::GameHeap heap;
  EnableGpuDeferredFree();
  const std::uint32_t live = heap.LiveBlocks();
  void* p = GameNew(2000);
  void* q = GameNew(2000);
  FreeAfterGpu(1, p);
  FreeAfterGpu(0, q);
  FreeAfterGpu(1, nullptr);
  FlipGpuFreeLists();
  EXPECT_EQ(heap.LiveBlocks(), live + 1);  // q went at the first flip
  FlipGpuFreeLists();
  EXPECT_EQ(heap.LiveBlocks(), live);
  void* r = GameNew(2000);
  FreeAfterGpu(1, r);
  DisableGpuDeferredFree();  // flushes both lists
  EXPECT_EQ(heap.LiveBlocks(), live);
  void* s = GameNew(2000);
  FreeAfterGpu(1, s);  // deferral off: freed at once
  EXPECT_EQ(heap.LiveBlocks(), live);
}

}  // namespace
