#include "engine/foundation/res_factory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/foundation/string_list.hpp"
#include "tests/fixtures/engine_boot.hpp"
#include "tests/fixtures/pak_writer.hpp"
#include "tests/fixtures/resource_writers.hpp"

namespace {

using fixtures::fourcc;
using Bytes = std::vector<std::uint8_t>;

Bytes Pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(seed + i * 31 + (i >> 9));
  return b;
}

struct Blob {
  Bytes bytes;
  std::uint32_t size = 0;
};

// DUMB resources become blobs of the bytes they were built from.
std::unique_ptr<IObj> BlobFactory(const SObjectTag&, CInputStream& in, const CVParamTransfer&) {
  auto blob = std::make_unique<Blob>();
  blob->size = in.Length();
  blob->bytes.assign(in.Data(), in.Data() + in.Length());
  return TObjOwnerDerivedFromIObj<Blob>::Make(std::move(blob));
}

fixtures::DiscLayout Disc() {
  fixtures::PakLayout layout;
  fixtures::PakResource big{fourcc("DUMB"), 0x50, Pattern(3 * 0x4000, 1)};
  big.compress = true;  // three chunks
  layout.resources = {
      {fourcc("STLC"), 0x51, fixtures::write_string_list({"ab", "c"})},
      {fourcc("DGRP"), 0x52, fixtures::write_dependency_group({{fourcc("STLC"), 0x51}, {fourcc("DUMB"), 0x53}})},
      {fourcc("DUMB"), 0x53, Pattern(300, 3)},
      big,
      // Damaged compressed bodies: a chunk longer than the bytes, and a chunk that yields nothing.
      {fourcc("DUMB"), 0x70, Bytes{0x00, 0x00, 0x80, 0x00, 0xFF, 0xF0, 0x11, 0x00, 0x00}, true},
      {fourcc("DUMB"), 0x71, Bytes{0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00}, true},
  };
  fixtures::DiscLayout disc;
  disc.files.push_back({"/Res.pak", fixtures::write_pak(layout).bytes});
  disc.files.push_back({"/Strings.pak", fixtures::write_pak({{}, {{fourcc("DUMB"), 0x60, Pattern(64, 6)}}}).bytes});
  return disc;
}

fixtures::EngineBootOptions WithRes() {
  fixtures::EngineBootOptions o;
  o.paks = {"Res"};
  return o;
}

// A clock that moves by a fixed step at every reading.
std::int64_t g_now = 0;
std::int64_t g_step = 0;
std::int64_t SteppingClock() { return g_now += g_step; }

class FactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(boot.ok()) << boot.error();
    boot.factory().AddFactory(fourcc("DUMB"), BlobFactory);
  }
  void TearDown() override { CResFactory::SetClock(nullptr); }
  fixtures::EngineBoot boot{Disc(), WithRes()};
};

TEST_F(FactoryTest, TokensBuildThroughThePumpAndShareOneReferencePerId) {
  CSimplePool& pool = boot.pool();
  CToken list = pool.GetObj({fourcc("STLC"), 0x51});
  list.Lock();
  EXPECT_EQ(boot.factory().PendingCount(), 1u);
  ASSERT_TRUE(boot.PumpUntil([&] { return list.IsLoaded(); }));
  CStringList* strings = list.GetObjAs<CStringList>();
  ASSERT_NE(strings, nullptr);
  ASSERT_EQ(strings->size(), 2);
  EXPECT_STREQ((*strings)[0].c_str(), "ab");
  EXPECT_STREQ((*strings)[1].c_str(), "c");
  // Another type, same id: the same reference, and never the object as the wrong class.
  CToken other = pool.GetObj({fourcc("DUMB"), 0x51});
  EXPECT_EQ(other.GetReference(), list.GetReference());
  EXPECT_EQ(other.GetObjAs<Blob>(), nullptr);
}

TEST_F(FactoryTest, LockedTokensOfAGroupBuildWithinTheLoadingBudget) {
  CSimplePool& pool = boot.pool();
  CToken group = pool.GetObj({fourcc("DGRP"), 0x52});
  CDependencyTokens deps(group, pool);
  ASSERT_EQ(deps.Tokens().size(), 2u);
  EXPECT_FALSE(deps.IsLoaded());
  deps.Lock();
  boot.PumpFrame(0);  // budget 0: nothing but the sweep
  EXPECT_FALSE(deps.IsLoaded());
  ASSERT_TRUE(boot.PumpUntil([&] {
    boot.factory().PumpPendingLoads(5000, true);
    return deps.IsLoaded();
  }));
  EXPECT_EQ(group.GetObjAs<CDependencyGroup>()->CountType(fourcc("DUMB")), 1u);
  EXPECT_EQ(deps.Tokens()[1].GetReference()->GetLockCount(), 1u);
  deps.Unlock();
  EXPECT_FALSE(deps.IsLocked());
  EXPECT_FALSE(deps.Tokens()[1].IsLoaded());
}

TEST_F(FactoryTest, ACompressedBodyOfThreeChunksBuildsOnTheThirdPump) {
  CToken big = boot.pool().GetObj({fourcc("DUMB"), 0x50});
  big.Lock();
  ASSERT_TRUE(boot.WaitForReads());  // the read has arrived before pumps are counted
  CResFactory::SetClock(SteppingClock);
  g_step = 1000;  // each reading of the clock: 1 ms; a 1.5 ms budget fits one chunk a pump
  int pumps = 0;
  while (!big.IsLoaded() && pumps < 10) {
    boot.factory().PumpPendingLoads(1500, false);
    ++pumps;
  }
  EXPECT_EQ(pumps, 3);
  Blob* blob = big.GetObjAs<Blob>();
  ASSERT_NE(blob, nullptr);
  EXPECT_EQ(blob->bytes, Pattern(3 * 0x4000, 1));
}

TEST_F(FactoryTest, WithoutKeepWaitingAnUnfinishedFirstLoadBlocksTheQueue) {
  CToken big = boot.pool().GetObj({fourcc("DUMB"), 0x50});
  CToken small = boot.pool().GetObj({fourcc("DUMB"), 0x53});
  big.Lock();
  small.Lock();
  ASSERT_TRUE(boot.WaitForReads());
  CResFactory::SetClock(SteppingClock);
  g_step = 1000;
  boot.factory().PumpPendingLoads(1500, false);
  EXPECT_FALSE(big.IsLoaded());
  EXPECT_FALSE(small.IsLoaded());  // complete, but behind the first
  CResFactory::SetClock(nullptr);
  boot.factory().PumpPendingLoads(1000000, true);
  EXPECT_TRUE(big.IsLoaded());
  EXPECT_TRUE(small.IsLoaded());
}

TEST_F(FactoryTest, ARAMLoadsOvertakeDiscLoads) {
  CToken a = boot.pool().GetObj({fourcc("DUMB"), 0x53});
  CToken b = boot.pool().GetObj({fourcc("STLC"), 0x51});
  CToken fromAram = boot.pool().GetObj({fourcc("DUMB"), 0x60});  // in the ARAM pak
  a.Lock();
  b.Lock();
  fromAram.Lock();
  ASSERT_EQ(boot.factory().PendingCount(), 3u);
  EXPECT_EQ(boot.factory().Pending().front().tag.id, 0x60u);
  EXPECT_EQ(boot.factory().Pending().front().request->MediaKind(), 0);
}

TEST_F(FactoryTest, BuildOfAQueuedTagReadsOnce) {
  CToken t = boot.pool().GetObj({fourcc("DUMB"), 0x53});
  t.Lock();
  const std::uint64_t reads = CRealDvdRequest::ReadsIssued();
  Blob* blob = t.GetObjAs<Blob>();  // a synchronous build of a queued load
  ASSERT_NE(blob, nullptr);
  EXPECT_EQ(CRealDvdRequest::ReadsIssued(), reads);
  EXPECT_EQ(Bytes(blob->bytes.begin(), blob->bytes.begin() + 300), Pattern(300, 3));
  EXPECT_EQ(boot.factory().PendingCount(), 0u);
}

TEST_F(FactoryTest, CancelAndLockAgainQueuesASecondLoad) {
  CToken t = boot.pool().GetObj({fourcc("DUMB"), 0x53});
  t.Lock();
  t.Unlock();  // cancelled before anything was built
  EXPECT_EQ(boot.factory().PendingCount(), 0u);
  EXPECT_LE(boot.factory().CancelledCount(), 1u);
  t.Lock();
  EXPECT_EQ(boot.factory().PendingCount(), 1u);
  ASSERT_TRUE(boot.PumpUntil([&] { return t.IsLoaded(); }));
  ASSERT_TRUE(boot.PumpUntil([&] { return boot.factory().CancelledCount() == 0; }));
}

TEST_F(FactoryTest, MissingTagsBuildFromZerosOfSizeZero) {
  boot.ExpectMissing(0x999);
  CToken t = boot.pool().GetObj({fourcc("STLC"), 0x999});
  CStringList* list = t.GetObjAs<CStringList>();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->size(), 0);
  CToken d = boot.pool().GetObj({fourcc("DUMB"), 0x999});  // same id: same entry, built already
  EXPECT_EQ(d.GetObjAs<Blob>(), nullptr);
}

TEST_F(FactoryTest, DamagedCompressedBodiesBuildFromZerosWithOneLine) {
  struct Case {
    std::uint32_t id;
    std::size_t size;
  } cases[] = {{0x70, 0x8000}, {0x71, 0x4000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    CToken t = boot.pool().GetObj({fourcc("DUMB"), c.id});
    t.Lock();
    testing::internal::CaptureStderr();
    const bool built = boot.PumpUntil([&] { return t.IsLoaded(); });
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(built);
    EXPECT_EQ(t.GetObjAs<Blob>()->bytes, Bytes(c.size, 0));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("compressed body is damaged after 0 of"), std::string::npos) << err;
  }
}

}  // namespace
