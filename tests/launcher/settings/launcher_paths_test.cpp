// The launcher's paths and its choice of the user folder, which must match the game's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "launcher/settings/launcher_paths.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace {

using SkyharrowLauncher::LauncherPaths;
using fixtures::TempFolder;
namespace fs = std::filesystem;

// Sets or clears environment variables for one test and puts them back afterwards.
class ScopedEnv {
 public:
  void Set(const char* name, std::optional<std::string> value) {
    if (!saved.count(name)) {
      const char* old = std::getenv(name);
      saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved;
};

QString Q(const std::string& s) { return QDir::cleanPath(QString::fromStdString(s)); }

class LauncherPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.Set("ZK2_USER_PATH", std::nullopt);
    env.Set("APPIMAGE", std::nullopt);
    env.Set("ZK2_USER_TEXTURES", std::nullopt);
    env.Set("XDG_DATA_HOME", root.path() + "data");
    app = root.path() + "app";
    fs::create_directories(app);
  }
  std::string PerUser() const { return root.path() + "data/Zorvani Kavel 2 Halden"; }
  TempFolder root;
  ScopedEnv env;
  std::string app;
};

TEST_F(LauncherPathsTest, UserFolderRules) {
  // Writable launcher folder, no settings anywhere: the portable folder.
  EXPECT_EQ(LauncherPaths(Q(app)).userFolder, Q(app + "/user"));
  // Settings only in the per-user folder: that folder; once the portable one has settings, it wins.
  root.write("data/Zorvani Kavel 2 Halden/settings.cfg", "");
  EXPECT_EQ(LauncherPaths(Q(app)).userFolder, Q(PerUser()));
  root.write("app/user/settings.cfg", "");
  EXPECT_EQ(LauncherPaths(Q(app)).userFolder, Q(app + "/user"));
  // An application bundle uses the per-user folder.
  fs::create_directories(root.path() + "X.app/Contents/bin");
  EXPECT_EQ(LauncherPaths(Q(root.path() + "X.app/Contents/bin")).userFolder, Q(PerUser()));
  // An AppImage: the image's own folder, without "/user".
  env.Set("APPIMAGE", root.path() + "images/Skyharrow.AppImage");
  root.write("images/settings.cfg", "");
  EXPECT_EQ(LauncherPaths(Q(app)).userFolder, Q(root.path() + "images"));
  env.Set("APPIMAGE", std::nullopt);
  // No write test leaves its file behind.
  EXPECT_FALSE(fs::exists(app + "/.port_write_test"));
}

TEST_F(LauncherPathsTest, UnwritableLauncherFolder) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  ::chmod(app.c_str(), 0555);
  EXPECT_EQ(LauncherPaths(Q(app)).userFolder, Q(PerUser()));
  // Without a per-user folder either: the launcher's folder itself.
  env.Set("XDG_DATA_HOME", std::nullopt);
  env.Set("HOME", std::nullopt);
  EXPECT_EQ(LauncherPaths(Q(app)).userFolder, Q(app));
  ::chmod(app.c_str(), 0755);
}

TEST_F(LauncherPathsTest, ExplicitUserPathAndTextures) {
  struct Case {
    std::string value;
    std::string folder;
  };
  const Case cases[] = {
      {root.path() + "u//x/../y/", root.path() + "u/y"},
      // Relative: below the launcher's folder, where the game runs, not the working folder.
      {"rel/./user", app + "/rel/user"},
      {"../elsewhere", root.path() + "elsewhere"},
  };
  for (const Case& c : cases) {
    env.Set("ZK2_USER_PATH", c.value);
    const LauncherPaths paths(Q(app));
    EXPECT_EQ(paths.userFolder, Q(c.folder)) << c.value;
    EXPECT_FALSE(fs::exists(c.folder)) << "the folder is created only when written";
  }
  env.Set("ZK2_USER_PATH", root.path() + "u");
  env.Set("ZK2_USER_TEXTURES", root.path() + "packs//hd/");
  const LauncherPaths paths(Q(app));
  const QString u = Q(root.path() + "u");
  EXPECT_EQ(paths.appFolder, Q(app));
  EXPECT_EQ(paths.gameProgram, Q(app) + "/zorvani_kavel2_port");
  EXPECT_EQ(paths.settingsFile, u + "/settings.cfg");
  EXPECT_EQ(paths.launcherIni, u + "/skyharrow_launcher.ini");
  EXPECT_EQ(paths.lastRunLog, u + "/skyharrow_last_run.log");
  EXPECT_EQ(paths.gameLog, u + "/zorvani_kavel2_port.log");
  EXPECT_EQ(paths.userTextures, Q(root.path() + "packs/hd"));
  EXPECT_EQ(paths.userTexturesNative, fs::path(Q(root.path() + "packs/hd").toStdString()));
  EXPECT_EQ(paths.userCannonFolder, fs::path((u + "/skyharrow/cannon_textures").toStdString()));
  EXPECT_EQ(paths.appCannonFolder, fs::path((Q(app) + "/skyharrow/cannon_textures").toStdString()));
  env.Set("ZK2_USER_TEXTURES", "");
  EXPECT_EQ(LauncherPaths(Q(app)).userTextures, u + "/user_textures");
}

}  // namespace
