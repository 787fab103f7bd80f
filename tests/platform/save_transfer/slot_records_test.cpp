#include "platform/save_transfer/slot_records.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/save_transfer/card_save_file.hpp"
#include "tests/fixtures/save_data_writer.hpp"

namespace st = save_transfer;

namespace {

struct LayoutCase {
  const char* name;
  const fixtures::SaveLayoutCounts& counts;
  const st::ReleaseLayout& layout;
};

std::vector<LayoutCase> Layouts() {
  return {{"USA", fixtures::usa_counts(), st::UsaLayout()},
          {"PAL", fixtures::pal_counts(), st::PalLayout()},
          {"compilation", fixtures::compilation_counts(), st::CompilationLayout()}};
}

std::vector<uint8_t> RandomFlags(size_t count, uint32_t seed) {
  std::vector<uint8_t> flags(count);
  for (size_t i = 0; i < count; ++i) flags[i] = uint8_t(((i * 2654435761u) ^ seed) >> 7 & 1);
  return flags;
}

// The bit offset at which the last world's header starts in a card slot written by the fixture.
size_t ParseOk(const std::vector<uint8_t>& slot, const st::ReleaseLayout& layout, st::SlotRecord& record) {
  std::string error;
  EXPECT_TRUE(st::ParseSlot(slot.data(), slot.size(), layout, record, error)) << error;
  return record.last_world_header_bit;
}

}  // namespace

TEST(SlotRecords, CardSlotsAndSystemBlocksReadAndWriteBackByteForByte) {
  for (const LayoutCase& c : Layouts()) {
    SCOPED_TRACE(c.name);
    for (const uint32_t seed : {1u, 7u}) {
      const fixtures::SaveSlot slot = fixtures::make_save_slot(c.counts, seed);
      const std::vector<uint8_t> bytes = fixtures::write_save_slot(slot);
      st::SlotRecord record;
      ParseOk(bytes, c.layout, record);
      EXPECT_EQ(record.save_time, slot.save_time);
      EXPECT_EQ(record.current_world, slot.current_world);
      EXPECT_EQ(record.flag2, slot.flags[1]);
      EXPECT_EQ(record.players[3].scans, slot.players[3].scans);
      ASSERT_EQ(record.worlds.size(), slot.worlds.size());
      EXPECT_EQ(record.worlds[2].relays, slot.worlds[2].relays);
      std::vector<uint8_t> out;
      std::string error;
      ASSERT_TRUE(st::WriteCardSlot(record, out, error)) << error;
      EXPECT_EQ(out, bytes);

      if (c.layout.system_flags == 0) continue;
      const std::vector<uint8_t> flags = RandomFlags(c.layout.system_flags, seed);
      const std::vector<uint8_t> block = fixtures::write_system_block(2, flags, 0x1ABCDEF);
      ASSERT_TRUE(st::ParseSystemBlock(block.data(), c.layout, record, error)) << error;
      EXPECT_EQ(record.system_flags, flags);
      EXPECT_EQ(record.system_tail, 0x1ABCDEFu);
      EXPECT_EQ(record.system_value, 2);
      std::vector<uint8_t> written(192);
      st::WriteSystemBlock(record, written.data());
      EXPECT_EQ(written, block);
    }
  }
}

TEST(SlotRecords, BrokenSlotsAndBlocksFailWithTheirMessage) {
  const st::ReleaseLayout& usa = st::UsaLayout();
  const fixtures::SaveSlot good = fixtures::make_save_slot(fixtures::usa_counts(), 3);
  const std::vector<uint8_t> good_bytes = fixtures::write_save_slot(good);
  st::SlotRecord probe;
  const size_t last_header = ParseOk(good_bytes, usa, probe);
  // The GMND marker of a fixture slot follows the last world's body, byte-aligned.
  const size_t gmnd_byte = (last_header + 48 + st::WorldRecordBits(usa.worlds.back()) + 7) / 8;

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t length;  // 0: the whole buffer
    std::string message;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> b = good_bytes;
    std::memcpy(b.data(), "GMSX", 4);
    cases.push_back({"first marker", b, 0, "GMST marker is 474d5358, not 474d5354"});
  }
  {
    fixtures::SaveSlot s = good;
    s.worlds.pop_back();
    cases.push_back({"world count", fixtures::write_save_slot(s), 0, "slot holds 11 worlds, the release has 12"});
  }
  {
    fixtures::SaveSlot s = good;
    s.worlds[3].id = 5;
    cases.push_back({"world ID", fixtures::write_save_slot(s), 0, "world record 3 has ID 5, not the release's"});
  }
  {
    fixtures::SaveSlot s = good;
    s.worlds[4].layers.pop_back();
    cases.push_back(
        {"record size", fixtures::write_save_slot(s), 0, "world record 4 is 79 bits, the release's layout is 80"});
  }
  {
    // World 0's layer total field set to 310, the record size left as it is.
    size_t header = last_header;
    for (size_t i = 0; i + 1 < usa.worlds.size(); ++i) header -= 48 + (st::WorldRecordBits(usa.worlds[i]) + 7) / 8 * 8;
    const st::WorldLayout& w0 = usa.worlds[0];
    const size_t total_at = header + 48 + 64 + w0.relays + 2u * w0.Areas() + w0.doors + w0.unmappable + 1;
    std::vector<uint8_t> b = good_bytes;
    for (int i = 0; i < 10; ++i) {
      const size_t bit = total_at + size_t(i);
      const uint8_t mask = uint8_t(0x80 >> (bit % 8));
      b[bit / 8] = (310 >> (9 - i)) & 1 ? uint8_t(b[bit / 8] | mask) : uint8_t(b[bit / 8] & ~mask);
    }
    cases.push_back({"layer total", b, 0, "world record 0: layer total 310, the release has 309"});
  }
  {
    std::vector<uint8_t> b = good_bytes;
    b[gmnd_byte] ^= 0xFF;
    cases.push_back({"closing marker", b, 0, "GMND marker is b84d4e44, not 474d4e44"});
  }
  // The slot's bytes end inside the last world's body: it is not read.
  cases.push_back({"body past the end", good_bytes, last_header / 8 + 8, "world record 11 runs past the slot"});
  // The bytes end inside the GMND marker.
  cases.push_back({"GMND past the end", good_bytes, gmnd_byte + 2, "the slot ends before its GMND marker"});
  cases.push_back({"head past the end", good_bytes, 300, "the slot ends inside its player states"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An exact-size copy, so that a read past the given length shows under the sanitizers.
    const std::vector<uint8_t> exact(c.bytes.begin(), c.bytes.begin() + long(c.length ? c.length : c.bytes.size()));
    st::SlotRecord record;
    std::string error;
    EXPECT_FALSE(st::ParseSlot(exact.data(), exact.size(), usa, record, error));
    EXPECT_EQ(error, c.message);
  }

  std::vector<uint8_t> block = fixtures::write_system_block(1, RandomFlags(1064, 1), 5);
  st::SlotRecord record;
  std::string error;
  block[0] = 'X';
  EXPECT_FALSE(st::ParseSystemBlock(block.data(), usa, record, error));
  EXPECT_EQ(error, "SYST marker is 58595354, not 53595354");
  block = fixtures::write_system_block(1, RandomFlags(1063, 1), 5);  // one flag short: SYND shifts
  EXPECT_FALSE(st::ParseSystemBlock(block.data(), usa, record, error));
  EXPECT_EQ(error, "the system block ends early");
}

TEST(SlotRecords, WritersKeepTheirSizeLimits) {
  const fixtures::SaveSlot slot = fixtures::make_save_slot(fixtures::usa_counts(), 5);
  st::SlotRecord record;
  ParseOk(fixtures::write_save_slot(slot), st::UsaLayout(), record);
  std::vector<uint8_t> out;
  std::string error;
  ASSERT_TRUE(st::WriteCardSlot(record, out, error)) << error;
  EXPECT_EQ(out.size(), 2616u);

  // Grow the extra bits until the written slot is exactly 2,616, then 2,617 bytes.
  size_t used = 0;
  for (size_t grow = 0;; grow += 8) {
    st::SlotRecord big = record;
    big.extra.resize(record.extra.size() + grow, 1);
    std::vector<uint8_t> bytes;
    std::string e;
    if (!st::WriteCardSlot(big, bytes, e)) {
      EXPECT_EQ(e, "the converted slot is 2617 bytes, over 2616");
      break;
    }
    used = grow;
  }
  EXPECT_GT(used, 0u);

  // A record with more system flags than 192 bytes hold never writes past byte 206.
  st::SlotRecord many = record;
  many.system_flags.assign(4000, 1);
  std::vector<uint8_t> data(8184, 0xAA);
  st::WriteSystemBlock(many, data.data() + st::kSystemBlockOffset);
  EXPECT_EQ(data[st::kSystemBlockOffset - 1], 0xAA);
  EXPECT_EQ(data[st::kSystemBlockOffset + st::kSystemBlockSize], 0xAA);
  EXPECT_EQ(std::memcmp(data.data() + st::kSystemBlockOffset, "SYST", 4), 0);
}

TEST(SlotRecords, CompilationFileDataMatchesTheGrammarAndItsCutLastWorld) {
  const fixtures::SaveLayoutCounts& counts = fixtures::compilation_counts();
  fixtures::SaveSlot slot = fixtures::make_save_slot(counts, 11);
  slot.flags[1] = 0;  // the file variant does not carry the second flag
  // The last world's layers as the slot holds them: off, on, off, on; the file loses them.
  slot.worlds.back().layers = {0, 1, 0, 1};
  const std::vector<uint8_t> flags = RandomFlags(1030, 4);
  const std::vector<uint8_t> file = fixtures::write_compilation_file_data(slot, 0xFE44ECC0, 0x0123456, flags);

  st::SlotRecord record;
  std::string error;
  ASSERT_TRUE(st::ParseCompilationFile(file.data(), file.size(), record, error)) << error;
  EXPECT_EQ(record.system_tail, 0x0123456u);
  EXPECT_EQ(record.system_flags, flags);
  EXPECT_EQ(record.system_value, 0);
  EXPECT_EQ(record.save_time, slot.save_time);
  EXPECT_EQ(record.last_world_header_bit, 15904u);
  // Layers 1 to 4 of the last world take the defaults off, on, on, off.
  EXPECT_EQ(record.worlds.back().layers[0], (std::vector<uint8_t>{0, 0, 1, 1, 0}));
  EXPECT_EQ(record.worlds[3].relays, slot.worlds[3].relays);

  // Written back: the same 4,000 bytes, cut at 2,000 bytes of part B.
  std::vector<uint8_t> out(4000, 0xEE);
  ASSERT_TRUE(st::WriteCompilationFileData(record, 0xFE44ECC0, out.data(), out.data() + 2000, error)) << error;
  fixtures::SaveSlot expected = slot;
  expected.worlds.back().layers = {0, 1, 1, 0};
  EXPECT_EQ(out, fixtures::write_compilation_file_data(expected, 0xFE44ECC0, 0x0123456, flags));

  std::vector<uint8_t> broken = file;
  broken[20] = 'X';
  EXPECT_FALSE(st::ParseCompilationFile(broken.data(), broken.size(), record, error));
  EXPECT_EQ(error, "part A's SYST marker is 58595354, not 53595354");
}
