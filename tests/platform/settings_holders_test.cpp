// The values other subsystems hold for the settings rows: their text rules, clamps and folders.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/foundation/streams.hpp"
#include "platform/console/console_interim.hpp"
#include "platform/input/controls_store.hpp"
#include "platform/input/input_interim.hpp"
#include "platform/overlay/overlay_interim.hpp"
#include "platform/save_transfer/card_files.hpp"
#include "platform/save_transfer/emulator_folders.hpp"
#include "platform/textures/texture_settings_interim.hpp"
#include "platform/vr/vr_settings_interim.hpp"
#include "settings_test_support.hpp"

namespace zk2test {
namespace {

using HoldersTest = SettingsTest;

struct VrCase {
  const char* key;
  const char* value;
  const char* written;
};

TEST_F(HoldersTest, VrKeysFollowTheirOwnTextRules) {
  const VrCase cases[] = {
      {"vr_render_scale", "abc", "0.25"},        {"vr_render_scale", "nan", "0.25"},
      {"vr_render_scale", "1.5", "1.5"},         {"vr_render_scale", "inf", "1.5"},
      {"vr_snap_turn_degrees", "abc", "45"},     {"vr_snap_turn_degrees", "5", "15"},
      {"vr_snap_turn_degrees", "100", "90"},     {"vr_enabled", "TRUE", "0"},
      {"vr_enabled", "yes", "1"},                {"vr_foveation", "HIGH", "high"},
      {"vr_foveation", "4", "high"},             {"vr_foveation", "1", "low"},
      {"vr_performance_level", "Sustained_High", "sustained_high"},
      {"vr_performance_level", "max", "sustained_high"},
      {"vr_mirror_view", "Right", "right"},      {"vr_frame_interpolation_fps", "-5", "0"},
      {"vr_vr_state_slot", "12abc", "10"},
  };
  for (const VrCase& c : cases) {
    ASSERT_TRUE(ApplySettingValue(c.key, c.value)) << c.key;
    EXPECT_EQ(Value(c.key), c.written) << c.key << "=" << c.value;
  }
  EXPECT_FALSE(PortVr::SetSettingFromText("VR_ENABLED", "0"));
  EXPECT_FALSE(PortVr::SetSettingFromText("vr_", "0"));
  EXPECT_FALSE(PortVr::SetSettingFromText("vr", "0"));
}

TEST_F(HoldersTest, VrVariablesOverrideTheRecordWhenSetAndNotEmpty) {
  ScopedEnv env("ZK2_VR", "0");
  env.Set("ZK2_VR_MIRROR", "");
  env.Set("ZK2_FOVEATION", "medium");
  env.Set("ZK2_VR_LOG", "on");
  ApplyVrEnvironmentOverrides();
  const PortVr::VrSettings s = PortVr::GetSettings();
  EXPECT_EQ(s.vr_enabled, 0);
  EXPECT_EQ(s.vr_mirror_view, 2);
  EXPECT_EQ(s.vr_foveation, 2);
  EXPECT_EQ(s.vr_diagnostics_logging, 1);
  SetVrSettingsFolder("/u");
  EXPECT_EQ(VrSettingsFolder(), "/u");
}

TEST_F(HoldersTest, EmulatorFolderIsCutBackToTheUserFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"/e/OB", "/e"},           {"/e/OB/USA", "/e"},   {"/e/OB/JAP/Card A", "/e"},
      {"/e/OB/EUR/", "/e"},      {"/e/USA", "/e/USA"},  {"/e/OB/XYZ", "/e/OB/XYZ"},
      {"C:\\emu\\OB\\EUR", "C:\\emu"}, {"/e/OB/XYZ/Card A", "/e"}, {"", ""},
  };
  for (const auto& [in, out] : cases) {
    SetEmulatorFolder(in);
    EXPECT_EQ(EmulatorFolder(), out) << in;
  }
}

TEST_F(HoldersTest, SuitColours) {
  ParseSuitColourSetting(0, "#00ff7F,#12");
  EXPECT_EQ(SuitColourToText(0), "00FF7F,-");
  ParseSuitColourSetting(1, "abcdef,123456");  // one part only
  EXPECT_EQ(SuitColourToText(1), "ABCDEF");
  ParseSuitColourSetting(2, "");
  EXPECT_EQ(SuitColourToText(2), "");
  ParseSuitColourSetting(3, "ffffff");
  EXPECT_EQ(SuitColourToText(3), "");
}

TEST_F(HoldersTest, AimSettersAndPlayerOverrides) {
  SetMouseSensitivity(-1.0f);
  SetMouseSensitivity(NAN);
  EXPECT_EQ(MouseSensitivity(), 0.0035f);
  SetMouseDpi(10);
  EXPECT_EQ(MouseDpi(), 100);
  SetFlickStickOuterDeadzone(80.0f);
  EXPECT_EQ(FlickStickOuterDeadzone(), 50.0f);
  SetPlayerStickAimRate(2, 1500.0f);
  EXPECT_EQ(StickAimRate(2), 1500.0f);
  EXPECT_EQ(StickAimRate(1), 900.0f);
  SetPlayerStickAimRate(0, 1100.0f);  // player one sets the global rate
  EXPECT_EQ(StickAimRate(1), 1100.0f);
  SetPlayerTwinStick(4, true);
  EXPECT_FALSE(HasPlayerAimOverride(3, 0));
  EXPECT_FALSE(HasPlayerAimOverride(0, 1));
  const int resets = DefaultAimModeRestores();
  SetTwinStick(true);
  SetMouseAim(false);
  EXPECT_EQ(DefaultAimModeRestores(), resets) << "twin stick is still on";
  SetTwinStick(false);
  EXPECT_EQ(DefaultAimModeRestores(), resets + 1);
}

TEST_F(HoldersTest, FolderUsersAndConsoleValues) {
  SetControlsFolder("/u");
  EXPECT_EQ(ControlsFilePath(0), "/u/controls.toml");
  EXPECT_EQ(ControlsFilePath(3), "/u/controls_p4.toml");
  SetControlsFolder("");
  EXPECT_EQ(ControlsFilePath(1), "");
  SetTouchConfigFolder("/u");
  EXPECT_EQ(TouchConfigFilePath(), "/u/touch.cfg");
  SetTouchConfigFolder("");
  EXPECT_EQ(TouchConfigFilePath(), "/u/touch.cfg");
  SetSaveTransferUserFolder("/u");
  EXPECT_EQ(SaveTransferUserFolder(), "/u");
  SetPhotoSupersample(3);
  EXPECT_EQ(PhotoSupersample(), 2);
  SetThirdPersonShoulder(-9.0f);
  EXPECT_EQ(ThirdPersonOffsets().shoulder, -2.0f);
  SetThirdPersonViewActive(true);
  SetThirdPersonSetting(false);
  EXPECT_FALSE(ThirdPersonViewActive());
}

TEST(BitStreams, PackMostSignificantBitFirstInBigEndianWords) {
  std::uint8_t buffer[8] = {};
  {
    CMemoryStreamOut out(buffer, sizeof buffer);
    CBitStreamOut bits(out);
    bits.WriteBits(0x4F50544E, 32);
    bits.WriteBits(1, 1);
    bits.WriteBits(5, 3);
    bits.FlushAll();
  }
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "OPTN");
  EXPECT_EQ(buffer[4], 0xD0);
  CMemoryInStream in(buffer, sizeof buffer);
  CBitStreamIn bits(in);
  EXPECT_EQ(bits.ReadBits(32), 0x4F50544Eu);
  EXPECT_EQ(bits.ReadBits(1), 1u);
  EXPECT_EQ(bits.ReadBits(3), 5u);
}

}  // namespace
}  // namespace zk2test
