#include "dvd/disc_services.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/fixtures/disc_image_writer.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace {

TEST(DiscServices, FileTableByIndexSeesTheWholeDiscWhateverTheRoot) {
  fixtures::TempFolder folder;
  fixtures::DiscSpec spec;
  spec.game_id = "UJ7E77";
  spec.files = {{"/ZK2/Worlds/w1.pak", fixtures::sample_pattern(0x900, 1)},
                {"/movies/intro.thp", fixtures::sample_pattern(0x300, 2)},
                {"/vu5zk2_p.dol", fixtures::make_tiny_executable()}};
  const fixtures::BuiltDisc built = fixtures::build_disc(spec);
  const std::string image = folder.write("t.iso", std::string(built.image.begin(), built.image.end()));

  const DiscHeader none = GetDiscHeader();
  EXPECT_EQ(std::memcmp(&none, "\0\0\0\0\0\0\0\0", 8), 0);
  ASSERT_TRUE(OpenDiscImage(image.c_str()));
  const DiscHeader header = GetDiscHeader();
  EXPECT_EQ(std::memcmp(header.gameCode, "UJ7E", 4), 0);
  EXPECT_EQ(std::memcmp(header.makerCode, "77", 2), 0);
  ASSERT_TRUE(UseDiscSubfolder("ZK2", "vu5zk2_p.dol"));

  // Entries by the disc's own table: every file keeps its full disc path and offset.
  int found = 0;
  for (int i = 1; i < GetDiscFileEntryCount(); ++i) {
    char path[64];
    ASSERT_TRUE(GetDiscFilePath(i, path, sizeof path)) << i;
    const auto placed = built.placement.find(path);
    if (placed == built.placement.end()) {
      EXPECT_EQ(GetDiscFileOffset(i), -1) << path;  // a folder
      EXPECT_EQ(OpenDiscFileByIndex(i), nullptr);
      continue;
    }
    ++found;
    EXPECT_EQ(GetDiscFileOffset(i), static_cast<std::int64_t>(placed->second.first)) << path;
    DiscFile* file = OpenDiscFileByIndex(i);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(SeekDiscFile(file, 0, 2), static_cast<std::int64_t>(placed->second.second));
    std::uint8_t last = 0;
    EXPECT_EQ(SeekDiscFile(file, -1, 2), static_cast<std::int64_t>(placed->second.second) - 1);
    EXPECT_EQ(ReadDiscFile(file, &last, 1), 1);
    EXPECT_EQ(ReadDiscFile(file, &last, 1), 0);
    CloseDiscFile(file);
  }
  EXPECT_EQ(found, 3);
  for (int index : {0, -1, GetDiscFileEntryCount()}) {
    EXPECT_EQ(GetDiscFileOffset(index), -1);
    EXPECT_EQ(OpenDiscFileByIndex(index), nullptr);
  }
  EXPECT_EQ(ReadDiscFile(nullptr, nullptr, 1), -1);
  EXPECT_EQ(SeekDiscFile(nullptr, 0, 0), -1);
  CloseDiscFile(nullptr);

  // A path that does not fit is cut and terminated.
  int deepest = -1;
  char path[64];
  for (int i = 1; i < GetDiscFileEntryCount(); ++i)
    if (GetDiscFilePath(i, path, sizeof path) && std::string(path) == "/ZK2/Worlds/w1.pak") deepest = i;
  ASSERT_GT(deepest, 0);
  char small[8];
  EXPECT_FALSE(GetDiscFilePath(deepest, small, sizeof small));
  EXPECT_STREQ(small, "/ZK2/Wo");

  CloseDiscImage();
  EXPECT_EQ(GetDiscFileEntryCount(), 0);
  EXPECT_FALSE(GetDiscFilePath(deepest, path, sizeof path));
  EXPECT_STREQ(path, "");
  EXPECT_EQ(GetDiscHeader().gameCode[0], '\0');
}

}  // namespace
