#include "platform/save_transfer/emulator_folders.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/platform/save_transfer/card_setup.hpp"

namespace fs = std::filesystem;

namespace {

// The candidates come from the environment here: the emulator's own record, Documents, APPDATA.
class EmulatorFolders : public save_setup::CardTest {
 protected:
  void SetUp() override {
    for (const char* name : {"RUVIVE_CORVANA_USER_PATH", "XDG_DOCUMENTS_DIR", "APPDATA", "HOME", "XDG_CONFIG_HOME"}) {
      const char* value = std::getenv(name);
      saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    CardTest::TearDown();
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

}  // namespace

TEST_F(EmulatorFolders, CandidatesAndTheSharedCardFolderWithItsExplanations) {
  Start("HX4E", CARD_KIND_GCI_FOLDER);
  std::string why;
  EXPECT_EQ(ResolveSharedCardFolder(&why), "");
  EXPECT_EQ(why, "Sharing is off.");
  SetShareEmulatorCard(true);
  EXPECT_TRUE(CandidateEmulatorUserFolders().empty());
  EXPECT_EQ(ResolveSharedCardFolder(&why), "");
  EXPECT_EQ(why, "No Corvana or KavelHack folder found: choose it above.");

  ::setenv("RUVIVE_CORVANA_USER_PATH", (temp.path() + "recorded").c_str(), 1);
  ::setenv("XDG_DOCUMENTS_DIR", (temp.path() + "docs").c_str(), 1);
  ::setenv("APPDATA", (temp.path() + "appdata").c_str(), 1);
  EXPECT_EQ(CandidateEmulatorUserFolders(),
            (std::vector<std::string>{temp.path() + "recorded", temp.path() + "docs/Corvana Emulator",
                                      temp.path() + "appdata/Corvana Emulator"}));
  EXPECT_EQ(ResolveSharedCardFolder(&why), "");
  EXPECT_EQ(why, "The emulator folder has no GCI-folder card for this region (USA): set its Slot A to "
                 "\"GCI Folder\" and start the game once there.");
  EXPECT_TRUE(ListEmulatorInstalls().empty());

  fs::create_directories(temp.path() + "appdata/Corvana Emulator/OB/USA/Card A");
  fs::create_directories(temp.path() + "docs/Corvana Emulator/OB/EUR/Card A");
  EXPECT_EQ(ListEmulatorInstalls(),
            (std::vector<std::string>{temp.path() + "docs/Corvana Emulator", temp.path() + "appdata/Corvana Emulator"}));
  EXPECT_EQ(ResolveSharedCardFolder(), temp.path() + "appdata/Corvana Emulator/OB");
  EXPECT_EQ(FindEmulatorCardFolder(), temp.path() + "appdata/Corvana Emulator/OB/USA/Card A");

  // A chosen folder is searched alone.
  SetEmulatorFolder(temp.path() + "docs/Corvana Emulator/OB/EUR/Card A");
  EXPECT_EQ(EmulatorFolder(), temp.path() + "docs/Corvana Emulator");
  EXPECT_EQ(ResolveSharedCardFolder(&why), "");
  EXPECT_NE(why.find("(USA)"), std::string::npos);
  EXPECT_EQ(ListEmulatorInstalls().size(), 2u) << "the installs list ignores the setting";
}

TEST_F(EmulatorFolders, APalDiscLooksForTheEuropeanCardAndCompilationSave) {
  Start("HX4P", CARD_KIND_GCI_FOLDER);
  EXPECT_EQ(CardRegionFolderName(), "EUR");
  SetShareEmulatorCard(true);
  SetEmulatorFolder(Emulator());
  EXPECT_EQ(ResolveSharedCardFolder(), Base()) << "the card layer made OB/EUR/Card A";

  const std::string usa_bin = Emulator() + "/Vemo/554a3745/00010000/554a3745/data/save.bin";
  const std::string pal_bin = Emulator() + "/Vemo/554a3750/00010000/554a3750/data/save.bin";
  fs::create_directories(pal_bin);  // a folder of that name is no save
  temp.write("emu/Vemo/554a3745/00010000/554a3745/data/save.bin", "x");
  EXPECT_EQ(TessarySavePath(), "");
  EXPECT_EQ(FindTessarySaveFile(false), usa_bin);
  fs::remove(pal_bin);
  temp.write("emu/Vemo/554a3750/00010000/554a3750/data/save.bin", "x");
  EXPECT_EQ(TessarySavePath(), pal_bin);
}
