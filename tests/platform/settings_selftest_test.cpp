// The settings self-test: its report, and a run inside a live game that must leave no trace.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "platform/input/input_interim.hpp"
#include "platform/online/livesplit_client.hpp"
#include "platform/online/rich_presence.hpp"
#include "platform/options.hpp"
#include "platform/overlay/overlay_interim.hpp"
#include "platform/settings_record.hpp"
#include "platform/vr/vr_settings_interim.hpp"
#include "settings_test_support.hpp"
#include "tests/fixtures/program_path.hpp"

namespace zk2test {
namespace {

using SettingsSelfTest = SettingsTest;

constexpr const char* kCleanReport = "settings self-test: 215 keys sampled, 352 lines round-tripped, 0 failure(s)\n";

TEST_F(SettingsSelfTest, EveryRowRoundTrips) {
  std::string report;
  EXPECT_FALSE(RunSettingsSelfTest(report));
  EXPECT_EQ(report, kCleanReport);
}

// Rows handed in: one whose sample the row rejects, one the table does not know. Each sample is
// a finding; the rest of the checks still run on the real table.
TEST_F(SettingsSelfTest, RowsThatDoNotRoundTripAreReported) {
  SettingEntry rejected = *FindSettingEntry("ball_cam_speed");
  rejected.selfTestValueA = "1.50";
  rejected.selfTestValueB = "150";
  SettingEntry unknown = rejected;
  unknown.key = "not_in_the_table";
  unknown.selfTestValueA = "1";
  unknown.selfTestValueB = nullptr;
  const SettingEntry rows[] = {rejected, unknown};
  std::string report;
  EXPECT_TRUE(RunSettingsSelfTest(report, rows));
  EXPECT_EQ(report.rfind(
                "settings self-test: ball_cam_speed=1.50 reads back as ball_cam_speed=100\n"
                "settings self-test: not_in_the_table=1 reads back as not_in_the_table=\n"
                "settings self-test: 2 keys sampled, ",
                0),
            0u)
      << report;
  EXPECT_TRUE(report.ends_with(" lines round-tripped, 2 failure(s)\n")) << report;
  EXPECT_EQ(Value("ball_cam_speed"), "100");  // put back
}

TEST_F(SettingsSelfTest, PassesWithTheVariablesThatAimSettingsFoldIn) {
  ScopedEnv env("ZK2_MOUSE_AIM", "1");
  env.Set("ZK2_STICK_AIM_RATE", "3000");
  std::string report;
  EXPECT_FALSE(RunSettingsSelfTest(report)) << report;
}

// A game that runs has values everywhere, unset optional rows, live services and live state.
TEST_F(SettingsSelfTest, InsideARunningGameItRestoresEverythingAndStartsNothing) {
  TempUserFolder folder;
  LoadFrom(folder);
  ParseSettingsLines(
      "aniso=4\np3.gyro_mode=3\np4.twin_stick=1\nsuit_colour_zaziz=00FF00,-\ndisc_path=/games/disc.iso\n"
      "third_person=1\ntessary_radial_selectors=1\nmouse_aim=0\ntwin_stick=0\n");
  PortVr::SetSettingFromText("vr_world_scale", "2.3456789");
  SetMouseSensitivity(0.5f);            // outside the row's range: only the setter takes it
  SetThirdPersonDistance(3.14159274f);  // more digits than the file keeps
  gPortSettings.run_graphics_backend = 4;
  SetLiveSplitEnabled(true);
  SetThirdPersonViewActive(true);
  RadialSelectorState().choice = 3;
  const std::string textBefore = SerializeSettings();
  const PortSettings settingsBefore = gPortSettings;
  const PortVr::VrSettings vrBefore = PortVr::GetSettings();
  const std::uint32_t timerBefore = LiveSplitClient::Instance().Generation();
  const int vrAppliesBefore = PortVr::ApplyCountForTest();
  const int aimResetsBefore = DefaultAimModeRestores();
  ASSERT_FALSE(IsSettingsDirty());
  ASSERT_FALSE(fs::exists(folder.settings()));

  std::string report;
  EXPECT_FALSE(RunSettingsSelfTest(report)) << report;
  EXPECT_EQ(report, kCleanReport);

  EXPECT_EQ(SerializeSettings(), textBefore);
  EXPECT_EQ(Value("p2.gyro_mode"), "(absent)");
  EXPECT_EQ(Value("pad_preset"), "(absent)");
  EXPECT_EQ(Value("emulator_folder"), "(absent)");
  EXPECT_EQ(MouseSensitivity(), 0.5f);
  EXPECT_EQ(ThirdPersonOffsets().distance, 3.14159274f);
  EXPECT_EQ(PortVr::GetSettings().vr_world_scale, vrBefore.vr_world_scale);
  EXPECT_EQ(gPortSettings.run_graphics_backend, 4);
  EXPECT_EQ(std::memcmp(gPortSettings.port_options, settingsBefore.port_options, sizeof settingsBefore.port_options), 0);

  // No service started, restarted or stopped; no live state touched; nothing saved.
  EXPECT_EQ(LiveSplitClient::Instance().Generation(), timerBefore);
  EXPECT_EQ(PortVr::ApplyCountForTest(), vrAppliesBefore);
  EXPECT_EQ(DefaultAimModeRestores(), aimResetsBefore);
  EXPECT_TRUE(ThirdPersonViewActive());
  EXPECT_EQ(RadialSelectorState().choice, 3);
  EXPECT_FALSE(IsSettingsDirty());
  EXPECT_FALSE(fs::exists(folder.settings()));
}

TEST_F(SettingsSelfTest, NeverTouchesTheFileBeforeTheLoad) {
  TempUserFolder folder;
  WriteFile(folder.settings(), "aniso=2\n");
  SetSettingsUserFolder(folder.path().string());  // known, not loaded yet
  std::string report;
  EXPECT_FALSE(RunSettingsSelfTest(report));
  EXPECT_EQ(gPortSettings.aniso, 16) << "the self-test must not have read the file";
  EXPECT_FALSE(IsDiscordPresenceEnabled());
  EXPECT_FALSE(UpdateCheckerStarted());
  EXPECT_EQ(ReadFile(folder.settings()), "aniso=2\n");
  LoadSettingsFile();  // the real load still happens afterwards
  EXPECT_EQ(OptionAniso(), 2);
}

// The game program runs the self-test for its single argument "--settings-selftest".
TEST(SettingsSelfTestProgram, PrintsTheReportAndExitsZero) {
  const std::string program = fixtures::GameProgramPath();
  ASSERT_FALSE(program.empty()) << "the game program is not built";
  const std::string command = "'" + program + "' --settings-selftest 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  const int status = pclose(pipe);
  EXPECT_EQ(out, kCleanReport);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace zk2test
