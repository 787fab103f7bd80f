#include "platform/save_transfer/card_save_file.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/fixtures/card_save_writer.hpp"
#include "tests/fixtures/save_data_writer.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace st = save_transfer;
using fixtures::CopyCrcOrder;

namespace {

// Save data of a layout with the given slots present; slot save times are the given values.
std::vector<uint8_t> SaveData(const fixtures::SaveLayoutCounts& counts, std::array<uint32_t, 3> times) {
  fixtures::SaveDataDesc d;
  d.signature = counts.signature;
  d.header_slot = 1;
  for (size_t k = 0; k < 3; ++k) {
    if (times[k] == 0) continue;
    fixtures::SaveSlot slot = fixtures::make_save_slot(counts, uint32_t(k + 7));
    slot.save_time = times[k];
    d.slots[k] = fixtures::write_save_slot(slot);
  }
  return fixtures::build_save_data(d);
}

fixtures::CardSaveDesc GoodCard() {
  fixtures::CardSaveDesc d;
  d.copies[0] = {SaveData(fixtures::usa_counts(), {100, 0, 50}), 4, CopyCrcOrder::kBigEndian};
  d.copies[1] = {SaveData(fixtures::usa_counts(), {90, 0, 0}), 3, CopyCrcOrder::kBigEndian};
  return d;
}

}  // namespace

// Every check of the validator, in its order, with the exact message or summary.
TEST(ValidateCardSave, TableOfFiles) {
  struct Case {
    const char* name;
    std::function<void(fixtures::CardSaveDesc&)> edit_desc;
    std::function<void(std::vector<uint8_t>&)> edit_bytes;
    std::string expect;  // the summary when good, else the message after the path
    bool ok;
    uint32_t winner = 0;
    uint32_t generation = 0;
  };
  auto none_d = [](fixtures::CardSaveDesc&) {};
  auto none_b = [](std::vector<uint8_t>&) {};
  const Case cases[] = {
      {"good", none_d, none_b, "copy 1 of 2 (generation 4)", true, 0, 4},
      {"copy 2 newer", [](auto& d) { d.copies[1].save_data = SaveData(fixtures::usa_counts(), {0, 101, 0}); },
       none_b, "copy 2 of 2 (generation 3)", true, 1, 3},
      {"equal times keep copy 1",
       [](auto& d) { d.copies[1].save_data = SaveData(fixtures::usa_counts(), {100, 0, 0}); }, none_b,
       "copy 1 of 2 (generation 4)", true, 0, 4},
      {"copy 1 bad CRC", [](auto& d) { d.copies[0].crc = CopyCrcOrder::kBroken; }, none_b,
       "copy 2 of 2 (generation 3); the other copy's CRC is bad", true, 1, 3},
      {"little-endian CRC and generation",
       [](auto& d) {
         d.copies[0].crc = CopyCrcOrder::kLittleEndian;
         d.copies[0].generation = 0xFFFFFFFE;
       },
       none_b, "copy 1 of 2 (generation -2)", true, 0, 0xFFFFFFFE},
      {"a slot without GMST in copy 1", none_d,
       [](auto& b) {
         b[64 + 0x2000 + 8 + 335 + 2616 * 2] = 'X';
         fixtures::fix_card_save_crcs(b, CopyCrcOrder::kBigEndian, CopyCrcOrder::kBigEndian);
       },
       "copy 2 of 2 (generation 3); the other copy does not parse (a slot does not start with GMST)", true, 1, 3},
      {"no SAVH anywhere", none_d,
       [](auto& b) {
         b[64 + 0x2000 + 8 + 11] = 'X';
         b[64 + 0x2000 * 2 + 8 + 11] = 'X';
         fixtures::fix_card_save_crcs(b, CopyCrcOrder::kBigEndian, CopyCrcOrder::kBigEndian);
       },
       ": no readable save copy (the save data has no SAVH header)", false},
      {"both CRCs bad",
       [](auto& d) { d.copies[0].crc = d.copies[1].crc = CopyCrcOrder::kBroken; }, none_b,
       ": no readable save copy (CRC mismatch)", false},
      {"three blocks is the smallest", [](auto& d) { d.blocks = 3; }, none_b, "copy 1 of 2 (generation 4)", true,
       0, 4},
      {"five blocks: two-block copies", [](auto& d) { d.blocks = 5; }, none_b, "copy 1 of 2 (generation 4)", true,
       0, 4},
      {"four blocks", [](auto& d) { d.blocks = 4; }, none_b, ": 4 blocks, not a header block and two copies",
       false},
      {"truncated", none_d, [](auto& b) { b.resize(24639); },
       ": not a save file (too short for a directory entry and three blocks)", false},
      {"cut inside a block", none_d, [](auto& b) { b.push_back(0); }, ": not a whole number of 0x2000 blocks",
       false},
      {"another game code", [](auto& d) { d.game = "GZKE"; }, none_b,
       ": game code 'GZKE', not this game's save (HX4E, HX4P, UJ7E or UJ7P)", false},
      {"maker code first", [](auto& d) {
         d.game = "GZKE";
         d.maker = "8P";
       },
       none_b, ": maker code '8P', not 01", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::CardSaveDesc desc = GoodCard();
    c.edit_desc(desc);
    std::vector<uint8_t> bytes = fixtures::build_card_save(desc);
    c.edit_bytes(bytes);
    st::CardSaveInfo info;
    std::string error;
    const bool ok = st::ValidateCardSaveBytes("card.gci", bytes.data(), bytes.size(), info, error);
    ASSERT_EQ(ok, c.ok) << error;
    if (!ok) {
      EXPECT_EQ(error, "card.gci" + c.expect);
      continue;
    }
    EXPECT_EQ(info.summary, c.expect);
    EXPECT_EQ(info.winning_copy, c.winner);
    EXPECT_EQ(info.generation, c.generation);
    EXPECT_EQ(info.path, "card.gci");
    EXPECT_EQ(info.game_code, desc.game);
    EXPECT_EQ(info.maker_code, "01");
    EXPECT_EQ(info.copy_count, 2);
  }
}

TEST(ValidateCardSave, ReportsTheWinningCopysSlots) {
  fixtures::CardSaveDesc desc = GoodCard();
  fixtures::SaveDataDesc d;
  d.signature = fixtures::pal_counts().signature;
  d.header_slot = 3;
  fixtures::SaveSlot slot = fixtures::make_save_slot(fixtures::pal_counts(), 3);
  slot.save_time = 4242;
  slot.flags = {1, 0, 0};
  slot.current_world = 0x7B6EAA68;
  const double play = 3723.5;
  uint64_t bits;
  std::memcpy(&bits, &play, 8);
  slot.word0 = uint32_t(bits >> 32);
  slot.word1 = uint32_t(bits);
  fixtures::set_slot_summary(slot, 299.0f, 5, 37, 100, 400);
  d.slots[1] = fixtures::write_save_slot(slot);
  desc.game = "HX4P";
  desc.copies[0].save_data = fixtures::build_save_data(d);

  const std::vector<uint8_t> bytes = fixtures::build_card_save(desc);
  st::CardSaveInfo info;
  std::string error;
  ASSERT_TRUE(st::ValidateCardSaveBytes("p.gci", bytes.data(), bytes.size(), info, error)) << error;
  EXPECT_EQ(info.header_slot, 3u);
  EXPECT_EQ(info.newest_save_time, 4242u);
  EXPECT_FALSE(info.slots[0].present);
  EXPECT_FALSE(info.slots[2].present);
  const st::SlotSummary& s = info.slots[1];
  EXPECT_TRUE(s.present);
  EXPECT_TRUE(s.hard_mode);
  EXPECT_EQ(s.save_time, 4242u);
  EXPECT_EQ(s.world_id, 0x7B6EAA68u);
  EXPECT_EQ(s.play_time, play);
  EXPECT_EQ(s.energy, 299.0f);
  EXPECT_EQ(s.energy_tanks, 5u);
  EXPECT_EQ(s.item_percentage, 37u);
  EXPECT_EQ(s.scan_percentage, 25.0f);
}

TEST(ValidateCardSave, CopyWithNoSlotStillWinsATieAtZero) {
  fixtures::CardSaveDesc desc = GoodCard();
  desc.copies[0].save_data = SaveData(fixtures::usa_counts(), {0, 0, 0});
  desc.copies[1].save_data = SaveData(fixtures::usa_counts(), {0, 0, 0});
  const std::vector<uint8_t> bytes = fixtures::build_card_save(desc);
  st::CardSaveInfo info;
  std::string error;
  ASSERT_TRUE(st::ValidateCardSaveBytes("e.gci", bytes.data(), bytes.size(), info, error)) << error;
  EXPECT_EQ(info.winning_copy, 0u);
  EXPECT_EQ(info.newest_save_time, 0u);
}

TEST(ReadSaveFile, SizesAndMissingFiles) {
  fixtures::TempFolder temp;
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_FALSE(st::ReadSaveFile(temp.file("absent.gci"), bytes, error));
  EXPECT_EQ(error, "cannot open " + temp.file("absent.gci"));

  const std::string limit = temp.write("limit.bin", std::string(16777216, 'x'));
  ASSERT_TRUE(st::ReadSaveFile(limit, bytes, error)) << error;
  EXPECT_EQ(bytes.size(), 16777216u);
  const std::string over = temp.write("over.bin", std::string(16777217, 'x'));
  EXPECT_FALSE(st::ReadSaveFile(over, bytes, error));
  EXPECT_EQ(error, over + ": too large to be a save file");

  const std::string empty = temp.write("empty.gci", "");
  ASSERT_TRUE(st::ReadSaveFile(empty, bytes, error));
  EXPECT_TRUE(bytes.empty());
  st::CardSaveInfo info;
  EXPECT_FALSE(st::ValidateCardSaveFile(empty, info, error));
  EXPECT_EQ(error, empty + ": not a save file (too short for a directory entry and three blocks)");

  const std::vector<uint8_t> card = fixtures::build_card_save(GoodCard());
  const std::string path = temp.write("good.gci", std::string(card.begin(), card.end()));
  ASSERT_TRUE(st::ValidateCardSaveFile(path, info, error)) << error;
  EXPECT_EQ(info.path, path);
}
