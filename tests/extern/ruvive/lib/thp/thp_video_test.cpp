#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "tests/fixtures/thp_jpeg.hpp"
#include "tests/fixtures/thp_reference_decoder.hpp"
#include "thp/thp.hpp"

using namespace fixtures;
using ruvive::thp::plane_size;

namespace {

constexpr uint8_t kSentinel = 0xA5;
constexpr size_t kGuard = 64;

// Tiled planes with guard bytes after each, filled with a sentinel.
struct Planes {
  Planes(uint32_t w, uint32_t h)
      : width(w),
        height(h),
        y(plane_size(w, h) + kGuard, kSentinel),
        u(plane_size((w + 1) / 2, (h + 1) / 2) + kGuard, kSentinel),
        v(u.size(), kSentinel) {}
  bool guards_intact() const {
    auto ok = [](const std::vector<uint8_t>& p) {
      for (size_t i = p.size() - kGuard; i < p.size(); ++i)
        if (p[i] != kSentinel) return false;
      return true;
    };
    return ok(y) && ok(u) && ok(v);
  }
  bool untouched() const {
    for (const auto* p : {&y, &u, &v})
      for (uint8_t b : *p)
        if (b != kSentinel) return false;
    return true;
  }
  int decode(const std::vector<uint8_t>& stream, uint16_t max_w = 0xFFFF, uint16_t max_h = 0xFFFF) {
    return ruvive_thp_decode_video(stream.data(), stream.size(), y.data(), u.data(), v.data(), max_w, max_h);
  }
  uint32_t width, height;
  std::vector<uint8_t> y, u, v;
};

int max_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int m = 0;
  for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(int(a[i]) - int(b[i])));
  return m;
}

// The picture's stream up to (and including) the scan header, built from parts.
JpegStreamBuilder headers(uint16_t w, uint16_t h, const QuantTable& luma = thp_quant_table(false, 100),
                          const QuantTable& chroma = thp_quant_table(true, 100)) {
  JpegStreamBuilder b;
  b.soi().dqt(0, luma).dqt(1, chroma).sof(w, h);
  b.dht_standard(0, 0, false).dht_standard(1, 0, false).dht_standard(0, 1, true).dht_standard(1, 1, true);
  return b;
}

}  // namespace

TEST(ThpVideo, MatchesTheScalarReferenceExactly) {
  struct Case {
    uint32_t w, h;
    int quality;
    uint16_t restart;
  };
  const Case cases[] = {{8, 8, 90, 0},    {17, 17, 75, 0},  {16, 16, 100, 0}, {33, 20, 50, 2},
                        {64, 48, 95, 1},  {100, 36, 30, 3}, {320, 240, 85, 0}, {1, 1, 90, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " q" << c.quality << " r" << c.restart);
    const ThpPicture pic = thp_test_picture(c.w, c.h, c.w * 31 + c.h);
    const std::vector<uint8_t> stream = encode_thp_video(pic, c.quality, c.restart);
    Planes fast(c.w, c.h), slow(c.w, c.h);
    ASSERT_EQ(fast.decode(stream), THP_VIDEO_OK);
    ASSERT_TRUE(thp_reference_decode_video(stream.data(), stream.size(), slow.y.data(), slow.u.data(), slow.v.data()));
    EXPECT_EQ(fast.y, slow.y);
    EXPECT_EQ(fast.u, slow.u);
    EXPECT_EQ(fast.v, slow.v);
    EXPECT_TRUE(fast.guards_intact());
  }
}

TEST(ThpVideo, HighQualityStreamsReproduceThePicture) {
  for (uint16_t restart : {0, 1, 5}) {
    const ThpPicture pic = thp_test_picture(48, 40, 9);
    Planes p(48, 40);
    ASSERT_EQ(p.decode(encode_thp_video(pic, 100, restart)), THP_VIDEO_OK);
    EXPECT_LE(max_difference(thp_untile(p.y.data(), 48, 40), pic.y), 3) << restart;
    EXPECT_LE(max_difference(thp_untile(p.u.data(), 24, 20), pic.u), 3) << restart;
    EXPECT_LE(max_difference(thp_untile(p.v.data(), 24, 20), pic.v), 3) << restart;
  }
}

TEST(ThpVideo, FlatPicturesDecodeExactly) {
  ThpPicture pic = ThpPicture::make(24, 24);
  std::fill(pic.y.begin(), pic.y.end(), 200);
  std::fill(pic.u.begin(), pic.u.end(), 128);
  std::fill(pic.v.begin(), pic.v.end(), 17);
  Planes p(24, 24);
  ASSERT_EQ(p.decode(encode_thp_video(pic, 100)), THP_VIDEO_OK);
  EXPECT_EQ(thp_untile(p.y.data(), 24, 24), pic.y);
  EXPECT_EQ(thp_untile(p.u.data(), 12, 12), pic.u);
  EXPECT_EQ(thp_untile(p.v.data(), 12, 12), pic.v);
}

TEST(ThpVideo, EntropyDataMayHoldFFBytes) {
  const ThpPicture pic = thp_test_picture(64, 64, 4);
  const std::vector<uint8_t> stream = encode_thp_video(pic, 97);
  const JpegStreamBuilder head = headers(64, 64, thp_quant_table(false, 97), thp_quant_table(true, 97)).sos();
  size_t ff = 0;
  for (size_t i = head.bytes.size(); i + 2 < stream.size(); ++i) ff += stream[i] == 0xFF;
  ASSERT_GT(ff, 0u) << "the test picture should put 0xFF into the entropy-coded data";
  Planes fast(64, 64), slow(64, 64);
  ASSERT_EQ(fast.decode(stream), THP_VIDEO_OK);
  ASSERT_TRUE(thp_reference_decode_video(stream.data(), stream.size(), slow.y.data(), slow.u.data(), slow.v.data()));
  EXPECT_EQ(fast.y, slow.y);
}

TEST(ThpVideo, SmallAndOddPicturesWriteOnlyTheirPixels) {
  // 8 x 8: one MCU; three luminance blocks are dropped and chroma writes 4 x 4 samples.
  ThpPicture pic = thp_test_picture(8, 8, 1);
  Planes p(8, 8);
  ASSERT_EQ(p.decode(encode_thp_video(pic, 90)), THP_VIDEO_OK);
  ASSERT_EQ(p.u.size() - kGuard, 32u);  // one tile of a 4 x 4 plane
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 8; ++x)
      EXPECT_EQ(p.u[y * 8 + x] == kSentinel, x >= 4) << x << "," << y;
  EXPECT_TRUE(p.guards_intact());

  // 17 x 17: 2 x 2 MCUs and 9 x 9 chroma planes.
  Planes q(17, 17);
  ASSERT_EQ(q.decode(encode_thp_video(thp_test_picture(17, 17, 2), 90)), THP_VIDEO_OK);
  EXPECT_EQ(q.u.size() - kGuard, size_t(2 * 8 * 3 * 4));
  EXPECT_TRUE(q.guards_intact());
  for (uint32_t y = 0; y < 12; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      EXPECT_EQ(q.u[ruvive::thp::tiled_offset(x, y, 9)] == kSentinel, x >= 9 || y >= 9) << x << "," << y;
}

TEST(ThpVideo, SampleValuesAreClampedAndTruncated) {
  // An 8 x 8 picture whose first luminance block has DC coefficient `dc` (quantiser 1) and no AC;
  // every sample is then (dc + 1024) / 8.
  auto decode_dc = [](int dc) {
    JpegStreamBuilder b = headers(8, 8).sos();
    JpegEntropyWriter w(b.bytes);
    w.dc(dc, false);
    w.eob(false);
    w.dc(-dc, false);  // the other three luminance blocks
    w.eob(false);
    for (int i = 0; i < 2; ++i) {
      w.dc(0, false);
      w.eob(false);
    }
    for (int i = 0; i < 2; ++i) {
      w.dc(0, true);
      w.eob(true);
    }
    w.pad();
    Planes p(8, 8);
    EXPECT_EQ(p.decode(b.bytes), THP_VIDEO_OK);
    return p.y[0];
  };
  EXPECT_EQ(decode_dc(0), 128);
  EXPECT_EQ(decode_dc(-1), 127);       // 127.875 truncates
  EXPECT_EQ(decode_dc(-1024), 0);
  EXPECT_EQ(decode_dc(-1025), 0);      // just below zero
  EXPECT_EQ(decode_dc(1016), 255);
  EXPECT_EQ(decode_dc(1024), 255);     // 256 is limited
  EXPECT_EQ(decode_dc(2047), 255);
}

TEST(ThpVideo, RefusedStreams) {
  const ThpPicture pic = thp_test_picture(16, 16, 3);
  const std::vector<uint8_t> good = encode_thp_video(pic, 90);
  const QuantTable lq = thp_quant_table(false, 90), cq = thp_quant_table(true, 90);
  auto with_scan = [&](JpegStreamBuilder b, uint8_t luma_tables = 0x00, uint8_t chroma_tables = 0x11) {
    b.sos(luma_tables, chroma_tables).scan_data(pic, lq, cq);
    return b.bytes;
  };
  auto tables = [](JpegStreamBuilder& b) {
    b.dht_standard(0, 0, false).dht_standard(1, 0, false).dht_standard(0, 1, true).dht_standard(1, 1, true);
  };
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>()> stream;
    int expect;
  };
  const std::vector<Case> cases = {
      {"luminance sampling 0x21",
       [&] {
         JpegStreamBuilder b;
         b.soi().dqt(0, lq).dqt(1, cq).sof(16, 16, 8, 0x21);
         tables(b);
         return with_scan(b);
       },
       THP_VIDEO_BAD_SAMPLING},
      {"precision 12",
       [&] {
         JpegStreamBuilder b;
         b.soi().dqt(0, lq).dqt(1, cq).sof(16, 16, 12);
         tables(b);
         return with_scan(b);
       },
       THP_VIDEO_BAD_PRECISION},
      {"progressive frame",
       [&] {
         JpegStreamBuilder b;
         b.soi().dqt(0, lq).dqt(1, cq).sof(16, 16, 8, 0x22, 3, 0xC2);
         tables(b);
         return with_scan(b);
       },
       THP_VIDEO_UNSUPPORTED_MARKER},
      {"AC table 1 not defined",
       [&] {
         JpegStreamBuilder b;
         b.soi().dqt(0, lq).dqt(1, cq).sof(16, 16);
         b.dht_standard(0, 0, false).dht_standard(1, 0, false).dht_standard(0, 1, true);
         return with_scan(b);
       },
       THP_VIDEO_BAD_HUFFMAN_TABLE},
      {"Huffman table id 2 in the scan", [&] { return with_scan(headers(16, 16), 0x00, 0x21); },
       THP_VIDEO_BAD_HUFFMAN_TABLE},
      {"one component",
       [&] {
         JpegStreamBuilder b;
         b.soi().dqt(0, lq).sof(16, 16, 8, 0x22, 1);
         return b.bytes;
       },
       THP_VIDEO_BAD_COMPONENT_COUNT},
      {"scan with one component",
       [&] {
         JpegStreamBuilder b = headers(16, 16);
         b.sos(0x00, 0x11, 1);
         return b.bytes;
       },
       THP_VIDEO_BAD_COMPONENT_COUNT},
      {"spectral selection", [&] {
         JpegStreamBuilder b = headers(16, 16);
         b.segment(0xDA, {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 62, 0});
         return b.bytes;
       }, THP_VIDEO_MALFORMED},
      {"no marker at the start", [&] { std::vector<uint8_t> s = good; s[0] = 0x00; return s; }, THP_VIDEO_MALFORMED},
      {"only fill bytes", [&] { return std::vector<uint8_t>{0xFF, 0xFF, 0xFF}; }, THP_VIDEO_MALFORMED},
      {"ends before the scan", [&] { return headers(16, 16).bytes; }, THP_VIDEO_MALFORMED},
      {"segment length 1",
       [&] {
         JpegStreamBuilder b;
         b.soi().raw({0xFF, 0xDB, 0x00, 0x01});
         return b.bytes;
       },
       THP_VIDEO_MALFORMED},
      {"segment beyond the data",
       [&] {
         JpegStreamBuilder b;
         b.soi().raw({0xFF, 0xE1, 0x40, 0x00, 1, 2, 3});
         return b.bytes;
       },
       THP_VIDEO_MALFORMED},
      {"quantisation table id 3",
       [&] {
         QuantTable t{};
         t.fill(1);
         JpegStreamBuilder b;
         b.soi().dqt(3, t);
         return b.bytes;
       },
       THP_VIDEO_MALFORMED},
      {"short quantisation table", [&] { JpegStreamBuilder b; b.soi().segment(0xDB, std::vector<uint8_t>(64, 1)); return b.bytes; },
       THP_VIDEO_MALFORMED},
      {"Huffman class 2",
       [&] {
         JpegStreamBuilder b;
         b.soi().dht(2, 0, {1}, {0});
         return b.bytes;
       },
       THP_VIDEO_MALFORMED},
      {"Huffman codes overflow the code space",
       [&] {
         JpegStreamBuilder b;
         b.soi().dht(0, 0, {3}, {0, 1, 2});
         return b.bytes;
       },
       THP_VIDEO_MALFORMED},
      {"Huffman symbols beyond the segment",
       [&] {
         JpegStreamBuilder b;
         b.soi().segment(0xC4, {0x00, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2});
         return b.bytes;
       },
       THP_VIDEO_MALFORMED},
      {"restart segment of 3 bytes", [&] { JpegStreamBuilder b; b.soi().segment(0xDD, {0, 1, 0}); return b.bytes; },
       THP_VIDEO_MALFORMED},
      {"short frame header", [&] { JpegStreamBuilder b; b.soi().segment(0xC0, {8, 0, 16, 0, 16}); return b.bytes; },
       THP_VIDEO_MALFORMED},
      {"zero width",
       [&] {
         JpegStreamBuilder b;
         b.soi().dqt(0, lq).sof(0, 16);
         return b.bytes;
       },
       THP_VIDEO_MALFORMED},
      {"quantisation table never defined",
       [&] {
         JpegStreamBuilder b;
         b.soi().dqt(0, lq).sof(16, 16);
         tables(b);
         return with_scan(b);
       },
       THP_VIDEO_MALFORMED},
      {"DC category 17",
       [&] {
         JpegStreamBuilder b;
         b.soi().dqt(0, lq).dqt(1, cq).sof(16, 16);
         b.dht(0, 0, {1}, {17}).dht_standard(1, 0, false).dht_standard(0, 1, true).dht_standard(1, 1, true);
         b.sos().raw({0x00, 0x00, 0x00, 0x00});
         return b.bytes;
       },
       THP_VIDEO_MALFORMED},
      {"bits that match no code",
       [&] {
         JpegStreamBuilder b = headers(16, 16);
         b.sos().raw({0xFF, 0xFF, 0xFF, 0xFF});
         return b.bytes;
       },
       THP_VIDEO_MALFORMED},
      {"AC run beyond the block",
       [&] {
         JpegStreamBuilder b = headers(16, 16);
         b.sos();
         JpegEntropyWriter w(b.bytes);
         w.dc(0, false);
         for (int i = 0; i < 3; ++i) w.zrl(false);
         w.ac(15, 1, false);  // k = 49 + 15 = 64
         w.pad();
         return b.bytes;
       },
       THP_VIDEO_MALFORMED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Planes p(16, 16);
    EXPECT_EQ(p.decode(c.stream()), c.expect);
    EXPECT_TRUE(p.guards_intact());
  }
}

TEST(ThpVideo, MissingInputsAndPlanes) {
  const std::vector<uint8_t> stream = encode_thp_video(thp_test_picture(16, 16, 1), 90);
  Planes p(16, 16);
  EXPECT_EQ(THPDecodeVideo(nullptr, p.y.data(), p.u.data(), p.v.data()), THP_VIDEO_NO_DATA);
  EXPECT_EQ(THPDecodeVideo(stream.data(), p.y.data(), nullptr, p.v.data()), THP_VIDEO_NO_PLANE);
  EXPECT_EQ(ruvive_thp_decode_video(stream.data(), 0, p.y.data(), p.u.data(), p.v.data(), 16, 16), THP_VIDEO_NO_DATA);
  EXPECT_TRUE(p.untouched());
  EXPECT_EQ(THPDecodeVideo(stream.data(), p.y.data(), p.u.data(), p.v.data()), THP_VIDEO_OK);
}

TEST(ThpVideo, PicturesLargerThanTheMovieAreRefused) {
  const std::vector<uint8_t> stream = encode_thp_video(thp_test_picture(32, 16, 1), 90);
  Planes p(16, 16);
  EXPECT_EQ(p.decode(stream, 16, 16), THP_VIDEO_MALFORMED);
  EXPECT_EQ(p.decode(stream, 32, 15), THP_VIDEO_MALFORMED);
  EXPECT_TRUE(p.untouched());
}

TEST(ThpVideo, ScanWithoutFrameHeaderWritesNothing) {
  JpegStreamBuilder b;
  b.soi().dht_standard(0, 0, false).dht_standard(1, 0, false).dht_standard(0, 1, true).dht_standard(1, 1, true).sos();
  b.raw({0x12, 0x34});
  Planes p(16, 16);
  EXPECT_EQ(p.decode(b.bytes), THP_VIDEO_OK);
  EXPECT_TRUE(p.untouched());
}

TEST(ThpVideo, ReadsStopAtTheComponentSize) {
  const ThpPicture pic = thp_test_picture(64, 64, 5);
  std::vector<uint8_t> stream = encode_thp_video(pic, 90);
  const size_t header = headers(64, 64, thp_quant_table(false, 90), thp_quant_table(true, 90)).sos().bytes.size();
  // Truncate the entropy data in the middle; what follows in memory must not be read.
  for (size_t keep : {size_t(0), size_t(1), size_t(3), (stream.size() - header) / 2}) {
    std::vector<uint8_t> cut(stream.begin(), stream.begin() + header + keep);
    cut.resize(cut.size() + 4096, 0xFF);  // poison after the component
    Planes p(64, 64);
    const int r = ruvive_thp_decode_video(cut.data(), header + keep, p.y.data(), p.u.data(), p.v.data(), 64, 64);
    EXPECT_TRUE(r == THP_VIDEO_OK || r == THP_VIDEO_MALFORMED) << r;
    // Zero bits beyond the end decode like an explicitly zero-padded component.
    std::vector<uint8_t> padded(stream.begin(), stream.begin() + header + keep);
    padded.resize(padded.size() + 4096, 0x00);
    Planes q(64, 64);
    const int r2 = ruvive_thp_decode_video(padded.data(), padded.size(), q.y.data(), q.u.data(), q.v.data(), 64, 64);
    EXPECT_EQ(r, r2);
    EXPECT_EQ(p.y, q.y);
    EXPECT_TRUE(p.guards_intact());
  }
}
