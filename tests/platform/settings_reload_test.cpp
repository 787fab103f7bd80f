// The live reload of outside edits, and saves racing with them.
#include <gtest/gtest.h>

#include "tests/extern/ruvive/lib/kit_test_support.hpp"
#include "platform/options.hpp"
#include "platform/settings_record.hpp"
#include "platform/textures/texture_settings_interim.hpp"
#include "settings_test_support.hpp"

namespace zk2test {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// Replaces one "key=value" line of a canonical text.
std::string WithLine(std::string text, const std::string& key, const std::string& value) {
  const std::size_t at = text.find("\n" + key + "=");
  if (at == std::string::npos) return text + key + "=" + value + "\n";
  const std::size_t end = text.find('\n', at + 1);
  return text.replace(at + 1, end - at - 1, key + "=" + value);
}

class SettingsReloadTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    LoadFrom(folder_);
    SetOptionAniso(8);  // writes the canonical file
    canonical_ = ReadFile(folder_.settings());
    ASSERT_FALSE(canonical_.empty());
  }
  std::string Poll() {
    CaptureStderr();
    PollSettingsFile(true);
    return GetCapturedStderr();
  }
  TempUserFolder folder_;
  std::string canonical_;
};

TEST_F(SettingsReloadTest, AppliesAnOutsideEditWithoutWritingTheFile) {
  const std::string edited = WithLine(canonical_, "ball_cam_speed", "150") + "# a launcher comment\n";
  WriteOutside(folder_.settings(), edited);
  EXPECT_EQ(Poll(), "port: ball_cam_speed=150 changed in the settings file, applied\n");
  EXPECT_EQ(OptionBallCamSpeed(), 150);
  EXPECT_EQ(ReadFile(folder_.settings()), edited);
  EXPECT_FALSE(IsSettingsDirty());
  // Applied once: the next change of the stamp finds nothing new.
  WriteOutside(folder_.settings(), edited);
  EXPECT_EQ(Poll(), "");
}

TEST_F(SettingsReloadTest, TouchesUnknownKeysAndRemovedLinesChangeNothing) {
  WriteOutside(folder_.settings(), canonical_);
  EXPECT_EQ(Poll(), "");
  WriteOutside(folder_.settings(), canonical_ + "launcher_key=3\n");
  EXPECT_EQ(Poll(), "");
  WriteOutside(folder_.settings(), "ball_cam_speed=150\n");  // every other line removed
  EXPECT_EQ(Poll(), "port: ball_cam_speed=150 changed in the settings file, applied\n");
  EXPECT_EQ(OptionAniso(), 8);
}

TEST_F(SettingsReloadTest, CrlfFileChangesOnlyWhatReallyChanged) {
  std::string crlf;
  for (char c : WithLine(canonical_, "ball_cam_speed", " 150 ")) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  WriteOutside(folder_.settings(), crlf);
  EXPECT_EQ(Poll(), "port: ball_cam_speed=150 changed in the settings file, applied\n");
  EXPECT_FALSE(OptionSkipCinematics());
  EXPECT_FALSE(OptionFullscreen());
  EXPECT_EQ(OptionAniso(), 8);
  EXPECT_EQ(OptionBallCamSpeed(), 150);
}

TEST_F(SettingsReloadTest, FullscreenReloadAppliesEveryChangeBeforeCommitting) {
  ruvive::testing::LogCapture capture;
  std::string edited = WithLine(canonical_, "aniso", "4");
  edited = WithLine(edited, "fullscreen", "1");
  edited = WithLine(edited, "vsync", "1");  // sorts after "fullscreen"
  edited = WithLine(edited, "ui_scale", "150");
  WriteOutside(folder_.settings(), edited);
  const std::string log = Poll();
  EXPECT_EQ(Count(log, "changed in the settings file, applied"), 4) << log;
  EXPECT_EQ(capture.count("Failed to set window fullscreen"), 1) << "one request reached the window layer";
  EXPECT_TRUE(OptionVsync());
  EXPECT_EQ(OptionUiScale(), 150);
  // The value in effect is the file's: nothing to write back over the outside edit.
  EXPECT_EQ(Count(log, "port: saved settings to"), 0) << log;
  EXPECT_EQ(ReadFile(folder_.settings()), edited);
  EXPECT_FALSE(IsSettingsDirty());
  EXPECT_EQ(Poll(), "");
}

TEST_F(SettingsReloadTest, FullscreenReloadCommitsTheValueInEffectWithOneSave) {
  ScopedEnv env("ZK2_FULLSCREEN", "0");
  std::string edited = WithLine(canonical_, "fullscreen", "1");
  edited = WithLine(edited, "vsync", "1");
  edited = WithLine(edited, "aniso", "4");
  WriteOutside(folder_.settings(), edited);
  const std::string log = Poll();
  EXPECT_FALSE(OptionFullscreen()) << "the window keeps the value in effect";
  EXPECT_EQ(Count(log, "port: saved settings to"), 1) << log;
  EXPECT_EQ(Count(log, "port: setting "), 1) << log;
  EXPECT_NE(log.find("port: setting fullscreen: 1 -> 0\n"), std::string::npos) << log;
  const std::string saved = ReadFile(folder_.settings());
  EXPECT_EQ(saved, SerializeSettings());
  for (const char* line : {"\naniso=4\n", "\nfullscreen=0\n", "\nvsync=1\n"}) {
    EXPECT_NE(saved.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(Poll(), "");
}

TEST_F(SettingsReloadTest, GraphicsBackendWaitsForTheNextStart) {
  WriteOutside(folder_.settings(), WithLine(canonical_, "graphics_backend", "vulkan"));
  EXPECT_EQ(Poll(), "port: graphics_backend=vulkan changed in the settings file, applied\n");
  EXPECT_EQ(GraphicsBackendSetting(), 2);
  EXPECT_EQ(gPortSettings.run_graphics_backend, 0);
  WriteOutside(folder_.settings(), WithLine(canonical_, "graphics_backend", "glide"));
  EXPECT_EQ(Poll(), "");
}

TEST_F(SettingsReloadTest, LauncherCannonTexturesKeyRequestsATextureReload) {
  TakeTextureSetReloadRequest();
  WriteOutside(folder_.settings(), canonical_ + "cannon_textures_applied=1700000000000\n");
  EXPECT_EQ(Poll(), "port: cannon_textures_applied=1700000000000 changed in the settings file, applied\n");
  EXPECT_TRUE(TakeTextureSetReloadRequest());
}

std::uint64_t gTicks = 0;

TEST_F(SettingsReloadTest, PollsAtMostEvery250Milliseconds) {
  SetSettingsTickSourceForTest([] { return gTicks; });
  gTicks = 10000;
  PollSettingsFile(false);
  WriteOutside(folder_.settings(), WithLine(canonical_, "aniso", "2"));
  gTicks += 249;
  PollSettingsFile(false);
  EXPECT_EQ(OptionAniso(), 8);
  gTicks += 1;
  PollSettingsFile(false);
  EXPECT_EQ(OptionAniso(), 2);
}

TEST_F(SettingsReloadTest, SuppressedSavesStopThePolls) {
  SuppressSettingsSaves();
  WriteOutside(folder_.settings(), WithLine(canonical_, "aniso", "2"));
  EXPECT_EQ(Poll(), "");
  EXPECT_EQ(OptionAniso(), 8);
}

// A save made after an outside edit that no poll has seen yet keeps the edit.
TEST_F(SettingsReloadTest, SaveReadsAnOutsideEditBeforeWriting) {
  WriteOutside(folder_.settings(), WithLine(canonical_, "ball_cam_speed", "150"));
  CaptureStderr();
  SetOptionSkipCinematics(true);
  const std::string log = GetCapturedStderr();
  EXPECT_NE(log.find("port: ball_cam_speed=150 changed in the settings file, applied\n"), std::string::npos) << log;
  const std::string saved = ReadFile(folder_.settings());
  EXPECT_NE(saved.find("\nball_cam_speed=150\n"), std::string::npos);
  EXPECT_NE(saved.find("\nskip_cinematics=1\n"), std::string::npos);
  EXPECT_EQ(OptionBallCamSpeed(), 150);
  EXPECT_EQ(Poll(), "");
}

// A change that is only marked (saved by a later per-frame save) survives a poll in between.
TEST_F(SettingsReloadTest, PendingChangeSurvivesAReload) {
  gPortSettings.no_helmet = true;
  MarkSettingsDirty();
  WriteOutside(folder_.settings(), WithLine(canonical_, "ball_cam_speed", "150"));
  Poll();
  SaveSettingsIfChanged();
  const std::string saved = ReadFile(folder_.settings());
  EXPECT_NE(saved.find("\nno_helmet=1\n"), std::string::npos);
  EXPECT_NE(saved.find("\nball_cam_speed=150\n"), std::string::npos);
}

TEST(SettingsReloadFirstFile, AFileCreatedAfterStartUpIsRead) {
  ResetSettingsStoreForTest();
  TempUserFolder folder;
  SetSettingsUserFolder(folder.path().string());
  LoadSettingsFile();
  WriteFile(folder.settings(), "aniso=2\nskip_cinematics=0\n");
  PollSettingsFile(true);
  EXPECT_EQ(OptionAniso(), 2);
  EXPECT_FALSE(fs::exists(folder.path() / "settings.cfg.tmp"));
  ResetSettingsStoreForTest();
}

}  // namespace
}  // namespace zk2test
