#include "platform/disc/pak_table.hpp"

#include <gtest/gtest.h>

#include "engine/foundation/pak_limits.hpp"
#include "tests/fixtures/pak_writer.hpp"
#include "tests/fixtures/temp_folder.hpp"

using namespace PortMods;
using fixtures::fourcc;

namespace {

constexpr std::uint32_t kTxtr = fourcc("TXTR");
constexpr std::uint32_t kCmdl = fourcc("CMDL");

std::vector<std::uint8_t> Fill(std::size_t n, std::uint8_t v) { return std::vector<std::uint8_t>(n, v); }

fixtures::BuiltPak SmallPak() {
  fixtures::PakLayout l;
  l.named.push_back({kCmdl, 7, "ship"});
  l.resources.push_back({kTxtr, 0x1A2B3C4D, Fill(40, 1)});
  l.resources.push_back({kCmdl, 7, Fill(8, 2), true});
  l.resources.push_back({kTxtr, 0x1A2B3C4D, {}, false, 0});  // a second record of the same tag
  return fixtures::write_pak(l);
}

std::string Str(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

TEST(PakTable, ParsesEntriesAndRecordOffsets) {
  const auto pak = SmallPak();
  PakTable t;
  std::uint64_t needed = 99;
  ASSERT_TRUE(ParsePakTable(pak.bytes, t, &needed));
  EXPECT_EQ(t.tableEnd, pak.table_end);
  ASSERT_EQ(t.entries.size(), 3u);
  EXPECT_EQ(t.entries[1].compressed, 1u);
  EXPECT_EQ(t.entries[1].type, kCmdl);
  EXPECT_EQ(t.entries[1].id, 7u);
  EXPECT_EQ(t.entries[0].size, 64u);
  EXPECT_EQ(t.entries[0].offset, pak.offsets[0]);
  EXPECT_EQ(t.entries[2].offset, pak.offsets[0]);
  EXPECT_EQ(t.entries[2].recordOffset, pak.table_end - 20);
}

TEST(PakTable, NeededCountsForShortSpansAndRefusals) {
  const auto pak = SmallPak();
  auto withWord = [&](std::size_t at, std::uint32_t v) {
    auto b = pak.bytes;
    b[at] = std::uint8_t(v >> 24), b[at + 1] = std::uint8_t(v >> 16), b[at + 2] = std::uint8_t(v >> 8),
    b[at + 3] = std::uint8_t(v);
    return b;
  };
  const std::size_t countAt = 12 + 12 + 4;  // behind the one named record "ship"
  struct Case { const char* what; std::vector<std::uint8_t> bytes; std::size_t span; std::uint64_t needed; };
  const Case cases[] = {
      {"11 bytes", pak.bytes, 11, 12},
      {"12 bytes: first named record", pak.bytes, 12, 24},
      {"named record without its name", pak.bytes, 24, 32},
      {"resource count", pak.bytes, 30, 32},
      {"resource records", pak.bytes, 40, pak.table_end},
      {"version", withWord(0, 0x00030004), pak.bytes.size(), 0},
      {"named count", withWord(8, kPakMaxNamedResources + 1), pak.bytes.size(), 0},
      {"name length", withWord(20, kPakMaxNameLength + 1), pak.bytes.size(), 0},
      {"resource count", withWord(countAt, kPakMaxResources + 1), pak.bytes.size(), 0},
  };
  for (const auto& c : cases) {
    PakTable t;
    std::uint64_t needed = 99;
    EXPECT_FALSE(ParsePakTable(std::span(c.bytes.data(), c.span), t, &needed)) << c.what;
    EXPECT_EQ(needed, c.needed) << c.what;
  }
}

TEST(PakTable, HeadIsCappedWellBelowWhatTheCountsAllow) {
  // Every named record at the longest name: the counts alone would allow a head near 1 GB.
  std::vector<std::uint8_t> b(12, 0);
  b[1] = 0x03, b[3] = 0x05;
  const std::uint32_t named = kPakMaxNamedResources;
  b[8] = std::uint8_t(named >> 24), b[9] = std::uint8_t(named >> 16), b[10] = std::uint8_t(named >> 8),
  b[11] = std::uint8_t(named);
  for (std::uint64_t grown = 12; grown < kPakMaxHeadBytes + (1u << 20);) {
    PakTable t;
    std::uint64_t needed = 0;
    ASSERT_FALSE(ParsePakTable(b, t, &needed));
    if (needed == 0) {
      EXPECT_LE(b.size(), kPakMaxHeadBytes);
      return;
    }
    ASSERT_GT(needed, b.size());
    const std::size_t old = b.size();
    b.resize(needed, 0);
    if (needed - old == 12) b[old + 10] = 0x04;  // name length 1024 in each new record
    grown = b.size();
  }
  FAIL() << "the head grew past the cap";
}

TEST(PakTable, ReadsAWideTableWithGrowingWindows) {
  fixtures::TempFolder folder;
  fixtures::PakLayout l;
  for (std::uint32_t i = 0; i < 3499; ++i) l.resources.push_back({kTxtr, i, Fill(32, std::uint8_t(i))});
  const auto pak = fixtures::write_pak(l);
  ASSERT_GE(pak.table_end, 69990u);
  ASSERT_LE(pak.table_end, 70000u);
  const std::string path = folder.write("big.pak", Str(pak.bytes));
  std::vector<std::uint8_t> head;
  std::uint64_t size = 0;
  PakTable t;
  std::vector<std::uint64_t> windows;
  ASSERT_TRUE(ReadPakTable(path, -1, head, &size, t, &windows));
  EXPECT_EQ(size, pak.bytes.size());
  EXPECT_EQ(windows, (std::vector<std::uint64_t>{65536, 131072}));
  EXPECT_EQ(t.entries.size(), 3499u);

  // A pak smaller than the second window: the window stops at its size.
  fixtures::PakLayout s;
  for (std::uint32_t i = 0; i < 3499; ++i) s.resources.push_back({kTxtr, i, {}, false, i ? 0 : -1});
  s.resources[0].data = Fill(32, 9);
  const auto small = fixtures::write_pak(s);
  const std::string smallPath = folder.write("small.pak", Str(small.bytes));
  windows.clear();
  ASSERT_TRUE(ReadPakTable(smallPath, -1, head, &size, t, &windows));
  EXPECT_EQ(windows, (std::vector<std::uint64_t>{65536, small.bytes.size()}));
}

TEST(PakTable, ReadRefusals) {
  fixtures::TempFolder folder;
  std::vector<std::uint8_t> head;
  std::uint64_t size = 0;
  PakTable t;
  auto pak = SmallPak();
  EXPECT_FALSE(ReadPakTable(folder.path() + "none.pak", -1, head, &size, t));
  EXPECT_FALSE(ReadPakTable(folder.write("short.pak", Str(pak.bytes).substr(0, 30)), -1, head, &size, t));
  pak.bytes[3] = 6;
  EXPECT_FALSE(ReadPakTable(folder.write("version.pak", Str(pak.bytes)), -1, head, &size, t));
}

TEST(PakTable, PatchedPakLayout) {
  fixtures::TempFolder folder;
  // A pak of 100 bytes whose table ends at 60: one resource record, a named record of 12 + 12.
  fixtures::PakLayout l;
  l.named.push_back({kCmdl, 1, "abcdefghijkl"});
  l.resources.push_back({kTxtr, 0x1A2B3C4D, Fill(8, 0x55)});
  auto pak = fixtures::write_pak(l);
  ASSERT_EQ(pak.table_end, 60u);
  pak.bytes.resize(100, 0x77);
  const std::string source = folder.write("a.pak", Str(pak.bytes));
  const std::string five = folder.write("m/1A2B3C4D.TXTR", "12345");
  const std::string other = folder.write("m/00000009.TXTR", "zz");
  std::vector<std::uint8_t> head;
  std::uint64_t size = 0;
  PakTable t;
  ASSERT_TRUE(ReadPakTable(source, -1, head, &size, t));
  std::vector<ResourceReplacement> reps{{{kTxtr, 0x1A2B3C4D}, five, 5, "m"}, {{kTxtr, 9}, other, 2, "m"}};
  auto patched = std::make_shared<const VirtualFile>(BuildPatchedPak(head, t, size, reps, source));
  ASSERT_EQ(patched->size, 160u);
  EXPECT_EQ(patched->name, "");
  EXPECT_EQ(patched->discEntry, -1);
  VirtualFileReader r(patched);
  std::vector<std::uint8_t> out(160);
  ASSERT_EQ(r.Read(out.data(), 160), 160);
  const std::uint8_t* rec = out.data() + 40;
  EXPECT_EQ(fixtures::read_be32(rec), 0u);
  EXPECT_EQ(fixtures::read_be32(rec + 12), 32u);
  EXPECT_EQ(fixtures::read_be32(rec + 16), 128u);
  EXPECT_TRUE(std::equal(out.begin() + 60, out.begin() + 100, pak.bytes.begin() + 60));
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 100, out.begin() + 128), Fill(28, 0));
  EXPECT_EQ(std::string(out.begin() + 128, out.begin() + 133), "12345");
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 133, out.end()), Fill(27, 0));
}

TEST(PakTable, TagListedTwiceIsRewrittenInBothAndStoredOnce) {
  fixtures::TempFolder folder;
  const auto pak = SmallPak();
  const std::string five = folder.write("x.TXTR", "12345");
  PakTable t;
  std::uint64_t needed = 0;
  ASSERT_TRUE(ParsePakTable(pak.bytes, t, &needed));
  std::vector<ResourceReplacement> reps{{{kTxtr, 0x1A2B3C4D}, five, 5, "m"}};
  const auto f = BuildPatchedPak(pak.bytes, t, pak.bytes.size(), reps, "");
  const std::uint64_t end = (pak.bytes.size() + 31) & ~31ull;
  EXPECT_EQ(f.size, end + 32);
  for (int i : {0, 2}) {
    const std::uint8_t* rec = f.buffers[0].data() + t.entries[i].recordOffset;
    EXPECT_EQ(fixtures::read_be32(rec + 16), end);
    EXPECT_EQ(fixtures::read_be32(rec + 12), 32u);
  }
  const std::uint8_t* untouched = f.buffers[0].data() + t.entries[1].recordOffset;
  EXPECT_EQ(fixtures::read_be32(untouched), 1u);
  EXPECT_EQ(f.segments[1].kind, DiscEntry);
  EXPECT_EQ(f.segments.back().destOffset, end);
  // A head shorter than the table cannot be patched.
  std::vector<std::uint8_t> cut(pak.bytes.begin(), pak.bytes.begin() + 20);
  EXPECT_EQ(BuildPatchedPak(cut, t, pak.bytes.size(), reps, "").size, 0u);
}

}  // namespace
