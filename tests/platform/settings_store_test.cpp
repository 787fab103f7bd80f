// The settings store: the one load, saves through a temporary file, failures, and the log lines.
#include <gtest/gtest.h>

#include "platform/input/input_interim.hpp"
#include "platform/online/rich_presence.hpp"
#include "platform/online/update_check.hpp"
#include "platform/options.hpp"
#include "platform/overlay/overlay_interim.hpp"
#include "platform/settings_record.hpp"
#include "settings_test_support.hpp"

namespace zk2test {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

using SettingsStoreTest = SettingsTest;

TEST_F(SettingsStoreTest, LoadsAHandMadeFileOnceAndSavesItCanonically) {
  TempUserFolder folder;
  WriteFile(folder.settings(),
            "# my settings\r\n"
            "aniso = 8\r\n"
            "skip_cinematics=0\r\n"
            "launcher_only_key=1\r\n"
            "ball_cam_speed=120\r\n"
            "ball_cam_speed=130\r\n"
            "vr_room_scale=0\r\n");
  CaptureStderr();
  LoadFrom(folder);
  const std::string log = GetCapturedStderr();
  EXPECT_EQ(log, "port: loaded settings from " + folder.settings().string() + "\n");
  EXPECT_EQ(OptionAniso(), 8);
  EXPECT_FALSE(OptionSkipCinematics());
  EXPECT_EQ(OptionBallCamSpeed(), 130);
  EXPECT_EQ(Value("vr_room_scale"), "0");

  // A second load reads nothing; loading alone never writes.
  WriteOutside(folder.settings(), "aniso=2\n");
  LoadSettingsFile();
  EXPECT_EQ(OptionAniso(), 8);
  EXPECT_EQ(ReadFile(folder.settings()), "aniso=2\n");

  // The save reads the outside edit in first, then writes the canonical text.
  SetOptionSkipCinematics(true);
  EXPECT_EQ(OptionAniso(), 2);
  const std::string saved = ReadFile(folder.settings());
  EXPECT_EQ(saved, SerializeSettings());
  EXPECT_EQ(saved.find("launcher_only_key"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder.path() / "settings.cfg.tmp"));
}

TEST_F(SettingsStoreTest, WritesOnlyWhenTheCanonicalTextChanged) {
  TempUserFolder folder;
  LoadFrom(folder);
  MarkSettingsDirty();
  SaveSettingsIfChanged();
  EXPECT_FALSE(fs::exists(folder.settings())) << "marking without a change writes nothing";

  gPortSettings.aniso = 8;
  gPortSettings.aniso = 16;
  MarkSettingsDirty();
  SaveSettingsIfChanged();
  EXPECT_FALSE(fs::exists(folder.settings())) << "a change undone before the save writes nothing";
  EXPECT_FALSE(IsSettingsDirty());

  SetOptionAniso(4);
  EXPECT_EQ(ReadFile(folder.settings()), SerializeSettings());
  EXPECT_FALSE(IsSettingsDirty());
}

TEST_F(SettingsStoreTest, NothingIsWrittenWithoutAUserFolderOrWithSavesSuppressed) {
  SetSettingsUserFolder("");
  EXPECT_TRUE(IsSettingsPathKnown());
  EXPECT_EQ(SettingsFilePath(), "");
  LoadSettingsFile();
  SetOptionAniso(4);
  EXPECT_TRUE(IsSettingsDirty());

  ResetSettingsStoreForTest();
  TempUserFolder folder;
  LoadFrom(folder);
  SetOptionAniso(4);
  const std::string before = ReadFile(folder.settings());
  SuppressSettingsSaves();
  SetOptionAniso(2);
  EXPECT_EQ(OptionAniso(), 2);
  EXPECT_EQ(ReadFile(folder.settings()), before);
}

std::FILE* OpenFails(const char*) { return nullptr; }
std::FILE* OpenFullDevice(const char*) { return std::fopen("/dev/full", "wb"); }
// Makes the temporary file, then hands out a stream that cannot write to it.
std::FILE* OpenReadOnly(const char* path) {
  if (std::FILE* made = std::fopen(path, "wb")) std::fclose(made);
  return std::fopen(path, "rb");
}

TEST_F(SettingsStoreTest, FailedWritesKeepTheOldFileAndRetry) {
  TempUserFolder folder;
  WriteFile(folder.settings(), "aniso=8\n");
  LoadFrom(folder);

  SetSettingsOpenForWriteForTest(OpenFails);
  CaptureStderr();
  SetOptionAniso(4);
  EXPECT_EQ(GetCapturedStderr(),
            "port: could not write settings to " + folder.settings().string() + ".tmp\n");
  EXPECT_TRUE(IsSettingsDirty());
  EXPECT_EQ(ReadFile(folder.settings()), "aniso=8\n");

  SetSettingsOpenForWriteForTest(OpenFullDevice);
  CaptureStderr();
  SaveSettingsIfChanged();
  EXPECT_EQ(GetCapturedStderr(),
            "port: could not write settings to " + folder.settings().string() + ".tmp (write failed)\n");
  EXPECT_TRUE(IsSettingsDirty());
  EXPECT_EQ(ReadFile(folder.settings()), "aniso=8\n");

  // A failed write removes the temporary file it made; the same failure again is not logged again.
  SetSettingsOpenForWriteForTest(OpenReadOnly);
  CaptureStderr();
  SaveSettingsIfChanged();
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_FALSE(fs::exists(folder.path() / "settings.cfg.tmp"));
  EXPECT_EQ(ReadFile(folder.settings()), "aniso=8\n");

  SetSettingsOpenForWriteForTest(nullptr);
  SaveSettingsIfChanged();
  EXPECT_FALSE(IsSettingsDirty());
  EXPECT_NE(ReadFile(folder.settings()).find("\naniso=4\n"), std::string::npos);
}

// A folder that stays unwritable is tried on every frame; its failure is logged once, and again
// only after a save went through or failed in another way.
TEST_F(SettingsStoreTest, AFailureThatRepeatsIsLoggedOnce) {
  TempUserFolder folder;
  LoadFrom(folder);
  const std::string failed = "port: could not write settings to " + folder.settings().string() + ".tmp\n";
  SetSettingsOpenForWriteForTest(OpenFails);
  CaptureStderr();
  SetOptionAniso(4);
  for (int frame = 0; frame < 5; ++frame) SaveSettingsIfChanged();
  SetOptionAniso(2);
  SaveSettingsIfChanged();
  EXPECT_EQ(GetCapturedStderr(), failed);
  EXPECT_TRUE(IsSettingsDirty());

  SetSettingsOpenForWriteForTest(nullptr);
  SaveSettingsIfChanged();
  EXPECT_FALSE(IsSettingsDirty());
  EXPECT_NE(ReadFile(folder.settings()).find("\naniso=2\n"), std::string::npos);

  SetSettingsOpenForWriteForTest(OpenFails);
  CaptureStderr();
  SetOptionAniso(8);
  EXPECT_EQ(GetCapturedStderr(), failed);
  SetSettingsOpenForWriteForTest(nullptr);
}

TEST_F(SettingsStoreTest, FailedReplaceRemovesTheTemporaryFile) {
  TempUserFolder folder;
  LoadFrom(folder);
  fs::create_directories(folder.settings() / "in_the_way");  // a folder where the file should be
  CaptureStderr();
  SetOptionAniso(4);
  const std::string log = GetCapturedStderr();
  EXPECT_EQ(log.rfind("port: could not replace " + folder.settings().string() + ": ", 0), 0u) << log;
  EXPECT_FALSE(fs::exists(folder.path() / "settings.cfg.tmp"));
  EXPECT_TRUE(IsSettingsDirty());
}

TEST_F(SettingsStoreTest, MissingFolderFailsQuietlyOnLoadAndLoudlyOnSave) {
  TempUserFolder folder;
  const fs::path missing = folder.path() / "not" / "there";
  SetSettingsUserFolder(missing.string());
  CaptureStderr();
  LoadSettingsFile();
  EXPECT_EQ(GetCapturedStderr(), "");
  CaptureStderr();
  SetOptionAniso(4);
  EXPECT_EQ(GetCapturedStderr(), "port: could not write settings to " + (missing / "settings.cfg").string() + ".tmp\n");
}

TEST_F(SettingsStoreTest, SaveLogsEachChangedKey) {
  TempUserFolder folder;
  LoadFrom(folder);
  CaptureStderr();
  SetOptionSkipCinematics(true);
  std::string log = GetCapturedStderr();
  EXPECT_EQ(log, "port: setting skip_cinematics: 0 -> 1\nport: saved settings to " + folder.settings().string() + "\n");

  CaptureStderr();
  SetRememberedDiscPath("/games/disc.iso");
  SaveSettingsIfChanged();
  log = GetCapturedStderr();
  EXPECT_NE(log.find("port: setting disc_path: (unset) -> /games/disc.iso\n"), std::string::npos) << log;
}

TEST_F(SettingsStoreTest, StartupDumpShowsLastPathPartsAndTheVariables) {
  ScopedEnv env("ZK2_DUMP_PROBE", "on=yes");
  StoreRememberedDiscPathFromFile("C:\\Games\\Halden\\disc.iso");
  CaptureStderr();
  LogSettingsAndEnvironment();
  const std::string log = GetCapturedStderr();
  EXPECT_NE(log.find(" disc_path=disc.iso"), std::string::npos);
  EXPECT_EQ(log.find("Halden"), std::string::npos);
  EXPECT_NE(log.find("port: env: ZK2_DUMP_PROBE=on=yes\n"), std::string::npos);
  // Lines are cut before they pass 160 characters of settings.
  std::size_t start = 0;
  int lines = 0;
  while (start < log.size()) {
    const std::size_t end = log.find('\n', start);
    const std::string line = log.substr(start, end - start);
    if (line.starts_with("port: settings:")) {
      ++lines;
      EXPECT_LE(line.size(), std::string("port: settings:").size() + 160) << line;
    }
    start = end + 1;
  }
  EXPECT_GT(lines, 20);
}

TEST_F(SettingsStoreTest, LogFileWish) {
  TempUserFolder folder;
  SetSettingsUserFolder(folder.path().string());
  EXPECT_TRUE(LogFileEnabled());
  WriteFile(folder.settings(), "log_file=1\n # log_file=1\n log_file = 0 \r\n");
  EXPECT_FALSE(LogFileEnabled());
  ScopedEnv env("ZK2_LOG_FILE", "1");
  EXPECT_TRUE(LogFileEnabled());
  env.Set("ZK2_LOG_FILE", "");
  WriteFile(folder.settings(), "log_file=1\n");
  EXPECT_FALSE(LogFileEnabled());
}

TEST_F(SettingsStoreTest, LoadSwitchesPresenceOnAndConfiguresTheUpdateCheckOff) {
  TempUserFolder folder;
  WriteFile(folder.settings(), "discord=1\nupdate_check=1\n");
  EXPECT_FALSE(IsDiscordPresenceEnabled());
  LoadFrom(folder);
  EXPECT_TRUE(IsDiscordPresenceEnabled());
  EXPECT_TRUE(UpdateCheckerStarted());
  // The game program never checks: no thread, whatever update_check says.
  EXPECT_EQ(GetUpdateCheckStatus(), UpdateStatus::Off);
  EXPECT_FALSE(UpdateCheckThreadStarted());
}

TEST_F(SettingsStoreTest, AimVariablesWinOverTheFileAndReachItAtTheNextSave) {
  TempUserFolder folder;
  WriteFile(folder.settings(), "mouse_aim=0\nstick_aim_rate=1200\n");
  ScopedEnv env("ZK2_MOUSE_AIM", "1");
  env.Set("ZK2_STICK_AIM_RATE", "2000");
  LoadFrom(folder);
  EXPECT_TRUE(MouseAimSetting());
  EXPECT_EQ(StickAimRate(0), 2000.0f);
  SetOptionAniso(4);
  const std::string saved = ReadFile(folder.settings());
  EXPECT_NE(saved.find("\nmouse_aim=1\n"), std::string::npos);
  EXPECT_NE(saved.find("\nstick_aim_rate=2000\n"), std::string::npos);
}

TEST_F(SettingsStoreTest, RememberedDiscPathMarksAChange) {
  TempUserFolder folder;
  LoadFrom(folder);
  SetRememberedDiscPath("/a/b.iso");
  EXPECT_TRUE(IsSettingsDirty());
  EXPECT_EQ(GetRememberedDiscPath(), "/a/b.iso");
  DrawOverlay();  // the overlay's per-frame save
  EXPECT_NE(ReadFile(folder.settings()).find("\ndisc_path=/a/b.iso\n"), std::string::npos);
}

}  // namespace
}  // namespace zk2test
