#include "platform/save_transfer/save_bits.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/foundation/basics.hpp"
#include "platform/save_transfer/card_save_file.hpp"
#include "platform/save_transfer/release_layouts.hpp"
#include "tests/fixtures/card_save_writer.hpp"
#include "tests/fixtures/save_data_writer.hpp"

namespace st = save_transfer;

TEST(CopyCrc, MatchesTheRegisterWithoutFinalComplement) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(st::CopyCrc(abc, 3), 0xCADBBE3Du);
  EXPECT_EQ(fixtures::reference_copy_crc(abc, 3), 0xCADBBE3Du);
  const char* check = "123456789";
  EXPECT_EQ(~Crc32Update(check, 9, 0xFFFFFFFFu), 0xCBF43926u);
  EXPECT_EQ(Crc32Update(nullptr, 0, 0x12345678u), 0x12345678u);
  // Updating in two runs equals one run.
  EXPECT_EQ(Crc32Update(check + 4, 5, Crc32Update(check, 4, 0xFFFFFFFFu)), Crc32Update(check, 9, 0xFFFFFFFFu));
}

TEST(BitReader, ReadsMostSignificantBitFirstAcrossBytes) {
  const uint8_t data[] = {0xA5, 0x3C, 0xFF, 0x01, 0x80, 0x7E};
  struct Case {
    size_t start;
    int n;
    uint32_t value;
  };
  const Case cases[] = {
      {0, 1, 1}, {1, 3, 0b010}, {4, 8, 0x53}, {0, 32, 0xA53CFF01}, {3, 32, 0x29E7F80C}, {16, 16, 0xFF01}, {47, 1, 0},
  };
  for (const Case& c : cases) {
    st::BitReader r(data, sizeof(data) * 8);
    r.Seek(c.start);
    EXPECT_EQ(r.ReadBits(c.n), c.value) << c.start << "+" << c.n;
    EXPECT_FALSE(r.Overrun());
    EXPECT_EQ(r.Position(), c.start + size_t(c.n));
  }
}

TEST(BitReader, OverrunGivesZerosStaysSetAndStillAdvances) {
  const uint8_t data[] = {0xFF, 0xFF};
  st::BitReader r(data, 12);  // the last four bits of the second byte lie outside
  EXPECT_EQ(r.ReadBits(8), 0xFFu);
  EXPECT_EQ(r.ReadBits(8), 0xF0u);  // four bits inside, four outside
  EXPECT_TRUE(r.Overrun());
  EXPECT_EQ(r.Position(), 16u);
  EXPECT_EQ(r.ReadBits(32), 0u);
  EXPECT_EQ(r.Position(), 48u);
  r.Seek(0);
  EXPECT_EQ(r.ReadBits(4), 0xFu);
  EXPECT_TRUE(r.Overrun()) << "the flag never clears";
}

TEST(BitWriter, GrowsByBytesAndRoundTripsWithTheReader) {
  st::BitWriter w;
  w.WriteBits(1, 1);
  EXPECT_EQ(w.Bytes().size(), 1u);
  w.WriteBits(0x12345678, 32);
  w.WriteByteBits({1, 2, 3, 0}, 2);
  w.Align();
  EXPECT_EQ(w.Position(), 48u);
  EXPECT_EQ(w.Bytes().size(), 6u);
  w.WriteBits(0, 3);
  w.Align();
  EXPECT_EQ(w.Bytes().size(), 7u) << "alignment fills the skipped bits with zero bytes";

  st::BitReader r(w.Bytes().data(), w.Bytes().size() * 8);
  EXPECT_EQ(r.ReadBits(1), 1u);
  EXPECT_EQ(r.ReadBits(32), 0x12345678u);
  std::vector<uint8_t> two;
  r.ReadBitsToBytes(4, 2, two);
  EXPECT_EQ(two, (std::vector<uint8_t>{1, 2, 3, 0}));
}

// The list paths (whole stream bytes spread or gathered at once) against one ReadBits/WriteBits
// per element, over many start offsets, counts and widths: runs ending inside the data, running
// past its end (zeros and the overrun flag), and values with stray high bits on writing.
TEST(BitLists, BulkPathsMatchOneElementAtATime) {
  std::uint32_t seed = 7;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  std::vector<uint8_t> data(64);
  for (uint8_t& b : data) b = uint8_t(next() >> 24);
  for (int round = 0; round < 3000; ++round) {
    const int width = 1 + int(next() >> 31);
    const size_t start = (next() >> 16) % 80;
    const size_t count = (next() >> 16) % 260;
    const size_t length = 300 + (next() >> 16) % 213;  // sometimes shorter than the run
    SCOPED_TRACE(testing::Message() << "width " << width << " start " << start << " count " << count
                                    << " length " << length);
    st::BitReader bulk(data.data(), length), plain(data.data(), length);
    bulk.Seek(start);
    plain.Seek(start);
    std::vector<uint8_t> got;
    bulk.ReadBitsToBytes(count, width, got);
    std::vector<uint8_t> want(count);
    for (uint8_t& v : want) v = uint8_t(plain.ReadBits(width));
    ASSERT_EQ(got, want);
    ASSERT_EQ(bulk.Position(), plain.Position());
    ASSERT_EQ(bulk.Overrun(), plain.Overrun());

    std::vector<uint8_t> values(count);
    for (uint8_t& v : values) v = uint8_t(next() >> 24);
    st::BitWriter wb, wp;
    wb.WriteBits(0x2D, int(start % 7));
    wp.WriteBits(0x2D, int(start % 7));
    wb.WriteByteBits(values, width);
    for (uint8_t v : values) wp.WriteBits(v, width);
    wb.WriteBits(1, 1);
    wp.WriteBits(1, 1);
    ASSERT_EQ(wb.Bytes(), wp.Bytes());
    ASSERT_EQ(wb.Position(), wp.Position());
  }
}

TEST(Markers, MismatchNamesTheMarkerAndBothValues) {
  const uint8_t data[] = {'G', 'M', 'S', 'X'};
  st::BitReader r(data, 32);
  std::string error;
  EXPECT_FALSE(st::ExpectMarker(r, st::MarkerValue("GMST"), "GMST", error));
  EXPECT_EQ(error, "GMST marker is 474d5358, not 474d5354");

  st::BitReader again(data, 32);
  st::BitWriter w;
  EXPECT_TRUE(st::CopyMarker(again, w, st::MarkerValue("GMSX"), "GMSX", error));
  EXPECT_EQ(w.Bytes(), std::vector<uint8_t>(data, data + 4));
}

// The built-in layouts against the counts typed in from the release tables.
TEST(ReleaseLayouts, AgreeWithThePublishedCounts) {
  const std::pair<const st::ReleaseLayout*, const fixtures::SaveLayoutCounts*> pairs[] = {
      {&st::UsaLayout(), &fixtures::usa_counts()},
      {&st::PalLayout(), &fixtures::pal_counts()},
      {&st::CompilationLayout(), &fixtures::compilation_counts()},
  };
  for (const auto& [layout, counts] : pairs) {
    SCOPED_TRACE(counts->code);
    EXPECT_EQ(layout->code, counts->code);
    EXPECT_EQ(layout->signature, counts->signature);
    EXPECT_EQ(layout->scans, counts->scans);
    EXPECT_EQ(layout->hints, counts->hints);
    EXPECT_EQ(layout->extra_bits, counts->extra_bits);
    ASSERT_EQ(layout->worlds.size(), counts->worlds.size());
    uint32_t flags = 0;
    for (size_t i = 0; i < counts->worlds.size(); ++i) {
      const st::WorldLayout& w = layout->worlds[i];
      const fixtures::SaveWorldCounts& c = counts->worlds[i];
      EXPECT_EQ(w.id, c.id) << i;
      EXPECT_EQ(w.Areas(), c.areas) << i;
      EXPECT_EQ(w.relays, c.relays) << i;
      EXPECT_EQ(st::LayerTotal(w), c.layer_total) << i;
      EXPECT_EQ(st::WorldRecordBits(w), c.record_bits()) << i;
      flags += w.system_flags;
    }
    if (counts->system_flags != 0) EXPECT_EQ(flags, counts->system_flags);
  }
  // The record sizes as the tables print them.
  const uint32_t usa_bits[] = {824, 81, 814, 824, 80, 949, 80, 80, 223, 80, 80, 81};
  const uint32_t compilation_bits[] = {825, 81, 816, 824, 80, 949, 80, 222, 80, 80, 80, 81};
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(st::WorldRecordBits(st::UsaLayout().worlds[i]), usa_bits[i]) << i;
    EXPECT_EQ(st::WorldRecordBits(st::CompilationLayout().worlds[i]), compilation_bits[i]) << i;
  }
  EXPECT_EQ(st::WorldRecordBits(st::PalLayout().worlds[2]), 815u);
  EXPECT_EQ(st::SignatureForCode("HX4E"), 0x44BFC715u);
  EXPECT_EQ(st::SignatureForCode("UJ7P"), 0xFE44ECFEu);
  EXPECT_EQ(st::SignatureForCode("HX4P"), 0u);
}
