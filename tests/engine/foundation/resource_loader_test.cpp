#include "engine/foundation/resource_loader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/res_factory.hpp"
#include "engine/foundation/string_list.hpp"
#include "tests/fixtures/engine_boot.hpp"
#include "tests/fixtures/pak_writer.hpp"
#include "tests/fixtures/resource_writers.hpp"

namespace {

using fixtures::fourcc;
using Bytes = std::vector<std::uint8_t>;

Bytes Pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(seed + i * 13);
  return b;
}

fixtures::DiscLayout DiscWith(std::vector<std::pair<std::string, Bytes>> files) {
  fixtures::DiscLayout disc;
  for (auto& [path, bytes] : files) disc.files.push_back({path, std::move(bytes)});
  return disc;
}

Bytes PakOf(std::vector<fixtures::PakResource> resources, std::vector<fixtures::PakNamed> named = {}) {
  fixtures::PakLayout l;
  l.resources = std::move(resources);
  l.named = std::move(named);
  return fixtures::write_pak(l).bytes;
}

// The start-up's own pak ("aram:Strings") and two disc paks.
fixtures::DiscLayout ThreePakDisc() {
  return DiscWith({
      {"/Strings.pak", PakOf({{fourcc("STLC"), 0x10, fixtures::write_string_list({"Start", "Quit"})}},
                             {{fourcc("STLC"), 0x10, "Menu"}})},
      {"/First.pak", PakOf({{fourcc("DUMB"), 0x20, Pattern(1000, 1)},
                            {fourcc("DUMB"), 0x21, Pattern(2000, 2)},
                            {fourcc("DUMB"), 0x22, Pattern(20000, 3)}})},
      {"/Second.pak", PakOf({{fourcc("DUMB"), 0x30, Pattern(500, 4)}, {fourcc("DUMB"), 0x20, Pattern(64, 5)}})},
  });
}

TEST(ResourceLoader, StartUpPakGoesToARAMAndDiscPaksLoadOneAtATime) {
  fixtures::EngineBoot boot(ThreePakDisc());
  ASSERT_TRUE(boot.ok()) << boot.error();
  CResourceLoader& loader = boot.loader();
  ASSERT_EQ(loader.GetPakCount(), 1u);
  EXPECT_TRUE(loader.GetPak(0)->Flags() & CPakFile::kARAMFile);
  EXPECT_EQ(loader.GetPak(0)->GetName(), "aram:Strings.pak");

  loader.AddPakFile("First", false, false);
  loader.AddPakFile("Second", false, false);
  loader.AddPakFile("Absent", false, false);  // not on the disc: nothing happens
  ASSERT_EQ(loader.GetLoadingCount(), 2u);
  CPakFile* first = loader.GetLoadingPak(0);
  CPakFile* second = loader.GetLoadingPak(1);
  // The second disc pak is not read before the first has loaded.
  bool secondReadEarly = false;
  ASSERT_TRUE(boot.PumpUntil([&] {
    if (loader.GetLoadingCount() == 2 && second->HeadReads() != 0) secondReadEarly = true;
    return loader.IsIdle();
  }));
  EXPECT_FALSE(secondReadEarly);
  EXPECT_NE(first, second);
  ASSERT_EQ(loader.GetPakCount(), 3u);
  EXPECT_EQ(loader.GetPak(1)->GetName(), "First.pak");
  EXPECT_EQ(loader.GetPak(2)->GetName(), "Second.pak");
  ASSERT_NE(loader.GetNamedResource("menu"), nullptr);
  EXPECT_EQ(loader.GetNamedResource("menu")->id, 0x10u);
  EXPECT_EQ(loader.ListNamedResources().size(), 1u);
  // ARAM paks first, then the disc pak that answered last.
  EXPECT_EQ(loader.FindPakForId(0x10), loader.GetPak(0));
  EXPECT_EQ(loader.FindPakForId(0x30), loader.GetPak(2));
  EXPECT_EQ(loader.FindPakForId(0x20), loader.GetPak(2));  // the current disc pak is asked first
  EXPECT_EQ(loader.GetResourceTypeById(0x22), fourcc("DUMB"));
  EXPECT_EQ(loader.GetResourceSize({fourcc("DUMB"), 0x22}), 20000u);

  loader.RemovePakFile("never-added");
  EXPECT_EQ(loader.GetPakCount(), 3u);
  loader.RemovePakFile("SECOND");
  EXPECT_EQ(loader.GetPakCount(), 2u);
  EXPECT_EQ(loader.FindPakForId(0x20), loader.GetPak(1));
}

TEST(ResourceLoader, ReadAheadServesTheNextResourceFromTheSameRead) {
  fixtures::EngineBoot boot(ThreePakDisc());
  ASSERT_TRUE(boot.AddPak("First"));
  CResourceLoader& loader = boot.loader();
  const std::uint64_t before = CRealDvdRequest::ReadsIssued();
  auto a = loader.LoadResourceAsync({fourcc("DUMB"), 0x20});
  auto b = loader.LoadResourceAsync({fourcc("DUMB"), 0x21});
  EXPECT_EQ(CRealDvdRequest::ReadsIssued() - before, 1u);
  EXPECT_EQ(loader.ReadBlockCount(), 1u);
  ASSERT_NE(a->Block(), nullptr);
  EXPECT_EQ(a->Block(), b->Block());
  b->WaitForCompletion();
  EXPECT_TRUE(a->IsComplete());
  EXPECT_EQ(Bytes(a->Data(), a->Data() + 1000), Pattern(1000, 1));
  EXPECT_EQ(Bytes(b->Data(), b->Data() + 2000), Pattern(2000, 2));
  // The large one follows nobody's read-ahead: a read of its own.
  auto c = loader.LoadResourceAsync({fourcc("DUMB"), 0x22});
  EXPECT_EQ(c->Block(), nullptr);
  EXPECT_EQ(CRealDvdRequest::ReadsIssued() - before, 2u);
  c->WaitForCompletion();
  EXPECT_EQ(Bytes(c->Data(), c->Data() + 20000), Pattern(20000, 3));
  a.reset();
  EXPECT_EQ(loader.ReadBlockCount(), 1u);
  b.reset();
  EXPECT_EQ(loader.ReadBlockCount(), 0u);
  // A cancelled sole user releases the block; no later request joins it.
  auto d = loader.LoadResourceAsync({fourcc("DUMB"), 0x20});
  d->RequestCancel();
  auto e = loader.LoadResourceAsync({fourcc("DUMB"), 0x21});
  EXPECT_TRUE(d->Block() == nullptr || d->Block() != e->Block());
  e->WaitForCompletion();
}

TEST(ResourceLoader, MissingResourcesAreZerosAndLoggedOncePerRun) {
  fixtures::EngineBoot boot(ThreePakDisc());
  boot.ExpectMissing(0xABC);
  boot.ExpectMissing(0xDEF);
  CResourceLoader& loader = boot.loader();
  testing::internal::CaptureStderr();
  auto r = loader.LoadResourceAsync({fourcc("TXTR"), 0xABC});
  EXPECT_TRUE(r->IsComplete());
  EXPECT_EQ(r->MediaKind(), 1);
  EXPECT_EQ(Bytes(r->Data(), r->Data() + kMissingResourceBytes), Bytes(kMissingResourceBytes, 0));
  loader.LoadResourceAsync({fourcc("TXTR"), 0xABC});
  const std::string once = testing::internal::GetCapturedStderr();
  EXPECT_EQ(once, "[res] LoadResourceAsync: 00000abc is in no loaded pak (type 'TXTR'); serving an empty resource\n");
  testing::internal::CaptureStderr();
  loader.LoadResourceAsync({fourcc("TXTR"), 0xDEF});
  Bytes part(64, 0xEE);
  loader.LoadResourcePartAsync({fourcc("TXTR"), 0xABC}, 0, 64, part.data());
  std::unique_ptr<CInputStream> in = loader.LoadNewResourceSync({fourcc("CMDL"), 0xDEF});
  EXPECT_EQ(in->Length(), kMissingResourceBytes);
  const std::string three = testing::internal::GetCapturedStderr();
  EXPECT_EQ(part, Bytes(64, 0));
  EXPECT_NE(three.find("LoadResourceAsync: 00000def"), std::string::npos);
  EXPECT_NE(three.find("LoadResourcePartAsync: 00000abc"), std::string::npos);
  EXPECT_NE(three.find("LoadNewResourceSync: 00000def is in no loaded pak (type 'CMDL')"), std::string::npos);
  EXPECT_EQ(boot.Missing().size(), 4u);
}

TEST(ResourceLoader, SynchronousReadsAndCompressedResources) {
  const Bytes body = Pattern(40000, 9);
  fixtures::PakResource compressed{fourcc("DUMB"), 0x40, body};
  compressed.compress = true;
  fixtures::EngineBoot boot(DiscWith({{"/Z.pak", PakOf({compressed, {fourcc("DUMB"), 0x41, Pattern(100, 7)}})}}));
  ASSERT_TRUE(boot.AddPak("Z"));
  CResourceLoader& loader = boot.loader();
  EXPECT_TRUE(loader.IsResourceCompressed({fourcc("DUMB"), 0x40}));
  std::unique_ptr<CInputStream> in = loader.LoadNewResourceSync({fourcc("DUMB"), 0x40});
  ASSERT_EQ(in->Length(), body.size());
  EXPECT_FALSE(in->Failed());
  EXPECT_EQ(Bytes(in->Data(), in->Data() + body.size()), body);
  std::uint32_t size = 0;
  std::uint8_t* raw = loader.ReadResourceSync({fourcc("DUMB"), 0x41}, &size);
  EXPECT_EQ(size, 128u);  // the table's size, rounded to 32
  EXPECT_EQ(Bytes(raw, raw + 100), Pattern(100, 7));
  FreeResourceBuffer(raw);
  Bytes part(32);  // reads are rounded up to 32 bytes
  auto request = loader.LoadResourcePartAsync({fourcc("DUMB"), 0x41}, 32, 16, part.data());
  request->WaitForCompletion();
  const Bytes whole = Pattern(100, 7);
  EXPECT_EQ(Bytes(part.begin(), part.begin() + 16), Bytes(whole.begin() + 32, whole.begin() + 48));
}

TEST(ResourceLoader, ReloadingAllPaksPutsThemBack) {
  fixtures::EngineBoot boot(ThreePakDisc(), [] {
    fixtures::EngineBootOptions o;
    o.paks = {"First", "Second"};
    return o;
  }());
  ASSERT_TRUE(boot.ok()) << boot.error();
  CResourceLoader& loader = boot.loader();
  int called = 0;
  loader.ReloadAllPaks([](void* user) { ++*static_cast<int*>(user); }, &called);
  EXPECT_EQ(called, 1);
  ASSERT_EQ(loader.GetPakCount(), 3u);
  EXPECT_EQ(loader.GetPak(0)->GetName(), "aram:Strings.pak");
  EXPECT_EQ(loader.GetPak(2)->GetName(), "Second.pak");
  EXPECT_NE(loader.FindPakForId(0x22), nullptr);
}

}  // namespace
