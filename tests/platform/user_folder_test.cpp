#include "platform/user_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/fixtures/temp_folder.hpp"

namespace {

class UserFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exe = tmp.path() + "game/";
    data = tmp.path() + "data";
    std::filesystem::create_directories(exe);
    SetExecutableFolderForTest(exe);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::unsetenv("APPIMAGE");
    SetFolderWritableProbeForTest([this](const std::string&) { return writable; });
  }
  void TearDown() override {
    SetExecutableFolderForTest(std::nullopt);
    SetFolderWritableProbeForTest(nullptr);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("APPIMAGE");
  }
  std::string perUser() const { return data + "/Zorvani Kavel 2 Halden/"; }

  fixtures::TempFolder tmp;
  std::string exe, data;
  bool writable = true;
};

TEST_F(UserFolderTest, ChoosesPortableLegacyOrPerUser) {
  struct Case {
    bool writable, portableSettings, perUserSettings;
    bool perUserResult;
    const char* reason;
  } cases[] = {
      {true, false, false, false, "portable"},
      {true, false, true, true, "legacy: settings.cfg is in the per-user folder and none in user/"},
      {true, true, true, false, "portable"},
      {false, true, false, true, "per-user: the executable's folder is read-only or inside an app bundle"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(exe + "user");
    std::filesystem::remove_all(data);
    writable = c.writable;
    if (c.portableSettings) tmp.write("game/user/settings.cfg", "x");
    if (c.perUserSettings) tmp.write("data/Zorvani Kavel 2 Halden/settings.cfg", "x");
    UserFolderChoice choice = ChooseUserFolder();
    EXPECT_EQ(choice.folder, c.perUserResult ? perUser() : exe + "user/") << c.reason;
    EXPECT_STREQ(choice.reason, c.reason);
    EXPECT_TRUE(std::filesystem::is_directory(choice.folder)) << "the chosen folder is created";
  }
}

TEST_F(UserFolderTest, AppBundleUsesPerUserFolder) {
  const std::string bundle = tmp.path() + "Game.app/Contents/MacOS/";
  SetExecutableFolderForTest(bundle);
  EXPECT_EQ(ChooseUserFolder().folder, perUser());
}

TEST_F(UserFolderTest, AppImageIsPortableInItsOwnFolder) {
  const std::string image = tmp.write("apps/Game.AppImage", "x");
  SetExecutableFolderForTest(std::nullopt);
  ::setenv("APPIMAGE", image.c_str(), 1);
  EXPECT_EQ(ExecutableFolder(), tmp.path() + "apps/");
  EXPECT_EQ(ChooseUserFolder().folder, tmp.path() + "apps/");
}

TEST_F(UserFolderTest, DataHomeWithTrailingSeparatorGetsNoSecond) {
  ::setenv("XDG_DATA_HOME", "/srv/data/", 1);
  EXPECT_EQ(PerUserFolder(), "/srv/data/Zorvani Kavel 2 Halden/");
  ::unsetenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  const std::string savedHome = home ? home : "";
  ::setenv("HOME", "/home/p", 1);
  EXPECT_EQ(PerUserFolder(), "/home/p/.local/share/Zorvani Kavel 2 Halden/");
  ::setenv("HOME", savedHome.c_str(), 1);
}

TEST(UserFolderHelpers, EnvOrAndFolderOfArgument) {
  ::setenv("ZK2_TEST_ENVOR", "", 1);
  EXPECT_EQ(EnvOr("ZK2_TEST_ENVOR", "fb"), std::optional<std::string>("fb"));
  EXPECT_EQ(EnvOr("ZK2_TEST_ENVOR", ""), std::nullopt);
  ::setenv("ZK2_TEST_ENVOR", "v", 1);
  EXPECT_EQ(EnvOr("ZK2_TEST_ENVOR", "fb"), std::optional<std::string>("v"));
  ::unsetenv("ZK2_TEST_ENVOR");

  EXPECT_EQ(FolderOfArgument("/opt/game/bin/prog"), "/opt/game/bin");
  EXPECT_EQ(FolderOfArgument(""), "");
  EXPECT_EQ(FolderOfArgument(nullptr), "");
  EXPECT_EQ(FolderOfArgument("prog"), std::filesystem::current_path().string());
  EXPECT_TRUE(IsInsideAppBundle("/Applications/Game.app/Contents/MacOS/"));
  EXPECT_FALSE(IsInsideAppBundle("/opt/game.app/"));
}

TEST(UserFolderHelpers, WriteProbeLeavesNothingBehind) {
  fixtures::TempFolder tmp;
  EXPECT_TRUE(IsFolderWritable(tmp.path()));
  EXPECT_FALSE(std::filesystem::exists(tmp.path() + ".port_write_test"));
  EXPECT_FALSE(IsFolderWritable(tmp.path() + "missing/"));
}

}  // namespace
