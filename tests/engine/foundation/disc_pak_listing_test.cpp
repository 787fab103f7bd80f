#include "engine/foundation/disc_pak_listing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dvd/dvd.hpp"
#include "tests/fixtures/disc_image_writer.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace {

class DiscPakListingTest : public ::testing::Test {
 protected:
  void TearDown() override { ruvive_dvd_unmount(); }
  void Mount(const std::string& gameId, const std::vector<std::string>& paths) {
    fixtures::DiscLayout layout;
    layout.game_id = gameId;
    for (const std::string& path : paths) layout.files.push_back({path, fixtures::Bytes{1, 2, 3, 4}});
    const std::string image = temp.path() + "disc.iso";
    ASSERT_TRUE(fixtures::write_file(image, fixtures::build_disc(layout).image));
    ASSERT_TRUE(ruvive_dvd_mount(image.c_str()));
  }
  static std::vector<std::string> Paths(const std::vector<DiscPakEntry>& paks) {
    std::vector<std::string> out;
    for (const DiscPakEntry& e : paks) {
      EXPECT_GE(e.entry, 0);
      EXPECT_EQ(DVDPathToEntry(e.path.c_str()), e.entry) << e.path;  // the disc's paths ignore case
      out.push_back(e.path);
    }
    return out;
  }
  fixtures::TempFolder temp;
};

const std::vector<std::string> kFiles = {
    "/Worlds/Area1.PAK", "/Worlds/Area1.pak.bak", "/Audio/Sounds.pak", "/pak",  "/Kavel.pak",
    "/zk1/Old.pak",      "/zk3/Next.pak",         "/fe/Front.pak",     "/Worlds/zk1/Inner.pak", "/readme.txt",
};

TEST_F(DiscPakListingTest, ListsPaksLowerCaseAndSorted) {
  Mount("HX4E77", kFiles);
  EXPECT_EQ(Paths(ListDiscPaks(false)),
            (std::vector<std::string>{"/audio/sounds.pak", "/fe/front.pak", "/kavel.pak", "/worlds/area1.pak",
                                      "/worlds/zk1/inner.pak", "/zk1/old.pak", "/zk3/next.pak"}));
  EXPECT_EQ(ListRunningGamePaks().size(), 7u);  // the game's own disc skips nothing
}

TEST_F(DiscPakListingTest, CompilationDiscSkipsTheOtherGamesAtTheRootOnly) {
  Mount("UJ7E77", kFiles);
  const std::vector<std::string> expected = {"/audio/sounds.pak", "/kavel.pak", "/worlds/area1.pak",
                                             "/worlds/zk1/inner.pak"};
  EXPECT_EQ(Paths(ListDiscPaks(true)), expected);
  EXPECT_EQ(Paths(ListRunningGamePaks()), expected);
}

TEST_F(DiscPakListingTest, DiscWithoutPaksGivesAnEmptyList) {
  Mount("HX4E77", {"/readme.txt", "/Worlds/notes.pak.bak"});
  EXPECT_TRUE(ListDiscPaks(true).empty());
}

}  // namespace
