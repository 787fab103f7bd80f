#include "engine/graphics/string_table.hpp"

#include <gtest/gtest.h>

#include <string>

#include "engine/foundation/streams.hpp"
#include "platform/disc_kind.hpp"
#include "tests/fixtures/strg_writer.hpp"

namespace {

using fixtures::StrgLanguage;
using fixtures::StrgTable;

CStringTable Read(const std::vector<std::uint8_t>& bytes) {
  CInputStream in(bytes.data(), std::uint32_t(bytes.size()));
  return CStringTable(in);
}

std::unique_ptr<CStringTable> ReadTable(const std::vector<std::uint8_t>& bytes) {
  CInputStream in(bytes.data(), std::uint32_t(bytes.size()));
  return std::make_unique<CStringTable>(in);
}

std::u16string At(const CStringTable& table, std::int32_t index) { return table.StringAt(index); }

StrgLanguage Language(const char* code, std::u16string first, std::u16string second = u"two") {
  StrgLanguage language;
  language.code = code;
  language.strings = {std::move(first), std::move(second)};
  return language;
}

class StringTable : public testing::Test {
 protected:
  void TearDown() override { SetStringTableLanguage(0); }
};

TEST_F(StringTable, DefaultLanguageAndLanguageChoice) {
  struct Case {
    const char* what;
    std::vector<StrgLanguage> languages;
    std::int32_t chosen;  // SetStringTableLanguage argument
    std::u16string expected;
  };
  const Case cases[] = {
      {"English wins as default even when second", {Language("GERM", u"eins"), Language("ENGL", u"one")}, 0, u"one"},
      {"German chosen", {Language("GERM", u"eins"), Language("ENGL", u"one")}, 1, u"eins"},
      {"no English: the first in the table", {Language("GERM", u"eins"), Language("FREN", u"un")}, 0, u"eins"},
      {"Dutch missing: default", {Language("GERM", u"eins"), Language("ENGL", u"one")}, 5, u"one"},
      {"index 9 chooses English", {Language("GERM", u"eins"), Language("ENGL", u"one")}, 9, u"one"},
      {"Japanese", {Language("ENGL", u"one"), Language("JAPN", u"\u4e00")}, 6, u"\u4e00"},
  };
  for (std::uint32_t version : {0u, 1u}) {
    for (const Case& c : cases) {
      StrgTable table;
      table.version = version;
      table.languages = c.languages;
      auto read = ReadTable(fixtures::write_strg(table));
      SetStringTableLanguage(c.chosen);
      EXPECT_EQ(At(*read, 0), c.expected) << c.what << " version " << version;
      EXPECT_EQ(read->StringCount(), 2);
    }
  }
}

TEST_F(StringTable, DefaultIsTheFirstInTableOrderNotInOffsetOrder) {
  // The French block is written first, so it is read first; German stays the default (table order).
  StrgTable both;
  both.languages = {Language("FREN", u"un"), Language("GERM", u"eins")};
  const auto straight = fixtures::write_strg(both);
  // Swap the two table entries (12 bytes each at offset 16) so GERM is listed first with the
  // later offset.
  std::vector<std::uint8_t> swapped = straight;
  std::copy(straight.begin() + 16, straight.begin() + 28, swapped.begin() + 28);
  std::copy(straight.begin() + 28, straight.begin() + 40, swapped.begin() + 16);
  const CStringTable read = Read(swapped);
  ASSERT_EQ(read.Languages().size(), 2u);
  EXPECT_EQ(read.Languages()[0].fourCC, FourCC("FREN"));  // read in offset order
  SetStringTableLanguage(4);
  EXPECT_EQ(At(read, 0), u"eins");
}

TEST_F(StringTable, OutOfRangeAndEmptyTablesAnswerInvalid) {
  struct Case {
    const char* what;
    StrgTable table;
    std::int32_t strings;
  };
  StrgTable good;
  good.languages = {Language("ENGL", u"one")};
  StrgTable eight = good;
  eight.stated_language_count = 8;
  StrgTable none = good;
  none.stated_language_count = 0;
  StrgTable huge = good;
  huge.stated_language_count = 0x40000000;  // x 12 overflows 32 bits
  StrgTable manyStrings = good;
  manyStrings.stated_string_count = 0x40000001;  // x 4 overflows 32 bits
  StrgTable negative = good;
  negative.stated_string_count = 0xFFFFFFFB;  // -5
  StrgTable cutTable = good;
  cutTable.cut_bytes = 1000;
  const Case cases[] = {{"good", good, 2},        {"8 languages", eight, 0},    {"0 languages", none, 0},
                        {"2^30 languages", huge, 0}, {"2^30 strings", manyStrings, 0},
                        {"negative count", negative, 0}, {"nothing there", cutTable, 0}};
  for (const Case& c : cases) {
    const CStringTable read = Read(fixtures::write_strg(c.table));
    EXPECT_EQ(read.StringCount(), c.strings) << c.what;
    EXPECT_EQ(At(read, -1), u"Invalid") << c.what;
    EXPECT_EQ(At(read, c.strings), u"Invalid") << c.what;
    EXPECT_EQ(At(read, 0x7FFFFFFF), u"Invalid") << c.what;
  }
  const CStringTable empty;
  EXPECT_EQ(At(empty, 0), u"Invalid");
  EXPECT_EQ(empty.FindNameIndex("x"), -1);
}

TEST_F(StringTable, NamesByBinarySearch) {
  StrgTable table;
  table.languages = {Language("ENGL", u"one", u"two")};
  table.names = {{"Beta", 1}, {"Alpha", 0}, {"Delta", 7}};
  const CStringTable read = Read(fixtures::write_strg(table));
  struct Case {
    const char* name;
    std::int32_t index;
    std::u16string text;
  };
  const Case cases[] = {{"Alpha", 0, u"one"}, {"Beta", 1, u"two"},  {"Delta", 7, u"Invalid"},
                        {"Charlie", -1, u"Invalid"}, {"", -1, u"Invalid"}, {"Alph", -1, u"Invalid"},
                        {"Zulu", -1, u"Invalid"}};
  for (const Case& c : cases) {
    EXPECT_EQ(read.FindNameIndex(c.name), c.index) << c.name;
    EXPECT_EQ(std::u16string(read.StringByName(c.name)), c.text) << c.name;
  }
}

TEST_F(StringTable, NameLookupsAnswerAsTheSortedSearchDoes) {
  // Equal names: the first. Names out of order: what a search of the sorted table finds.
  StrgTable table;
  table.languages = {Language("ENGL", u"one", u"two")};
  table.names = {{"Alpha", 0}, {"Alpha", 1}, {"Beta", 1}};
  EXPECT_EQ(Read(fixtures::write_strg(table)).FindNameIndex("Alpha"), 0);
  table.names = {{"Delta", 0}, {"Beta", 1}, {"Alpha", 1}};
  table.keep_name_order = true;
  const CStringTable unsorted = Read(fixtures::write_strg(table));
  EXPECT_EQ(unsorted.FindNameIndex("Alpha"), -1);
  EXPECT_EQ(unsorted.FindNameIndex("Delta"), -1);  // the search passes it by
}

TEST_F(StringTable, BadNameBlocksLeaveNoNames) {
  StrgTable table;
  table.languages = {Language("ENGL", u"one")};
  table.names = {{"Alpha", 0}};
  StrgTable tooMany = table;
  tooMany.stated_name_count = 2;  // 16 bytes of entries in a 14-byte block
  StrgTable overflowing = table;
  overflowing.stated_name_count = 0x20000000;  // x 8 overflows 32 bits
  StrgTable negative = table;
  negative.stated_name_count = 0xFFFFFFFF;  // -1
  for (const StrgTable& bad : {tooMany, overflowing, negative}) {
    const CStringTable read = Read(fixtures::write_strg(bad));
    EXPECT_EQ(read.NameCount(), 0);
    EXPECT_EQ(read.FindNameIndex("Alpha"), -1);
    EXPECT_EQ(At(read, 0), u"one");  // the strings still load
  }
  // A name offset past the block is an empty name, never a read outside it.
  auto bytes = fixtures::write_strg(table);
  const std::size_t entry = 16 + 12 + 8;  // header, one language entry, name count and size
  bytes[entry] = 0x7F;
  const CStringTable read = Read(bytes);
  EXPECT_EQ(read.NameCount(), 1);
  EXPECT_EQ(read.FindNameIndex("Alpha"), -1);
}

TEST_F(StringTable, SharedAndBadBlocks) {
  // Two languages at the same offset: the first in the table is read, the second skipped.
  StrgTable shared;
  StrgLanguage english = Language("ENGL", u"one");
  StrgLanguage german = Language("GERM", u"eins");
  german.offset = 0;
  shared.languages = {english, german};
  auto read = ReadTable(fixtures::write_strg(shared));
  ASSERT_EQ(read->Languages().size(), 1u);
  SetStringTableLanguage(1);
  EXPECT_EQ(At(*read, 0), u"one");

  // A block past the data, and a block too small for the offset table.
  StrgTable beyond;
  StrgLanguage far = Language("GERM", u"eins");
  far.offset = 100000;
  StrgLanguage small = Language("FREN", u"un");
  small.stated_size = 7;
  beyond.languages = {Language("ENGL", u"one"), far, small};
  read = ReadTable(fixtures::write_strg(beyond));
  ASSERT_EQ(read->Languages().size(), 1u);
  EXPECT_EQ(read->Languages()[0].fourCC, FourCC("ENGL"));

  // Version 0: the last block lacks its size word; the languages before it stay.
  StrgTable v0;
  v0.version = 0;
  v0.languages = {Language("ENGL", u"one"), Language("GERM", u"eins")};
  auto bytes = fixtures::write_strg(v0);
  // Point GERM's entry at the end of the data.
  const std::uint32_t end = std::uint32_t(bytes.size() - (16 + 16)) - 2;
  for (int i = 0; i < 4; ++i) bytes[16 + 8 + 4 + i] = std::uint8_t(end >> (24 - 8 * i));
  read = ReadTable(bytes);
  ASSERT_EQ(read->Languages().size(), 1u);
  EXPECT_EQ(read->StringCount(), 2);
}

TEST_F(StringTable, StringsEndAtTheBlockAndOffsetsPastItAreEmpty) {
  StrgTable table;
  table.languages = {Language("ENGL", u"one", u"two")};
  auto bytes = fixtures::write_strg(table);
  // The second offset (block start + 4) points past the block; the last 0 unit is cut off.
  const std::size_t block = bytes.size() - (8 + 8 + 8);
  bytes[block + 4] = 0x7F;
  bytes.resize(bytes.size() - 2);
  for (int i = 0; i < 4; ++i) bytes[16 + 8 + i] = std::uint8_t((8 + 8 + 6) >> (24 - 8 * i));
  const CStringTable read = Read(bytes);
  EXPECT_EQ(At(read, 0), u"one");
  EXPECT_EQ(At(read, 1), u"");
}

TEST_F(StringTable, CompilationPatchesOnlyOnCompilationDiscs) {
  StrgTable table;
  table.languages = {Language("ENGL", u"a", u"&image=SI,1.0,60ACB985;x60ACB98560ACB985"),
                     Language("GERM", u"b", u"60ACB985")};
  const auto bytes = fixtures::write_strg(table);
  for (std::int32_t kind = 0; kind <= 4; ++kind) {
    for (std::uint32_t id : {0x415010E7u, 0xB2E2886Au, 0x12345678u}) {
      auto read = ReadTable(bytes);
      ApplyCompilationStringPatches(*read, id, kind);
      const bool patched = IsTessaryDiscKind(kind) && id == 0xB2E2886A;
      SetStringTableLanguage(0);
      EXPECT_EQ(At(*read, 1), patched ? u"&image=SI,1.0,60ACB986;x60ACB98660ACB986"
                                      : u"&image=SI,1.0,60ACB985;x60ACB98560ACB985")
          << kind << " " << id;
      SetStringTableLanguage(1);
      EXPECT_EQ(At(*read, 1), patched ? u"60ACB986" : u"60ACB985");
    }
  }
  // The row with index 2 of a two-string table changes nothing.
  auto read = ReadTable(bytes);
  ApplyCompilationStringPatches(*read, 0x415010E7, 3);
  SetStringTableLanguage(1);
  EXPECT_EQ(At(*read, 1), u"60ACB985");
}

TEST_F(StringTable, FactoryBuildsAnOwnedTable) {
  StrgTable table;
  table.languages = {Language("ENGL", u"one")};
  const auto bytes = fixtures::write_strg(table);
  CInputStream in(bytes.data(), std::uint32_t(bytes.size()));
  std::unique_ptr<IObj> object = BuildStringTable({FourCC("STRG"), 1}, in, {});
  auto* owner = dynamic_cast<TObjOwnerDerivedFromIObj<CStringTable>*>(object.get());
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(std::u16string(owner->GetObj()->StringAt(0)), u"one");
}

}  // namespace
