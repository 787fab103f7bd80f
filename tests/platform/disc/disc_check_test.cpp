#include "platform/disc/disc_check.hpp"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "tests/fixtures/disc_image_writer.hpp"
#include "tests/fixtures/temp_folder.hpp"

using fixtures::Bytes;

namespace {

constexpr std::size_t kMiB = 1048576;

Bytes Pattern(std::size_t n, std::uint8_t seed) { return fixtures::sample_pattern(n, seed); }

// A known-release record of an image, computed here the way the release's data are made.
KnownDiscRelease RecordOf(const Bytes& image, const std::string& label) {
  KnownDiscRelease release;
  release.gameId.assign(reinterpret_cast<const char*>(image.data()), 6);
  release.revision = image[7];
  release.label = label;
  release.imageSize = image.size();
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(image.data(), image.size(), digest);
  char hex[3];
  for (unsigned char b : digest) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    release.sha1 += hex;
  }
  for (std::size_t at = 0; at < image.size(); at += kMiB) {
    const std::size_t n = std::min(kMiB, image.size() - at);
    release.mibCrcs.push_back(static_cast<std::uint32_t>(crc32(0, image.data() + at, static_cast<uInt>(n))));
  }
  return release;
}

DiscCheckStatus RunCheck(const std::string& path) {
  SetDiscCheckPath(path);
  EXPECT_TRUE(StartDiscCheck());
  for (int i = 0; i < 10000; ++i) {
    const DiscCheckStatus status = GetDiscCheckStatus();
    if (status.state != 1) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  StopDiscCheck();
  return GetDiscCheckStatus();
}

class DiscCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::DiscLayout layout;
    layout.files = {{"/Worlds/Area1.pak", Pattern(1500000, 1)},
                    {"/Worlds/Deep/Area2.pak", Pattern(900000, 2)},
                    {"/Audio/x.dsp", Pattern(300000, 3)},
                    {"/Video/Intro.thp", Pattern(1200000, 4)}};
    disc = fixtures::build_disc(layout);
    ASSERT_GT(disc.image.size(), 3 * kMiB);
    SetKnownDiscReleases({RecordOf(disc.image, "USA 1.00")});
  }
  void TearDown() override {
    StopDiscCheck();
    SetKnownDiscReleases({});
  }
  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = folder.path() + name;
    EXPECT_TRUE(fixtures::write_file(path, bytes));
    return path;
  }
  // The first MiB index of a file's bytes, and one offset inside it in that MiB.
  std::uint64_t OffsetIn(const std::string& file) const { return disc.placement.at(file).first + 10; }

  fixtures::TempFolder folder;
  fixtures::BuiltDisc disc;
};

TEST_F(DiscCheck, AnUntouchedImageMatches) {
  const DiscCheckStatus status = RunCheck(Write("good.iso", disc.image));
  EXPECT_EQ(status.state, 2);
  EXPECT_TRUE(status.known);
  EXPECT_TRUE(status.sha1Matches);
  EXPECT_EQ(status.bytesDone, disc.image.size());
  EXPECT_EQ(status.totalBytes, disc.image.size());
  EXPECT_TRUE(status.mismatches.empty());
  EXPECT_EQ(DiscCheckSummary(status, 6), "disc check: USA 1.00, SHA-1 " + status.sha1 + " matches Redump");
}

TEST_F(DiscCheck, DamageIsPlacedByMiBAndFile) {
  const std::uint32_t mibCount = static_cast<std::uint32_t>((disc.image.size() + kMiB - 1) / kMiB);
  struct Case {
    const char* name;
    std::function<Bytes(Bytes)> damage;
    std::vector<DiscMiBMismatch> mismatches;
    std::vector<std::string> files;  // empty: not compared
  };
  const std::uint64_t flipAt = OffsetIn("/Audio/x.dsp");
  const std::uint32_t flipMiB = static_cast<std::uint32_t>(flipAt / kMiB);
  const Case cases[] = {
      {"one flipped byte",
       [&](Bytes b) {
         b[flipAt] ^= 0x40;
         return b;
       },
       {{flipMiB, 0, 0}},
       {}},
      {"a zeroed MiB",
       [](Bytes b) {
         std::fill(b.begin() + kMiB, b.begin() + 2 * kMiB, 0);
         return b;
       },
       {{1, 1, 0}},
       {}},
      {"cut inside MiB 2",
       [](Bytes b) {
         b.resize(2 * kMiB + 100);
         return b;
       },
       [&] {
         std::vector<DiscMiBMismatch> m;
         for (std::uint32_t i = 2; i < mibCount; ++i) m.push_back({i, 0, 1});
         return m;
       }(),
       {}},
      {"100 bytes too long",
       [](Bytes b) {
         b.insert(b.end(), 100, 0x55);
         return b;
       },
       {{mibCount - 1, 0, 0}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DiscCheckStatus status = RunCheck(Write("damaged.iso", c.damage(disc.image)));
    EXPECT_EQ(status.state, 2);
    EXPECT_TRUE(status.known);
    EXPECT_FALSE(status.sha1Matches);
    EXPECT_EQ(status.mismatches, c.mismatches);
    EXPECT_EQ(status.mibCount, mibCount);
  }

  Bytes flipped = disc.image;
  flipped[flipAt] ^= 1;
  const DiscCheckStatus status = RunCheck(Write("flipped.iso", flipped));
  ASSERT_EQ(status.mismatches.size(), 1u);
  // Every file that overlaps the damaged MiB is named, the flipped one among them.
  EXPECT_NE(std::find(status.files.begin(), status.files.end(), "Audio/x.dsp"), status.files.end());
  for (const auto& file : status.files) {
    const auto& [offset, size] = disc.placement.at("/" + file);
    EXPECT_LT(offset, (flipMiB + 1) * kMiB);
    EXPECT_GT(offset + size, flipMiB * kMiB);
  }
  const std::string summary = DiscCheckSummary(status, 6);
  EXPECT_TRUE(summary.starts_with("disc check: USA 1.00 does NOT match: 1 of " + std::to_string(mibCount) +
                                  " MiB differ (0 zeroed) in "))
      << summary;
}

TEST_F(DiscCheck, UnknownAndForeignImages) {
  Bytes revision1 = disc.image;
  revision1[7] = 1;
  DiscCheckStatus status = RunCheck(Write("rev1.iso", revision1));
  EXPECT_EQ(status.state, 2);
  EXPECT_FALSE(status.known);
  EXPECT_EQ(status.label, "unknown disc");
  EXPECT_EQ(status.totalBytes, 0u);
  EXPECT_EQ(status.bytesDone, revision1.size());
  EXPECT_EQ(DiscCheckSummary(status, 6),
            "disc check: SHA-1 " + status.sha1 + ", not a disc image the port has a Redump record of");

  SetKnownDiscReleases({});  // no hashes handed in: every image is of an unknown release
  status = RunCheck(Write("good.iso", disc.image));
  EXPECT_FALSE(status.known);
  EXPECT_EQ(status.state, 2);

  struct Case {
    const char* name;
    Bytes bytes;
    const char* error;
  };
  Bytes rvz = disc.image;
  std::memcpy(rvz.data(), "RVZ\x01", 4);
  const Case cases[] = {
      {"rvz", rvz,
       "this is not a plain Orbitrex disc image (an .iso or .gcm); the check does not read compressed images"},
      {"tiny", Bytes(disc.image.begin(), disc.image.begin() + 1000), "the disc image is too short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    status = RunCheck(Write(c.name, c.bytes));
    EXPECT_EQ(status.state, 4);
    EXPECT_EQ(status.error, c.error);
    EXPECT_EQ(DiscCheckSummary(status, 6), std::string("disc check: could not run: ") + c.error);
  }
  status = RunCheck(folder.path() + "missing.iso");
  EXPECT_EQ(status.error, "the disc image can't be opened");
}

TEST_F(DiscCheck, StartsOnlyWithAPathAndNotTwice) {
  SetDiscCheckPath("");
  EXPECT_FALSE(StartDiscCheck());
  // A pipe holds the worker inside its second MiB until the test feeds it.
  const std::string fifo = folder.path() + "held.iso";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  SetDiscCheckPath(fifo);
  ASSERT_TRUE(StartDiscCheck());
  EXPECT_FALSE(StartDiscCheck());
  std::FILE* writer = std::fopen(fifo.c_str(), "wb");
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(std::fwrite(disc.image.data(), 1, kMiB, writer), kMiB);
  std::fflush(writer);
  while (GetDiscCheckStatus().bytesDone < kMiB) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(GetDiscCheckStatus().state, 1);
  EXPECT_FALSE(StartDiscCheck());
  CancelDiscCheck();
  std::fwrite(disc.image.data() + kMiB, 1, kMiB, writer);
  std::fclose(writer);
  StopDiscCheck();
  const DiscCheckStatus status = GetDiscCheckStatus();
  EXPECT_EQ(status.state, 3);
  EXPECT_EQ(status.bytesDone, kMiB);
  EXPECT_TRUE(status.files.empty());
  EXPECT_EQ(DiscCheckSummary(status, 6), "disc check: cancelled");
}

TEST(DiscCheckSummaryText, ListsAtMostTheGivenNumberOfFiles) {
  DiscCheckStatus status;
  status.state = 2;
  status.known = true;
  status.label = "PAL";
  status.mibCount = 1393;
  status.mismatches = {{3, 1, 0}, {4, 0, 1}, {5, 0, 1}};
  status.zeroedCount = 1;
  status.files = {"a", "b", "c", "d", "e", "f", "g", "h"};
  EXPECT_EQ(DiscCheckSummary(status, 6),
            "disc check: PAL does NOT match: 3 of 1393 MiB differ (1 zeroed), 2 of them unreadable in a, b, c, d, e, "
            "f, and 2 more");
  status.mismatches.clear();
  status.files.clear();
  status.sha1 = "ab";
  EXPECT_EQ(DiscCheckSummary(status, 6),
            "disc check: PAL, SHA-1 ab does NOT match Redump, though every MiB does (extra data after the end?)");
}

// A file table of entries {directory?, name, a, b} with the names appended.
Bytes Table(const std::vector<std::tuple<bool, std::string, std::uint32_t, std::uint32_t>>& entries) {
  Bytes out;
  std::string names;
  auto be = [&out](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
  };
  for (const auto& [dir, name, a, b] : entries) {
    be((dir ? 0x01000000u : 0u) | static_cast<std::uint32_t>(names.size()));
    be(a);
    be(b);
    names += name;
    names += '\0';
  }
  out.insert(out.end(), names.begin(), names.end());
  return out;
}

TEST(DiscFileTable, PathsSpansAndLimits) {
  const Bytes table = Table({{true, "", 0, 6},
                             {true, "Worlds", 0, 4},
                             {false, "Area1.pak", 0x1000, 0x200000},
                             {false, "Empty.bin", 0x250000, 0},
                             {false, "x.dsp", 0x300000, 16},
                             {false, "", 0x300010, 16}});
  const auto spans = ParseDiscFileTable(table);
  ASSERT_EQ(spans.size(), 4u);
  EXPECT_EQ(spans[0].path, "Worlds/Area1.pak");
  EXPECT_EQ(spans[2].path, "x.dsp");
  EXPECT_EQ(FilesInByteRange(spans, 0x100000, 0x200000), std::vector<std::string>{"Worlds/Area1.pak"});
  EXPECT_EQ(FilesInByteRange(spans, 0x250000, 0x250001), std::vector<std::string>{});  // empty files never overlap
  EXPECT_EQ(FilesInByteRange(spans, 0x300000, 0x400000), (std::vector<std::string>{"x.dsp", ""}));

  EXPECT_TRUE(ParseDiscFileTable(Bytes(11, 1)).empty());
  Bytes notDirectory = table;
  notDirectory[0] = 0;
  EXPECT_TRUE(ParseDiscFileTable(notDirectory).empty());
  Bytes tooMany = table;
  tooMany[11] = 200;  // 200 entries do not fit
  EXPECT_TRUE(ParseDiscFileTable(tooMany).empty());

  // Deep nesting stops at the depth limit instead of building ever longer paths.
  std::vector<std::tuple<bool, std::string, std::uint32_t, std::uint32_t>> deep{{true, "", 0, 3001}};
  for (std::uint32_t i = 1; i <= 3000; ++i)
    deep.push_back(i < 3000 ? std::make_tuple(true, std::string("d"), i - 1, 3001u)
                            : std::make_tuple(false, std::string("f"), 0u, 1u));
  EXPECT_TRUE(ParseDiscFileTable(Table(deep)).empty());
  // A name longer than a path may be ends the walk.
  const auto longName = ParseDiscFileTable(
      Table({{true, "", 0, 3}, {false, "ok", 0, 1}, {false, std::string(kMaxDiscPathBytes, 'n'), 0, 1}}));
  ASSERT_EQ(longName.size(), 1u);
  EXPECT_EQ(longName[0].path, "ok");
}

}  // namespace
