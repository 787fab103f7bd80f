#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "card/card_format.hpp"
#include "tests/fixtures/card_image.hpp"

using namespace ruvive::card;

namespace {

std::unique_ptr<CardTables> fresh_tables(uint16_t blocks = 2048) {
  auto t = std::make_unique<CardTables>();
  tables_init(*t, blocks);
  return t;
}

}  // namespace

TEST(CardChecksum, SumOf0xFFFFIsStoredAsZeroAndStillValid) {
  auto bat = std::make_unique<CardBat>();
  std::memset(bat->words, 0, sizeof bat->words);
  bat->update_counter() = 0xFFFF;  // the only non-zero word in the checked range
  bat_compute_checksums(*bat);
  EXPECT_EQ(bat->checksum(), 0);
  EXPECT_TRUE(bat_valid(*bat));

  // The same block on disk, checked by the fixture's own arithmetic.
  std::vector<uint8_t> bytes(kBlockSize);
  bat_to_bytes(*bat, bytes.data());
  uint16_t sum, inverse;
  fixtures::card_checksums(bytes.data() + 4, 4094, sum, inverse);
  EXPECT_EQ(sum, fixtures::get_be16(bytes, 0));
  EXPECT_EQ(inverse, fixtures::get_be16(bytes, 2));

  bat->words[100] = 1;
  EXPECT_FALSE(bat_valid(*bat));
}

TEST(CardChecksum, FreshBlocksMatchAnIndependentlyBuiltImage) {
  const std::vector<uint8_t> image = fixtures::CardImageBuilder(128).build();
  auto t = fresh_tables();
  std::vector<uint8_t> bytes(kBlockSize);
  dir_to_bytes(t->dir[0], bytes.data());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image.begin() + fixtures::kCardDir[0]));
  bat_to_bytes(t->bat[0], bytes.data());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image.begin() + fixtures::kCardBat[0]));
  EXPECT_EQ(t->bat[0].free_blocks(), 2043);
  EXPECT_EQ(t->bat[0].last_allocated(), 4);
}

TEST(CardTables, DamagedCopyIsReplacedByItsTwinAndNewerCounterWins) {
  struct Case {
    uint16_t counter0, counter1;
    bool damage0, damage1;
    uint8_t expect_current;
  };
  const Case cases[] = {
      {5, 5, false, false, 1},        // a tie picks copy 1
      {6, 5, false, false, 0},        // newer copy 0
      {4, 5, false, false, 1},        // newer copy 1
      {0xFFFF, 0, false, false, 1},   // copy 1 is one update after the counter wrapped
      {0, 0xFFFF, false, false, 0},
      {9, 3, true, false, 1},         // copy 0 damaged: copy 1 is copied over it
      {3, 9, false, true, 1},         // copy 1 damaged: copy 0 is copied over it (then a tie)
  };
  for (const Case& c : cases) {
    auto t = fresh_tables();
    t->dir[0].update_counter = c.counter0;
    t->dir[1].update_counter = c.counter1;
    t->dir[0].entries[0] = new_entry("zero", "GZKE", "01");
    t->dir[1].entries[0] = new_entry("one", "GZKE", "01");
    dir_compute_checksums(t->dir[0]);
    dir_compute_checksums(t->dir[1]);
    if (c.damage0) t->dir[0].entries[3].file_name[0] ^= 1;
    if (c.damage1) t->dir[1].entries[3].file_name[0] ^= 1;
    t->bat[0].update_counter() = c.counter0;
    t->bat[1].update_counter() = c.counter1;
    bat_compute_checksums(t->bat[0]);
    bat_compute_checksums(t->bat[1]);

    tables_select_current(*t);
    SCOPED_TRACE(testing::Message() << c.counter0 << " " << c.counter1 << " " << c.damage0 << c.damage1);
    EXPECT_EQ(t->current_dir, c.expect_current);
    EXPECT_EQ(t->current_bat, c.damage0 || c.damage1 ? (c.counter0 > c.counter1 ? 0 : 1) : c.expect_current);
    EXPECT_TRUE(dir_valid(t->dir[0]));
    EXPECT_TRUE(dir_valid(t->dir[1]));
    if (c.damage0) EXPECT_STREQ(t->dir[0].entries[0].file_name, "one");
    if (c.damage1) EXPECT_STREQ(t->dir[1].entries[0].file_name, "zero");
  }
}

TEST(CardTables, CommitWritesBothTablesIntoTheOtherSlot) {
  auto t = fresh_tables();
  auto dir = std::make_unique<CardDirectory>(t->cur_dir());
  auto bat = std::make_unique<CardBat>(t->cur_bat());
  dir->entries[0] = new_entry("a", "GZKE", "01");
  card_commit_update(*t, *dir, *bat);
  EXPECT_EQ(t->current_dir, 0);
  EXPECT_EQ(t->current_bat, 0);  // rewritten although it did not change
  EXPECT_EQ(t->dir[0].update_counter, 1);
  EXPECT_EQ(t->bat[0].update_counter(), 1);
  EXPECT_TRUE(dir_valid(t->dir[0]));
  EXPECT_TRUE(bat_valid(t->bat[0]));
  EXPECT_TRUE(entry_in_use(t->cur_dir().entries[0]));
  EXPECT_FALSE(entry_in_use(t->dir[1].entries[0]));

  *dir = t->cur_dir();
  card_commit_update(*t, *dir, t->cur_bat());
  EXPECT_EQ(t->current_dir, 1);
  EXPECT_EQ(t->dir[1].update_counter, 2);
}

TEST(CardAllocation, ExactFitEndWrapAndFree) {
  auto t = fresh_tables(64);  // 4 Mbit: 59 data blocks
  CardBat& bat = t->cur_bat();
  EXPECT_EQ(bat.free_blocks(), 59);

  const uint16_t first = bat_allocate(bat, 64, 3);
  EXPECT_EQ(first, 5);
  EXPECT_EQ(bat.map(5), 6);
  EXPECT_EQ(bat.map(6), 7);
  EXPECT_EQ(bat.map(7), 0xFFFF);
  EXPECT_EQ(bat.last_allocated(), 7);
  EXPECT_EQ(bat.free_blocks(), 56);

  // Fill up to the end of the card, then free the first chain: the next allocation wraps to 5.
  EXPECT_EQ(bat_allocate(bat, 64, 56), 8);
  EXPECT_EQ(bat.free_blocks(), 0);
  EXPECT_EQ(bat_find_free(bat, 64, 5), kNoBlock);
  EXPECT_EQ(bat.last_allocated(), 63);

  EXPECT_TRUE(bat_free_chain(bat, 64, 5, 3));
  EXPECT_EQ(bat.free_blocks(), 3);
  EXPECT_EQ(bat.map(5), 0);
  EXPECT_EQ(bat.map(6), 0);
  EXPECT_EQ(bat.map(7), 0);
  EXPECT_EQ(bat_allocate(bat, 64, 2), 5);
  EXPECT_EQ(bat_allocate(bat, 64, 2), kNoBlock);  // one block left
}

TEST(CardAllocation, DamagedChainsAreNotFreed) {
  auto t = fresh_tables(64);
  CardBat& bat = t->cur_bat();
  ASSERT_EQ(bat_allocate(bat, 64, 3), 5);
  auto before = std::make_unique<CardBat>(bat);

  EXPECT_FALSE(bat_free_chain(bat, 64, 5, 2));  // length differs
  EXPECT_FALSE(bat_free_chain(bat, 64, 5, 4));
  bat.words[7] = 5;                              // a loop back to the start
  EXPECT_FALSE(bat_free_chain(bat, 64, 5, 3));
  EXPECT_FALSE(bat_free_chain(bat, 64, 5, 60000));
  bat.words[7] = 40;                             // runs into a free block
  EXPECT_FALSE(bat_free_chain(bat, 64, 5, 4));
  bat.words[7] = 3000;                           // leaves the card
  EXPECT_FALSE(bat_free_chain(bat, 64, 5, 4));
  bat.words[7] = 0xFFFF;
  EXPECT_EQ(std::memcmp(before->words, bat.words, sizeof bat.words), 0);

  EXPECT_EQ(bat_next(bat, 4), kNoBlock);
  EXPECT_EQ(bat_next(bat, 4087), kNoBlock);
  EXPECT_EQ(bat_next(bat, 5), 6);
}

TEST(CardDirectoryLookup, NamesCodesAndFreeEntries) {
  auto t = fresh_tables();
  CardDirectory& dir = t->cur_dir();
  const char* name32 = "abcdefghijklmnopqrstuvwxyz012345";
  const char* name33 = "abcdefghijklmnopqrstuvwxyz0123456";
  dir.entries[2] = new_entry(name32, "GZKE", "01");
  dir.entries[4] = new_entry("save", "GZKP", "01");
  dir.entries[5] = new_entry("save", "GZKE", "01");
  EXPECT_EQ(std::memcmp(dir.entries[2].file_name, name32, 32), 0);  // no terminator

  EXPECT_EQ(dir_find_by_name(dir, name32, "GZKE", "01"), 2);
  EXPECT_EQ(dir_find_by_name(dir, name33, "GZKE", "01"), -1);
  EXPECT_EQ(dir_find_by_name(dir, "save", "GZKE", "01"), 5);
  EXPECT_EQ(dir_find_by_name(dir, "save", nullptr, nullptr), 4);  // codes not compared
  EXPECT_EQ(dir_find_by_name(dir, "save", "GZKE", "02"), -1);
  EXPECT_EQ(dir_next_listed(dir, 0, "GZKE", "01"), 2);
  EXPECT_EQ(dir_next_listed(dir, 3, "GZKE", "01"), 5);
  EXPECT_EQ(dir_next_listed(dir, 6, "GZKE", "01"), -1);
  EXPECT_EQ(dir_next_listed(dir, 127, nullptr, nullptr), -1);
  EXPECT_EQ(dir_find_free(dir), 0);
  EXPECT_EQ(dir_free_count(dir), 124);
}

TEST(CardDirectoryLookup, DeleteFreesTheChainAndClearsTheEntry) {
  auto t = fresh_tables(64);
  CardDirectory& dir = t->cur_dir();
  CardBat& bat = t->cur_bat();
  dir.entries[0] = new_entry("three", "GZKE", "01");
  dir.entries[0].first_block = bat_allocate(bat, 64, 3);
  dir.entries[0].block_count = 3;
  const uint16_t free_before = bat.free_blocks();
  dir_delete_entry(dir, bat, 64, 0);
  EXPECT_EQ(bat.free_blocks(), free_before + 3);
  EXPECT_FALSE(entry_in_use(dir.entries[0]));
  EXPECT_TRUE(entry_game_code_unset(dir.entries[0]));
}

TEST(CardStatusRecord, DerivedOffsets) {
  CardDirEntry e = new_entry("s", "GZKE", "01");
  e.block_count = 2;
  e.icon_address = 0xFFFFFFFF;
  e.comment_address = 0;
  CardStatus s = card_status_from_entry(e);
  EXPECT_EQ(s.length, 16384u);
  EXPECT_EQ(s.offset_data, 64u);
  EXPECT_EQ(s.offset_banner, 0xFFFFFFFFu);
  EXPECT_EQ(s.offset_icon_palette, 0xFFFFFFFFu);

  e.banner_flags = 1;
  e.icon_address = 0;
  e.icon_formats = 1 | (1 << 2);
  s = card_status_from_entry(e);
  EXPECT_EQ(s.offset_banner, 0u);
  EXPECT_EQ(s.offset_banner_palette, 3584u);
  EXPECT_EQ(s.offset_icon[0], 4096u);
  EXPECT_EQ(s.offset_icon[1], 5120u);
  for (int i = 2; i < 8; ++i) EXPECT_EQ(s.offset_icon[i], 6144u);
  EXPECT_EQ(s.offset_icon_palette, 6144u);
  EXPECT_EQ(s.offset_data, 6656u);

  e.banner_flags = 2;
  e.icon_address = 0x100;
  e.icon_formats = 2;
  s = card_status_from_entry(e);
  EXPECT_EQ(s.offset_banner_palette, 0x100u + 6144);
  EXPECT_EQ(s.offset_icon[0], 0x100u + 6144);
  EXPECT_EQ(s.offset_icon[1], 0x100u + 6144 + 2048);
  EXPECT_EQ(s.offset_icon_palette, 0xFFFFFFFFu);
  EXPECT_EQ(s.offset_data, 0x100u + 6144 + 2048);
}

TEST(CardEntry, BytesRoundTripInBigEndianOrder) {
  uint8_t bytes[64];
  for (int i = 0; i < 64; ++i) bytes[i] = uint8_t(i * 3 + 1);
  CardDirEntry e;
  entry_from_bytes(bytes, e);
  EXPECT_EQ(e.block_count, 0xA9AC);  // bytes 0x38, 0x39
  EXPECT_EQ(e.comment_address, 0xB5B8BBBEu);
  uint8_t back[64];
  entry_to_bytes(e, back);
  EXPECT_EQ(std::memcmp(bytes, back, 64), 0);
}

TEST(CardHeader, FormatProducesAValidHeaderWithGeneratedSerial) {
  CardBlock a, b;
  format_header(a, 0, 128, 0, 1000);
  format_header(b, 1, 128, 1, 1000);
  EXPECT_TRUE(header_valid(a));
  EXPECT_EQ(header_size_mbit(a), 128);
  EXPECT_EQ(header_encoding(b), 1);
  EXPECT_EQ(get_be64(a.data() + 0x0C), 1000u);
  EXPECT_EQ(get_be32(a.data() + 0x14), 0xFFFFFF40u);
  EXPECT_EQ(a[0x1FA], 0xFF);
  EXPECT_EQ(a[0x1000], 0xFF);
  // The two flash rows differ only in their last character, so only serial byte 11 differs.
  EXPECT_EQ(std::memcmp(a.data(), b.data(), 11), 0);
  EXPECT_EQ(uint8_t(b[11] - a[11]), uint8_t('B' - 'A'));
  // First serial byte: 'V' plus the low byte of the generator's first step.
  const uint64_t v = (1000ull * 1103515245ull + 12345ull) >> 16;
  EXPECT_EQ(a[0], uint8_t('V' + (v & 0xFF)));
  EXPECT_EQ(header_serial_number(a), get_be64(a.data()) ^ get_be64(a.data() + 8) ^ get_be64(a.data() + 16) ^
                                         get_be64(a.data() + 24));
}

TEST(CardHeader, OnlyKnownSizesAreValid) {
  for (uint32_t size : {4u, 8u, 16u, 32u, 64u, 128u}) EXPECT_TRUE(card_size_valid(size)) << size;
  for (uint32_t size : {0u, 2u, 3u, 100u, 256u, 4096u, 0xFFFFu}) EXPECT_FALSE(card_size_valid(size)) << size;
}

TEST(CardTime, IsSecondsSince2000) {
  const int64_t t = card_time_now();
  const int64_t utc = int64_t(std::time(nullptr)) - 946684800;
  EXPECT_LT(std::llabs(t - utc), 15 * 3600);
}
