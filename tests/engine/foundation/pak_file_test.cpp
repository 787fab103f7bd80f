#include "engine/foundation/pak_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/aram_manager.hpp"
#include "engine/foundation/dvd_requests.hpp"
#include "engine/foundation/res_factory.hpp"
#include "tests/fixtures/engine_boot.hpp"
#include "tests/fixtures/pak_writer.hpp"

namespace {

using fixtures::fourcc;
using Bytes = std::vector<std::uint8_t>;

Bytes Filled(std::size_t n, std::uint8_t v) { return Bytes(n, v); }

fixtures::DiscLayout DiscWith(std::vector<std::pair<std::string, Bytes>> files) {
  fixtures::DiscLayout disc;
  for (auto& [path, bytes] : files) disc.files.push_back({path, std::move(bytes)});
  return disc;
}

fixtures::EngineBootOptions NoStartup() {
  fixtures::EngineBootOptions o;
  o.startupPaks = false;
  return o;
}

TEST(PakEntry, PacksOffsetsSizesAndTypes) {
  struct Case {
    std::uint32_t offset, size;
    int type;
    bool compressed;
  } cases[] = {{0, 0x20, 0, false}, {0x0FFFFFE0, 0x3FFFE0, 45, true}, {0x1000, 0x40, 6, true}, {0x20, 0x60, 31, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const SPakEntry e = SPakEntry::Make(0x12345678, c.type, c.compressed, c.offset, c.size);
    EXPECT_EQ(e.id, 0x12345678u);
    EXPECT_EQ(e.Offset(), c.offset);
    EXPECT_EQ(e.Size(), c.size);
    EXPECT_EQ(e.TypeIndex(), c.type);
    EXPECT_EQ(e.IsCompressed(), c.compressed);
  }
  EXPECT_EQ(GetPakTypeIndex(fourcc("CLSN")), 0);
  EXPECT_EQ(GetPakTypeIndex(fourcc("stlc")), 37);  // compared without regard to case
  EXPECT_EQ(GetPakTypeIndex(fourcc("DUMB")), 45);
  EXPECT_EQ(GetPakTypeIndex(fourcc("ABCD")), -1);
  EXPECT_EQ(GetPakTypeCode(31), fourcc("STRG"));
}

// A pak with its table: loaded from a fixture disc through the loader.
struct LoadedPak {
  explicit LoadedPak(const fixtures::PakLayout& layout, bool keepIds = true)
      : boot(DiscWith({{"/Test.pak", fixtures::write_pak(layout).bytes}}), NoStartup()) {
    EXPECT_TRUE(boot.ok()) << boot.error();
    EXPECT_TRUE(boot.AddPak("Test", keepIds));
  }
  CPakFile* pak() { return boot.loader().GetPak(0); }
  fixtures::EngineBoot boot;
};

TEST(PakFile, ReadAheadCoversTheSmallResourcesThatFollow) {
  fixtures::PakLayout layout;
  const std::size_t sizes[] = {4096, 6144, 3072, 9216, 8192, 32};
  for (std::size_t i = 0; i < std::size(sizes); ++i)
    layout.resources.push_back({fourcc("DUMB"), std::uint32_t(0x100 + i), Filled(sizes[i], std::uint8_t(i))});
  LoadedPak loaded(layout);
  CPakFile* pak = loaded.pak();
  ASSERT_NE(pak, nullptr);
  const std::uint32_t expected[] = {6144, 3072, 0, 0, 32, 0};
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    SCOPED_TRACE(i);
    const SPakEntry* e = pak->FindEntry(std::uint32_t(0x100 + i));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ReadAhead(), expected[i]);
    EXPECT_EQ(e->Size(), sizes[i]);
  }
  EXPECT_EQ(pak->HeadReads(), 1u);  // head and table in the first 8 KiB
  // The id list keeps file order.
  ASSERT_EQ(pak->IdList().size(), std::size(sizes));
  EXPECT_EQ(pak->IdList()[3], 0x103u);
}

TEST(PakFile, ATableBeyondTheFirst8KiBTakesOneReadOfTheMissingBytes) {
  fixtures::PakLayout layout;
  layout.named.push_back({fourcc("STLC"), 5, "FirstList"});
  for (std::uint32_t i = 0; i < 600; ++i)  // 600 x 20 bytes of table
    layout.resources.push_back({fourcc("DUMB"), 0x1000 + i * 7, Filled(32, 1)});
  const auto built = fixtures::write_pak(layout);
  ASSERT_GT(built.table_end, 8192u);
  const std::uint64_t before = CRealDvdRequest::ReadsIssued();
  LoadedPak loaded(layout);
  CPakFile* pak = loaded.pak();
  ASSERT_NE(pak, nullptr);
  EXPECT_EQ(pak->HeadReads(), 2u);
  EXPECT_EQ(CRealDvdRequest::ReadsIssued() - before, 2u);
  EXPECT_EQ(pak->ResourceCount(), 600u);
  for (std::uint32_t i = 0; i < 600; i += 37) EXPECT_NE(pak->FindEntry(0x1000 + i * 7), nullptr) << i;
  EXPECT_EQ(pak->FindEntry(0x1001), nullptr);
  ASSERT_NE(pak->GetNamedResource("firstlist"), nullptr);
  EXPECT_EQ(pak->GetNamedResource("FIRSTLIST")->id, 5u);
}

TEST(PakFile, NamesPastTheFirstReadAreReadNotGuessed) {
  fixtures::PakLayout layout;
  for (int i = 0; i < 40; ++i)
    layout.named.push_back({fourcc("DUMB"), std::uint32_t(i + 1), "Name" + std::string(400, char('a' + i % 26)) + std::to_string(i)});
  layout.resources.push_back({fourcc("DUMB"), 39, Filled(64, 9)});
  LoadedPak loaded(layout);
  CPakFile* pak = loaded.pak();
  ASSERT_NE(pak, nullptr);
  EXPECT_FALSE(pak->IsFailed());
  EXPECT_EQ(pak->NamedResources().size(), 40u);
  EXPECT_NE(pak->GetNamedResource(("Name" + std::string(400, 'n') + "39").c_str()), nullptr);
  EXPECT_NE(pak->FindEntry(39), nullptr);
}

TEST(PakFile, CopiesNearestAndBehind) {
  // Two copies of id 7, at 0x1000 and 0x9000.
  fixtures::PakLayout two;
  two.resources.push_back({fourcc("DUMB"), 0x50, Filled(0x1000 - 0x60, 0)});
  two.resources.push_back({fourcc("DUMB"), 7, Filled(0x100, 1)});
  two.resources.push_back({fourcc("DUMB"), 0x51, Filled(0x8000 - 0x100, 2)});
  two.resources.push_back({fourcc("DUMB"), 7, Filled(0x100, 3)});
  const auto built = fixtures::write_pak(two);
  ASSERT_EQ(built.offsets[1], 0x1000u);
  ASSERT_EQ(built.offsets[3], 0x9000u);
  fixtures::EngineBoot boot(DiscWith({{"/Two.pak", built.bytes}}), NoStartup());
  ASSERT_TRUE(boot.AddPak("Two"));
  CPakFile* p = boot.loader().GetPak(0);
  struct Case {
    std::int64_t lastEnd;
    bool behind;
    std::uint32_t offset;
  } cases[] = {{0x8000, false, 0x9000}, {0x8000, true, 0x1000}, {0x9000, true, 0x1000},
               {0x1000, true, 0x1000}, {-1, false, 0x1000},     {0x9100, true, 0x9000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastEnd);
    p->SetLastReadEnd(c.lastEnd);
    const SPakEntry* e = c.behind ? p->FindEntryBehind(7) : p->FindEntryNearest(7);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Offset(), c.offset);
    EXPECT_EQ(p->LastReadEnd(), std::int64_t(c.offset) + 0x100);
  }
}

TEST(PakFile, TheTableCanLiveInARAM) {
  fixtures::PakLayout layout;
  for (std::uint32_t i = 0; i < 50; ++i) layout.resources.push_back({fourcc("DUMB"), 0x300 + i * 3, Filled(64, 1)});
  fixtures::EngineBoot boot(DiscWith({{"/Big.pak", fixtures::write_pak(layout).bytes}}), NoStartup());
  ASSERT_TRUE(boot.AddPak("Big", true, true));
  CPakFile* pak = boot.loader().GetPak(0);
  ASSERT_TRUE(CARAMManager::IsValidAddress(pak->AramTableAddress()));
  pak->EvictTable();
  EXPECT_TRUE(pak->IsTableEvicted());
  EXPECT_EQ(pak->FindEntry(0x300), nullptr);
  pak->RestoreTable();
  EXPECT_FALSE(pak->IsTableEvicted());
  for (std::uint32_t i = 0; i < 50; ++i) EXPECT_NE(pak->FindEntry(0x300 + i * 3), nullptr);
  EXPECT_EQ(pak->IdList().size(), 50u);
}

TEST(PakFile, UnreadablePaksCountAsLoadedAndHoldNothing) {
  struct Case {
    const char* what;
    fixtures::PakLayout layout;
    const char* line;
  };
  auto base = [] {
    fixtures::PakLayout l;
    l.resources.push_back({fourcc("DUMB"), 0x77, Bytes(64, 1)});
    return l;
  };
  std::vector<Case> cases;
  cases.push_back({"wrong version", base(), "Test.pak: Incompatible pak file version -- Current version is 30005, you're using 30004\n"});
  cases.back().layout.version = 0x00030004;
  cases.push_back({"cut in its table", base(), "[res] Test.pak: the pak is cut off"});
  cases.back().layout.truncate_to = 20;
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStderr();
    {
      fixtures::EngineBoot boot(DiscWith({{"/Test.pak", fixtures::write_pak(c.layout).bytes}}), NoStartup());
      EXPECT_TRUE(boot.AddPak("Test"));  // the loader goes idle: nothing waits for ever
      ASSERT_EQ(boot.loader().GetPakCount(), 1u);
      EXPECT_TRUE(boot.loader().GetPak(0)->IsFailed());
      EXPECT_EQ(boot.loader().GetPak(0)->FindEntry(0x77), nullptr);
      boot.loader().RemovePakFile("Test");
      EXPECT_EQ(boot.loader().GetPakCount(), 0u);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
  }
}

TEST(PakFile, EntriesThePackedTableCannotHoldAreRefusedWithALine) {
  fixtures::PakLayout layout;
  layout.checked = false;
  layout.resources.push_back({fourcc("DUMB"), 1, Bytes(64, 1)});
  layout.resources.push_back({fourcc("XXXX"), 2, Bytes(64, 1)});
  layout.resources.push_back({fourcc("DUMB"), 3, Bytes(64, 1)});
  auto built = fixtures::write_pak(layout);
  // Entry 3's size moves beyond 4 MiB - 32.
  const std::size_t record3 = 16 + 20 * 2 + 12;
  built.bytes[record3] = 0x00;
  built.bytes[record3 + 1] = 0x40;
  built.bytes[record3 + 2] = 0x00;
  built.bytes[record3 + 3] = 0x00;
  testing::internal::CaptureStderr();
  {
    fixtures::EngineBoot boot(DiscWith({{"/Test.pak", built.bytes}}), NoStartup());
    ASSERT_TRUE(boot.AddPak("Test"));
    CPakFile* pak = boot.loader().GetPak(0);
    EXPECT_NE(pak->FindEntry(1), nullptr);
    EXPECT_EQ(pak->FindEntry(2), nullptr);
    EXPECT_EQ(pak->FindEntry(3), nullptr);  // never truncated to a smaller size
    EXPECT_EQ(pak->ResourceCount(), 1u);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[res] Test.pak: 2 resources refused, first 00000002 type 'XXXX'"), std::string::npos) << err;
}

TEST(PakHead, ParseNeverReadsPastTheBytes) {
  fixtures::PakLayout layout;
  layout.named.push_back({fourcc("DUMB"), 1, "One"});
  layout.resources.push_back({fourcc("DUMB"), 1, Bytes(32, 1)});
  const auto built = fixtures::write_pak(layout);
  // Every prefix asks for more bytes, up to the table's end, then completes.
  for (std::size_t n = 0; n <= built.table_end; ++n) {
    SPakHead head;
    std::uint64_t needed = 0;
    bool exact = false;
    const Bytes prefix(built.bytes.begin(), built.bytes.begin() + std::ptrdiff_t(n));
    const EPakHeadParse r = ParsePakHead(prefix, head, &needed, &exact);
    if (n < built.table_end) {
      ASSERT_EQ(r, EPakHeadParse::kNeedBytes) << n;
      EXPECT_GT(needed, n);
    } else {
      EXPECT_EQ(r, EPakHeadParse::kComplete);
      EXPECT_EQ(head.count, 1u);
      EXPECT_EQ(head.named[0].name, "One");
    }
  }
  Bytes huge = built.bytes;
  huge[8] = 0xFF;  // a named count past the limit
  SPakHead head;
  std::uint64_t needed;
  bool exact;
  EXPECT_EQ(ParsePakHead(huge, head, &needed, &exact), EPakHeadParse::kDamaged);
}

}  // namespace
