#include "platform/save_transfer/compilation_conversion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/save_transfer/card_save_file.hpp"
#include "tests/fixtures/card_save_writer.hpp"
#include "tests/fixtures/save_data_writer.hpp"

namespace st = save_transfer;
using fixtures::CopyCrcOrder;

namespace {

constexpr size_t kCopy1 = 64 + 0x2000;
constexpr size_t kData1 = kCopy1 + 8;

// System-flag shares of the USA layout, world by world, and the positions the compilation lacks.
const std::vector<size_t> kUsaShares = {228, 3, 163, 228, 3, 280, 1, 3, 146, 3, 3, 3};
const std::vector<std::pair<size_t, std::vector<size_t>>> kUsaOnlySystemFlags = {
    {0, {10, 12, 69, 71, 88, 91, 178, 179}},
    {2, {48, 50}},
    {3, {9, 12, 25, 27, 37, 38, 157, 158, 165, 167}},
    {5, {12, 14, 31, 32, 93, 94, 259, 260, 265, 266}},
    {8, {7, 8, 107, 110}}};

size_t ShareStart(size_t world) {
  size_t at = 0;
  for (size_t w = 0; w < world; ++w) at += kUsaShares[w];
  return at;
}

// A monotone list change: the source entries at `unused` leave, zeros come in at `no_source`.
template <typename T>
std::vector<T> Remap(std::vector<T> list, std::vector<size_t> unused, const std::vector<size_t>& no_source) {
  std::sort(unused.rbegin(), unused.rend());
  for (const size_t u : unused) list.erase(list.begin() + long(u));
  for (const size_t n : no_source) list.insert(list.begin() + long(n), T{});
  return list;
}

// A USA slot whose values all have a place in the compilation's layout.
fixtures::SaveSlot SharedUsaSlot(uint32_t seed) {
  fixtures::SaveSlot s = fixtures::make_save_slot(fixtures::usa_counts(), seed);
  for (auto& p : s.players) p.scans[356] = 0;
  s.hints[1] = {0, 0};
  s.hints[43] = {0, 0};
  s.worlds[2].relays[62] = s.worlds[2].relays[86] = 0;
  s.worlds[8].relays[0] = 0;
  s.worlds[0].doors[20] = 0;
  return s;
}

std::vector<uint8_t> SharedSystemFlags(uint32_t seed) {
  std::vector<uint8_t> flags(1064);
  for (size_t i = 0; i < flags.size(); ++i) flags[i] = uint8_t((i * 40503u + seed) >> 3 & 1);
  for (const auto& [world, positions] : kUsaOnlySystemFlags)
    for (const size_t p : positions) flags[ShareStart(world) + p] = 0;
  return flags;
}

// The compilation slot the published tables say a USA slot becomes, built with the fixture writer.
fixtures::SaveSlot ExpectedCompilation(const fixtures::SaveSlot& usa) {
  fixtures::SaveSlot s = usa;
  for (auto& p : s.players) p.scans = Remap(p.scans, {356}, {29, 566, 762});
  s.hints.clear();
  std::vector<size_t> from = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 12, 13};
  for (size_t h = 15; h <= 42; ++h) from.push_back(h);
  for (const size_t h : from) s.hints.push_back(usa.hints[h]);
  const std::vector<size_t> order = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 6, 11};
  s.worlds.clear();
  for (const size_t w : order) s.worlds.push_back(usa.worlds[w]);
  s.worlds[10].id = 0xDAEA74A3;
  if (usa.current_world == 0x69802220) s.current_world = 0xDAEA74A3;
  s.worlds[0].relays = Remap(s.worlds[0].relays, {}, {38});
  auto& r2 = s.worlds[2].relays;
  r2 = Remap(r2, {62, 86}, {60, 66, 87});
  std::swap(r2[23], r2[24]);
  s.worlds[7].relays = Remap(s.worlds[7].relays, {0}, {});
  s.worlds[0].doors = Remap(s.worlds[0].doors, {20}, {20});
  std::swap(s.worlds[5].doors[150], s.worlds[5].doors[151]);
  // World 2's area 6 gains layer 8, off by default; its flags start after 10 + 3 + 5 + 1 + 8 + 1.
  auto& layers = s.worlds[2].layers;
  layers.insert(layers.begin() + 28 + 7, 0);
  return s;
}

// Slots 1 to 3 (an empty one is absent).
std::vector<uint8_t> Card(const std::string& code, uint32_t signature, const std::vector<std::vector<uint8_t>>& slots,
                          const std::vector<uint8_t>& system_block, CopyCrcOrder order = CopyCrcOrder::kBigEndian) {
  fixtures::SaveDataDesc d;
  d.signature = signature;
  d.header_slot = 1;
  for (size_t k = 0; k < 3 && k < slots.size(); ++k) d.slots[k] = slots[k];
  d.system_block = system_block;
  fixtures::CardSaveDesc c;
  c.game = code;
  c.copies[0] = {fixtures::build_save_data(d), 4, order};
  c.copies[1] = c.copies[0];
  return fixtures::build_card_save(c);
}

std::vector<uint8_t> SlotBytes(const std::vector<uint8_t>& card, size_t k) {
  const auto at = card.begin() + long(kData1 + 335 + 2616 * k);
  return {at, at + 2616};
}

}  // namespace

TEST(CompilationConversion, UsaSlotsBecomeThePublishedCompilationSlotsAndComeBackBitForBit) {
  for (const uint32_t seed : {2u, 9u}) {
    SCOPED_TRACE(seed);
    fixtures::SaveSlot usa1 = SharedUsaSlot(seed);
    usa1.current_world = 0x69802220;  // world 6 has another ID in the compilation
    const fixtures::SaveSlot usa3 = SharedUsaSlot(seed + 100);
    const std::vector<uint8_t> flags = SharedSystemFlags(seed);
    const std::vector<uint8_t> card =
        Card("HX4E", 0x44BFC715, {fixtures::write_save_slot(usa1), {}, fixtures::write_save_slot(usa3)},
             fixtures::write_system_block(3, flags, 77), seed == 9 ? CopyCrcOrder::kLittleEndian : CopyCrcOrder::kBigEndian);

    std::vector<uint8_t> comp;
    std::string error;
    st::ConversionCounts counts;
    ASSERT_TRUE(st::ConvertCardFileViaCompilationLayout(card, "UJ7E", comp, error, &counts)) << error;
    EXPECT_EQ(counts.Total(), 0u);
    EXPECT_EQ(std::string(comp.begin(), comp.begin() + 4), "UJ7E");
    st::CardSaveInfo info;
    ASSERT_TRUE(st::ValidateCardSaveBytes("c.gci", comp.data(), comp.size(), info, error)) << error;
    EXPECT_EQ(st::LoadBe32(comp.data() + kData1), 0xFE44ECFEu);
    EXPECT_EQ(SlotBytes(comp, 0), fixtures::write_save_slot(ExpectedCompilation(usa1)));
    EXPECT_EQ(SlotBytes(comp, 2), fixtures::write_save_slot(ExpectedCompilation(usa3)));
    EXPECT_EQ(comp[kData1 + 9], 0) << "an absent slot stays absent";

    std::vector<uint8_t> back;
    ASSERT_TRUE(st::ConvertCardFileViaCompilationLayout(comp, "HX4E", back, error, &counts)) << error;
    EXPECT_EQ(counts.Total(), 0u);
    EXPECT_EQ(back, card);
  }
}

TEST(CompilationConversion, ValuesWithoutACounterpartAreCountedNotGuessed) {
  fixtures::SaveSlot usa = SharedUsaSlot(4);
  usa.hints[1] = {1, 5};
  usa.hints[43] = {2, 6};
  usa.worlds[0].doors[20] = 1;
  std::vector<uint8_t> flags = SharedSystemFlags(4);
  for (const size_t p : kUsaOnlySystemFlags[0].second) flags[p] = 1;
  const std::vector<uint8_t> card =
      Card("HX4E", 0x44BFC715, {fixtures::write_save_slot(usa), {}, {}}, fixtures::write_system_block(0, flags, 1));
  std::vector<uint8_t> comp, back;
  std::string error;
  st::ConversionCounts there, again;
  ASSERT_TRUE(st::ConvertCardFileViaCompilationLayout(card, "UJ7P", comp, error, &there)) << error;
  EXPECT_EQ(there.hints, 2u);
  EXPECT_EQ(there.doors, 1u);
  EXPECT_EQ(there.system_flags, 8u);
  EXPECT_EQ(there.Total(), 11u);
  ASSERT_TRUE(st::ConvertCardFileViaCompilationLayout(comp, "HX4E", back, error, &again)) << error;
  EXPECT_EQ(again.Total(), 0u);
  // What came back is the save less exactly those values.
  fixtures::SaveSlot lost = usa;
  lost.hints[1] = lost.hints[43] = {0, 0};
  lost.worlds[0].doors[20] = 0;
  for (const size_t p : kUsaOnlySystemFlags[0].second) flags[p] = 0;
  EXPECT_EQ(back, Card("HX4E", 0x44BFC715, {fixtures::write_save_slot(lost), {}, {}},
                       fixtures::write_system_block(0, flags, 1)));
}

TEST(CompilationConversion, CardFilesTheConversionsRefuse) {
  const std::vector<uint8_t> usa_slot = fixtures::write_save_slot(SharedUsaSlot(1));
  const std::vector<uint8_t> block = fixtures::write_system_block(0, SharedSystemFlags(1), 0);
  const std::vector<uint8_t> pal = Card("HX4P", 0xC13C33F1, {usa_slot, {}, {}}, block);
  const std::vector<uint8_t> usa = Card("HX4E", 0x44BFC715, {usa_slot, {}, {}}, block);
  std::vector<uint8_t> no_game = usa;
  no_game[kData1 + 8] = no_game[kData1 + 0x2000 + 8] = 0;
  fixtures::fix_card_save_crcs(no_game, CopyCrcOrder::kBigEndian, CopyCrcOrder::kBigEndian);
  std::vector<uint8_t> broken = usa;
  broken[kCopy1 + 100] ^= 1;
  broken[kCopy1 + 0x2000 + 100] ^= 1;

  std::vector<uint8_t> part(4000), out;
  auto exporting = [&](const std::vector<uint8_t>& card, size_t slot) {
    return [&card, &part, slot](std::string& e) {
      return st::ExportCardSlotToCompilationFile(card, slot, part.data(), part.data() + 2000, e, nullptr);
    };
  };
  auto converting = [&](const std::vector<uint8_t>& card, const char* target) {
    return [&card, &out, target](std::string& e) {
      return st::ConvertCardFileViaCompilationLayout(card, target, out, e, nullptr);
    };
  };
  const std::vector<uint8_t> short_file = {'H', 'X', '4', 'E', 0, 0};
  struct Case {
    const char* name;
    std::function<bool(std::string&)> call;
    std::string message;
  };
  const Case cases[] = {
      {"PAL export", exporting(pal, 0), "PAL Halden saves (HX4P) are not converted to the Tessary yet"},
      {"PAL conversion", converting(pal, "UJ7E"), "no conversion from HX4P to UJ7E"},
      {"same code", converting(usa, "HX4E"), "no conversion from HX4E to HX4E"},
      {"absent slot", exporting(usa, 1), "the card's save has no slot 2"},
      {"no such slot", exporting(usa, 3), "no such slot"},
      {"no saved game", converting(no_game, "UJ7E"), "the card file has no saved game"},
      {"bad copies", converting(broken, "UJ7E"), "the card file has no valid save copy"},
      {"short", converting(short_file, "UJ7E"), "the card file is not a save (too short)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(c.call(error));
    EXPECT_EQ(error, c.message);
  }
  std::string error;
  std::vector<uint8_t> empty;
  EXPECT_FALSE(st::ImportCompilationFileIntoCard(part.data(), empty, error, nullptr));
  EXPECT_EQ(error, "there is no Halden save on the card to put the Tessary file into: save once in the port first");
}

TEST(CompilationConversion, BetweenTheCompilationsOnlyTheGameCodeChanges) {
  const fixtures::SaveSlot slot = fixtures::make_save_slot(fixtures::compilation_counts(), 6);
  const std::vector<uint8_t> card = Card("UJ7P", 0xFE44ECFE, {std::vector<uint8_t>{}, fixtures::write_save_slot(slot)},
                                         fixtures::write_system_block(0, std::vector<uint8_t>(1030, 1), 0));
  std::vector<uint8_t> out;
  std::string error;
  ASSERT_TRUE(st::ConvertCardFileViaCompilationLayout(card, "UJ7E", out, error, nullptr)) << error;
  std::vector<uint8_t> expected = card;
  std::memcpy(expected.data(), "UJ7E", 4);
  EXPECT_EQ(out, expected);
}

TEST(CompilationConversion, ExportAndImportThroughTheCompilationFileData) {
  fixtures::SaveSlot usa = SharedUsaSlot(8);
  usa.current_world = 0x69802220;
  usa.flags = {1, 1, 0};
  std::vector<uint8_t> flags = SharedSystemFlags(8);
  const std::vector<uint8_t> card = Card("HX4E", 0x44BFC715, {fixtures::write_save_slot(usa), {}, {}},
                                         fixtures::write_system_block(2, flags, 0x1234));
  std::vector<uint8_t> file(4000);
  std::string error;
  ASSERT_TRUE(st::ExportCardSlotToCompilationFile(card, 0, file.data(), file.data() + 2000, error, nullptr)) << error;
  EXPECT_EQ(st::LoadBe32(file.data()), 0xFE44ECC0u);
  st::SlotRecord record;
  ASSERT_TRUE(st::ParseCompilationFile(file.data(), file.size(), record, error)) << error;
  EXPECT_EQ(record.current_world, 0xDAEA74A3u) << "USA world 6 is compilation world 10";
  EXPECT_EQ(record.system_tail, 0x1234u);

  // Into a card with three slots, 1 and 3 equally new: slot 3 takes it, with its own second flag.
  fixtures::SaveSlot s1 = SharedUsaSlot(20), s2 = SharedUsaSlot(21), s3 = SharedUsaSlot(22);
  s1.save_time = s3.save_time = 5000;
  s2.save_time = 4000;
  s3.flags[1] = 0;
  std::vector<uint8_t> target_flags(1064, 0);
  target_flags[1] = 1;
  std::vector<uint8_t> target =
      Card("HX4E", 0x44BFC715,
           {fixtures::write_save_slot(s1), fixtures::write_save_slot(s2), fixtures::write_save_slot(s3)},
           fixtures::write_system_block(1, target_flags, 9));
  const std::vector<uint8_t> before = target;
  ASSERT_TRUE(st::ImportCompilationFileIntoCard(file.data(), target, error, nullptr)) << error;
  EXPECT_EQ(SlotBytes(target, 0), SlotBytes(before, 0));
  EXPECT_EQ(SlotBytes(target, 1), SlotBytes(before, 1));
  st::SlotRecord imported;
  ASSERT_TRUE(st::ParseSlot(target.data() + kData1 + 335 + 2 * 2616, 2616, st::UsaLayout(), imported, error)) << error;
  EXPECT_EQ(imported.save_time, usa.save_time);
  EXPECT_EQ(imported.current_world, 0x69802220u);
  EXPECT_EQ(imported.flag2, 0) << "the file does not carry the second flag; the card's slot keeps its own";
  ASSERT_TRUE(st::ParseSystemBlock(target.data() + kData1 + 15, st::UsaLayout(), imported, error)) << error;
  EXPECT_EQ(imported.system_value, 1) << "the card's system value stays";
  EXPECT_EQ(imported.system_flags[1], 1) << "the card's system flags are kept";
  for (size_t i = 2; i < 1064; ++i) ASSERT_EQ(imported.system_flags[i], flags[i]) << i;
  // The copies stay equal and valid.
  st::CardSaveInfo info;
  ASSERT_TRUE(st::ValidateCardSaveBytes("t.gci", target.data(), target.size(), info, error)) << error;
  EXPECT_TRUE(std::equal(target.begin() + long(kCopy1), target.begin() + long(kCopy1 + 0x2000),
                         target.begin() + long(kCopy1 + 0x2000)));

  // A failed import leaves the caller's card as it was.
  std::vector<uint8_t> untouched = before;
  std::vector<uint8_t> bad_file = file;
  bad_file[20] ^= 0xFF;
  EXPECT_FALSE(st::ImportCompilationFileIntoCard(bad_file.data(), untouched, error, nullptr));
  EXPECT_EQ(untouched, before);
}
