#include "platform/save_transfer/release_conversion.hpp"

#include <gtest/gtest.h>

#include "platform/save_transfer/card_save_file.hpp"
#include "tests/fixtures/card_save_writer.hpp"
#include "tests/fixtures/save_data_writer.hpp"

namespace st = save_transfer;
using fixtures::CopyCrcOrder;

namespace {

// World 2's area 6 layer flags start after areas 0 to 5 (11, 4, 6, 2, 9, 2 layers).
constexpr size_t kWorld2Area6Flags = 10 + 3 + 5 + 1 + 8 + 1;

fixtures::SaveSlot UsaSlot(uint32_t seed) {
  fixtures::SaveSlot s = fixtures::make_save_slot(fixtures::usa_counts(), seed);
  s.worlds[2].relays[62] = 0;  // the one USA relay with no PAL place
  return s;
}

// The PAL slot the published tables say a USA slot becomes, built with the fixture writer.
fixtures::SaveSlot ExpectedPal(fixtures::SaveSlot s) {
  for (auto& p : s.players)
    for (const size_t at : {29, 567, 763}) p.scans.insert(p.scans.begin() + long(at), 0);
  auto& relays = s.worlds[2].relays;
  relays.erase(relays.begin() + 62);
  relays.insert(relays.begin() + 65, 0);
  auto& layers = s.worlds[2].layers;
  layers.insert(layers.begin() + long(kWorld2Area6Flags + 7), 0);  // layer 8 defaults to off
  s.worlds[6].id = 0x7B6EAA68;
  if (s.current_world == 0x69802220) s.current_world = 0x7B6EAA68;
  return s;
}

std::vector<uint8_t> CardOf(const std::string& code, uint32_t signature, const std::vector<uint8_t>& slot2,
                            CopyCrcOrder order = CopyCrcOrder::kBigEndian,
                            const std::vector<uint8_t>& system_block = {}) {
  fixtures::SaveDataDesc d;
  d.system_block = system_block;
  d.signature = signature;
  d.header_slot = 2;
  d.slots[1] = slot2;
  fixtures::CardSaveDesc c;
  c.game = code;
  c.copies[0] = {fixtures::build_save_data(d), 9, order};
  c.copies[1] = {fixtures::build_save_data(d), 8, order};
  return fixtures::build_card_save(c);
}

}  // namespace

TEST(UsaPalConversion, SlotMatchesThePublishedTablesAndComesBackBitForBit) {
  for (const uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    fixtures::SaveSlot usa = UsaSlot(seed);
    usa.current_world = seed == 2 ? 0x69802220 : usa.current_world;
    const std::vector<uint8_t> usa_bytes = fixtures::write_save_slot(usa);
    st::ConversionReport report;
    std::vector<uint8_t> pal, back;
    std::string error;
    ASSERT_TRUE(st::TranscodeSlot(*st::FindReleaseConversion("HX4E", "HX4P"), usa_bytes.data(), pal, report, error))
        << error;
    EXPECT_EQ(pal, fixtures::write_save_slot(ExpectedPal(usa)));
    ASSERT_TRUE(st::TranscodeSlot(*st::FindReleaseConversion("HX4P", "HX4E"), pal.data(), back, report, error))
        << error;
    EXPECT_EQ(back, usa_bytes);
    EXPECT_EQ(report.dropped.scans + report.dropped.relays + report.dropped.layers, 0u);
  }
}

TEST(UsaPalConversion, DroppedValuesAreCounted) {
  fixtures::SaveSlot usa = UsaSlot(5);
  usa.worlds[2].relays[62] = 1;
  const std::vector<uint8_t> usa_bytes = fixtures::write_save_slot(usa);
  st::ConversionReport report;
  std::vector<uint8_t> pal;
  std::string error;
  ASSERT_TRUE(st::TranscodeSlot(*st::FindReleaseConversion("HX4E", "HX4P"), usa_bytes.data(), pal, report, error));
  EXPECT_EQ(report.dropped.relays, 1u);

  fixtures::SaveSlot pal_slot = fixtures::make_save_slot(fixtures::pal_counts(), 6);
  for (auto& p : pal_slot.players) p.scans[29] = p.scans[567] = p.scans[763] = 2;
  pal_slot.worlds[2].layers[kWorld2Area6Flags + 7] = 1;
  pal_slot.worlds[2].relays[65] = 1;
  const std::vector<uint8_t> pal_bytes = fixtures::write_save_slot(pal_slot);
  st::ConversionReport back;
  std::vector<uint8_t> usa_out;
  ASSERT_TRUE(st::TranscodeSlot(*st::FindReleaseConversion("HX4P", "HX4E"), pal_bytes.data(), usa_out, back, error))
      << error;
  EXPECT_EQ(back.dropped.scans, 12u);
  EXPECT_EQ(back.dropped.layers, 1u);
  EXPECT_EQ(back.dropped.relays, 1u);
}

TEST(UsaPalConversion, SlotErrors) {
  struct Case {
    const char* name;
    void (*edit_slot)(fixtures::SaveSlot&);
    size_t byte;  // a byte set to 'X' after writing; 0xFFFF for none
    std::string error;
  };
  const Case cases[] = {
      {"no GMST", [](fixtures::SaveSlot&) {}, 0, "GMST marker is 584d5354, not 474d5354"},
      {"record a bit short", [](fixtures::SaveSlot& s) { s.worlds[3].doors.pop_back(); }, 0xFFFF,
       "world record 3 is 823 bits, the release's layout is 824"},
      {"another world id", [](fixtures::SaveSlot& s) { s.worlds[1].id = 7; }, 0xFFFF,
       "world record 1 has ID 7, not the release's"},
      {"wrong world count", [](fixtures::SaveSlot& s) { s.worlds.pop_back(); }, 0xFFFF,
       "slot holds 11 worlds, the release has 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::SaveSlot s = UsaSlot(9);
    c.edit_slot(s);
    std::vector<uint8_t> bytes = fixtures::write_save_slot(s);
    if (c.byte != 0xFFFF) bytes[c.byte] = 'X';
    st::ConversionReport report;
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_FALSE(st::TranscodeSlot(*st::FindReleaseConversion("HX4E", "HX4P"), bytes.data(), out, report, error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(out.empty());
  }
}

TEST(UsaPalConversion, CardFileKeepsByteOrderAndWritesBothCopies) {
  const std::vector<uint8_t> slot = fixtures::write_save_slot(UsaSlot(4));
  for (const CopyCrcOrder order : {CopyCrcOrder::kBigEndian, CopyCrcOrder::kLittleEndian}) {
    const std::vector<uint8_t> card = CardOf("HX4E", 0x37D0412E, slot, order);  // older builds' signature
    std::vector<uint8_t> pal, back;
    st::ConversionReport report;
    std::string error;
    ASSERT_TRUE(st::ConvertCardFileBetweenReleases(card, "HX4P", pal, report, error)) << error;
    EXPECT_EQ(report.slots, 1u);
    EXPECT_EQ(report.source, "HX4E");
    st::CardSaveInfo info;
    ASSERT_TRUE(st::ValidateCardSaveBytes("pal.gci", pal.data(), pal.size(), info, error)) << error;
    EXPECT_EQ(info.game_code, "HX4P");
    EXPECT_EQ(info.generation, 9u);
    EXPECT_EQ(info.summary, "copy 1 of 2 (generation 9)");
    EXPECT_EQ(pal[64 + 0x2000 + 8], 0xC1) << "the target's signature";
    ASSERT_TRUE(st::ConvertCardFileBetweenReleases(pal, "HX4E", back, report, error)) << error;
    // Back in USA form the only change from the input is the current signature.
    std::vector<uint8_t> expected = CardOf("HX4E", 0x44BFC715, slot, order);
    expected[64 + 0x2000 * 2 + 4] = expected[64 + 0x2000 + 4];  // both copies carry copy 1's generation
    expected[64 + 0x2000 * 2 + 7] = expected[64 + 0x2000 + 7];
    fixtures::fix_card_save_crcs(expected, order, order);
    EXPECT_EQ(back, expected);
  }

  std::vector<uint8_t> out;
  st::ConversionReport report;
  std::string error;
  EXPECT_FALSE(st::ConvertCardFileBetweenReleases(CardOf("HX4E", 0x44BFC715, slot), "HX4E", out, report, error));
  EXPECT_EQ(error, "no conversion from HX4E to HX4E");
  EXPECT_FALSE(st::ConvertCardFileBetweenReleases(CardOf("HX4E", 0x12345678, slot), "HX4P", out, report, error));
  EXPECT_EQ(error, "signature 12345678 is not a HX4E save's (44bfc715, or older builds' 37d0412e)");
  EXPECT_TRUE(out.empty());
}

TEST(ReleaseConversionEntry, ReportLinesNameTheMethodAndWhatWasDropped) {
  struct Case {
    const char* name;
    st::ConversionReport report;
    std::string line;
  };
  auto report = [](uint32_t scans, uint32_t relays, uint32_t doors, uint32_t unmappable, uint32_t layers) {
    st::ConversionReport r{"HX4P", "HX4E", 2, {}};
    r.dropped.scans = scans;
    r.dropped.relays = relays;
    r.dropped.doors = doors;
    r.dropped.unmappable = unmappable;
    r.dropped.layers = layers;
    return r;
  };
  const Case cases[] = {
      {"nothing lost", report(0, 0, 0, 0, 0), "HX4P -> HX4E, 2 slot(s), nothing lost"},
      {"layers only", report(0, 0, 0, 0, 3),
       "HX4P -> HX4E, 2 slot(s); dropped (set in the source, absent from HX4E): 3 layer(s)"},
      {"all kinds", report(1, 2, 3, 4, 5),
       "HX4P -> HX4E, 2 slot(s); dropped (set in the source, absent from HX4E): 1 scan(s), 2 relay(s), 3 door(s), "
       "4 unmappable object(s), 5 layer(s)"},
  };
  for (const Case& c : cases) EXPECT_EQ(st::FormatConversionReport(c.report), c.line) << c.name;
  std::string text = "x";
  st::AppendReportCount(text, 0, "scan(s)");
  EXPECT_EQ(text, "x");
}

TEST(ReleaseConversionEntry, TakesTheDirectWalkOnlyBetweenUsaAndPal) {
  const std::vector<uint8_t> usa =
      CardOf("HX4E", 0x44BFC715, fixtures::write_save_slot(UsaSlot(4)), CopyCrcOrder::kLittleEndian,
             fixtures::write_system_block(1, std::vector<uint8_t>(1064, 1), 3));
  std::vector<uint8_t> file = usa;
  std::string report, error;
  ASSERT_TRUE(st::ConvertCardFileToRelease(file, "HX4E", "HX4P", report, error)) << error;
  EXPECT_EQ(report.rfind("HX4E -> HX4P, 1 slot(s)", 0), 0u) << report;
  const std::string first_line = report;
  ASSERT_TRUE(st::ConvertCardFileToRelease(file, "HX4P", "HX4E", report, error)) << error;
  EXPECT_EQ(report, first_line + "; HX4P -> HX4E, 1 slot(s), nothing lost");

  ASSERT_TRUE(st::ConvertCardFileToRelease(file, "HX4E", "UJ7E", report, error)) << error;
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "UJ7E");
  EXPECT_NE(report.find("; HX4E to UJ7E, "), std::string::npos);
  EXPECT_EQ(report.substr(report.size() - 34), " flags with no counterpart dropped");

  // A failed conversion leaves the file and the report as they were.
  const std::vector<uint8_t> before = file;
  const std::string report_before = report;
  EXPECT_FALSE(st::ConvertCardFileToRelease(file, "UJ7E", "HX4P", report, error));
  EXPECT_EQ(error, "no conversion from UJ7E to HX4P");
  EXPECT_EQ(file, before);
  EXPECT_EQ(report, report_before);
  std::vector<uint8_t> broken = usa;
  for (const size_t copy : {64 + 0x2000, 64 + 0x4000}) broken[copy + 8 + 335 + 2616] = 'X';
  fixtures::fix_card_save_crcs(broken, CopyCrcOrder::kBigEndian, CopyCrcOrder::kBigEndian);
  const std::vector<uint8_t> broken_before = broken;
  EXPECT_FALSE(st::ConvertCardFileToRelease(broken, "HX4E", "UJ7E", report, error));
  EXPECT_EQ(broken, broken_before);
  EXPECT_EQ(report, report_before);
}
