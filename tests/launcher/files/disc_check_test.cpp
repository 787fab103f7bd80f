// The launcher's disc check over images made by the fixture writers, against the game's own rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/files/disc_check.hpp"
#include "platform/disc_kind.hpp"
#include "tests/fixtures/disc_image_writer.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace {

using namespace SkyharrowLauncher;
using fixtures::Bytes;
using fixtures::TempFolder;

Bytes Plain(const std::string& id, uint8_t disc = 0, uint8_t revision = 0) {
  fixtures::DiscLayout layout;
  layout.game_id = id;
  layout.disc_number = disc;
  layout.revision = revision;
  layout.files = {{"/a.bin", Bytes(100, 7)}};
  return fixtures::build_disc(layout).image;
}

Bytes Chunked(const Bytes& iso, bool rvz) {
  fixtures::ChunkedOptions options;
  options.packed = rvz;
  options.compression = rvz ? fixtures::Compression::Zstd : fixtures::Compression::None;
  return fixtures::write_chunked(iso, options);
}

Bytes Cut(Bytes bytes, size_t size) {
  bytes.resize(std::min(size, bytes.size()));
  return bytes;
}

std::string StatusName(DiscStatus s) {
  static const char* names[] = {"Ok", "WrongGame", "WrongRevision", "FormatNotSupported", "Unchecked", "Unreadable"};
  return names[static_cast<int>(s)];
}

TEST(DiscCheck, ImagesOfEveryFormat) {
  TempFolder folder;
  const Bytes usa = Plain("HX4E77");
  const Bytes pal_rev1 = Plain("HX4P77", 0, 1);
  const Bytes tessary_disc2 = Plain("UJ7E77", 1, 0);
  const Bytes other = Plain("GZZE01");
  const Bytes rvz = Chunked(usa, true);
  const Bytes wia = Chunked(Plain("UJ7P77"), false);
  const Bytes ciso = fixtures::write_ciso(usa);
  Bytes ciso_hole = ciso;
  ciso_hole[8] = 0;  // the first block is not stored
  const Bytes wbfs = fixtures::write_wbfs(pal_rev1);
  Bytes wbfs_shift8 = wbfs;
  wbfs_shift8[8] = 8;
  Bytes wbfs_shift15 = wbfs;
  wbfs_shift15[8] = 15;
  Bytes wbfs_empty_slot = wbfs;
  wbfs_empty_slot[12] = 0;
  const Bytes gcz = fixtures::write_gcz(usa);
  Bytes eight = Bytes{'H', 'X', '4', 'E', '7', '7', 0, 0};

  struct Case {
    const char* name;
    std::string file;
    std::optional<Bytes> bytes;  // none: no file
    DiscStatus status;
    const char* gameId;
    int revision;
  };
  const Case cases[] = {
      {"plain USA", "game.iso", usa, DiscStatus::Ok, "HX4E77", 0},
      {"upper-case extension", "Game.ISO", usa, DiscStatus::Ok, "HX4E77", 0},
      {"gcm", "game.gcm", usa, DiscStatus::Ok, "HX4E77", 0},
      {"eight bytes are enough", "eight.iso", eight, DiscStatus::Ok, "HX4E77", 0},
      {"seven bytes are not", "seven.iso", Cut(eight, 7), DiscStatus::Unreadable, "", -1},
      {"empty plain file", "empty.iso", Bytes{}, DiscStatus::Unreadable, "", -1},
      {"PAL revision 1", "pal.iso", pal_rev1, DiscStatus::WrongRevision, "HX4P77", 1},
      {"compilation disc 2", "t.iso", tessary_disc2, DiscStatus::WrongGame, "UJ7E77", 0},
      {"another game", "other.iso", other, DiscStatus::WrongGame, "GZZE01", 0},
      {"missing file", "missing.iso", std::nullopt, DiscStatus::Unreadable, "", -1},
      {"wrong extension", "game.iso.bak", usa, DiscStatus::FormatNotSupported, "", -1},
      {"a name that is only the extension", ".iso", usa, DiscStatus::FormatNotSupported, "", -1},
      {"missing with a wrong extension", "missing.txt", std::nullopt, DiscStatus::FormatNotSupported, "", -1},
      {"RVZ", "game.rvz", rvz, DiscStatus::Ok, "HX4E77", 0},
      {"RVZ named .iso", "rvz.iso", rvz, DiscStatus::Ok, "HX4E77", 0},
      {"RVZ named .gcz", "rvz.gcz", rvz, DiscStatus::Ok, "HX4E77", 0},
      {"RVZ cut to 95 bytes", "cut.rvz", Cut(rvz, 95), DiscStatus::Unreadable, "", -1},
      {"RVZ cut to 96 bytes", "cut96.rvz", Cut(rvz, 96), DiscStatus::Ok, "HX4E77", 0},
      {"WIA", "game.wia", wia, DiscStatus::Ok, "UJ7P77", 0},
      {".rvz without its magic is read plain", "plain.rvz", usa, DiscStatus::Ok, "HX4E77", 0},
      {"CISO", "game.ciso", ciso, DiscStatus::Ok, "HX4E77", 0},
      {"CISO without its first block", "hole.ciso", ciso_hole, DiscStatus::Unreadable, "", -1},
      {"CISO cut before the first block's header", "cut.ciso", Cut(ciso, 0x8007), DiscStatus::Unreadable, "", -1},
      {"GCZ", "game.gcz", gcz, DiscStatus::Unchecked, "", -1},
      {"GCZ magic named .iso", "gcz.iso", gcz, DiscStatus::Unchecked, "", -1},
      {"empty .gcz", "empty.gcz", Bytes{}, DiscStatus::Unchecked, "", -1},
      {"WBFS shift 9", "game.wbfs", wbfs, DiscStatus::WrongRevision, "HX4P77", 1},
      {"WBFS cut to 519 bytes", "cut.wbfs", Cut(wbfs, 519), DiscStatus::Unchecked, "", -1},
      {"WBFS cut to 520 bytes", "cut520.wbfs", Cut(wbfs, 520), DiscStatus::WrongRevision, "HX4P77", 1},
      {"WBFS shift 8", "s8.wbfs", wbfs_shift8, DiscStatus::Unchecked, "", -1},
      {"WBFS shift 15", "s15.wbfs", wbfs_shift15, DiscStatus::Unchecked, "", -1},
      {"WBFS empty first slot", "slot.wbfs", wbfs_empty_slot, DiscStatus::Unchecked, "", -1},
      {".wbfs without a magic", "plain.wbfs", usa, DiscStatus::Unchecked, "", -1},
      {"WBFS magic named .iso", "wbfs.iso", wbfs, DiscStatus::WrongRevision, "HX4P77", 1},
  };
  for (const Case& c : cases) {
    const std::string path = c.bytes ? folder.file(c.file) : folder.path() + c.file;
    if (c.bytes) ASSERT_TRUE(fixtures::write_file(path, *c.bytes)) << c.name;
    const DiscCheckResult r = CheckDiscImage(path);
    EXPECT_EQ(StatusName(r.status), StatusName(c.status)) << c.name;
    EXPECT_EQ(r.gameId, c.gameId) << c.name;
    EXPECT_EQ(r.revision, c.revision) << c.name;
    // Ok exactly where the game itself accepts a plain image's header.
    if (c.bytes && c.bytes->size() >= 8 && !IsContainerImageMagic(c.bytes->data(), c.bytes->size()) &&
        HasDiscImageExtension(path) && LowerExtension(path) != ".gcz" && LowerExtension(path) != ".wbfs")
      EXPECT_EQ(r.status == DiscStatus::Ok, IsSupportedDiscHeader(c.bytes->data(), c.bytes->size())) << c.name;
  }
  // A folder with an image's name cannot be read.
  std::filesystem::create_directories(folder.path() + "folder.gcz");
  EXPECT_EQ(CheckDiscImage(folder.path() + "folder.gcz").status, DiscStatus::Unreadable);
}

TEST(DiscCheck, CutAtEveryHeaderBoundary) {
  // Cuts around the places the check reads from end in a status, never in a crash or a verdict
  // read from beyond the file.
  const Bytes usa = Plain("HX4E77");
  const std::vector<std::pair<std::string, Bytes>> images = {
      {"iso", usa}, {"rvz", Chunked(usa, true)}, {"wia", Chunked(usa, false)}, {"ciso", fixtures::write_ciso(usa)},
      {"wbfs", fixtures::write_wbfs(usa)}, {"gcz", fixtures::write_gcz(usa)}};
  for (const auto& [ext, image] : images) {
    for (size_t size : {0, 1, 3, 4, 7, 8, 12, 13, 87, 88, 95, 96, 511, 512, 519, 520, 0x8000, 0x8007, 0x8008}) {
      const Bytes cut = Cut(image, size);
      const DiscCheckResult r = LocateDiscHeader("." + ext, cut.data(), cut.size());
      if (r.status == DiscStatus::Ok) {
        EXPECT_EQ(r.gameId, "HX4E77") << ext << " cut to " << size;
      } else {
        EXPECT_NE(r.status, DiscStatus::WrongGame) << ext << " cut to " << size;
      }
    }
  }
}

}  // namespace
