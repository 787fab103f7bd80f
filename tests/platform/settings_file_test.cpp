// The settings file's grammar and canonical form, and the rows' parse rules.
#include <gtest/gtest.h>

#include <set>

#include "platform/input/input_interim.hpp"
#include "platform/settings_record.hpp"
#include "platform/vr/vr_settings_interim.hpp"
#include "settings_test_support.hpp"

namespace zk2test {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using SettingsFileTest = SettingsTest;

// Values that touch the omit rule both ways, held rows of several subsystems, per-player rows,
// normalised input and the VR section.
constexpr const char* kGoldenInput =
    "skip_cinematics=1\n"
    "damage_taken=2.5\n"
    "mouse_sensitivity=0.00125\n"
    "pad_preset=modern\n"
    "emulator_folder=/home/player/emu/OB/USA\n"
    "suit_colour_dark=#a0b0c0\n"
    "p3.gyro_sensitivity=1.25\n"
    "p2.pad_preset=southpaw\n"
    "p4.twin_stick=1\n"
    "driver_workarounds=no_bc,keep_depth\n"
    "gun_offset=0.1,-2,0.3\n"
    "fov=72.5\n"
    "aspect=16x9\n"
    "disc_path=/games/disc.iso\n"
    "vr_world_scale=2.25\n"
    "vr_mirror_view=BOTH\n";

fs::path GoldenPath() {
  const char* source = std::getenv("ZK2_SOURCE_DIR");
  return fs::path(source ? source : ".") / "tests/platform/data/settings_canonical.cfg";
}

TEST_F(SettingsFileTest, WritesTheReviewedCanonicalFile) {
  ParseSettingsLines(kGoldenInput);
  const std::string golden = ReadFile(GoldenPath());
  ASSERT_FALSE(golden.empty()) << "missing " << GoldenPath();
  EXPECT_EQ(SerializeSettings(), golden);
}

TEST_F(SettingsFileTest, CanonicalFileReadsBackUnchanged) {
  const std::string golden = ReadFile(GoldenPath());
  ASSERT_FALSE(golden.empty());
  ParseSettingsLines(golden);
  EXPECT_EQ(SerializeSettings(), golden);
}

TEST_F(SettingsFileTest, CanonicalLayout) {
  const std::string text = SerializeSettings();
  // Three header lines, then the first row.
  EXPECT_EQ(text.find("# Zorvani Kavel 2 native port settings: <user>/settings.cfg. Written by the F1 overlay.\n"
                      "# Most keys read an ZK2_<KEY> environment variable, which overrides this file for one run;\n"
                      "# the file-only keys (mouse_dpi, texture_pack, ...) read none (docs/SETTINGS.md names "
                      "them).\noriginal_experience=0\n"),
            0u);
  // The VR section comes last, and the file ends with its last line.
  const std::size_t vr = text.find("# VR (Skyharrow)\n");
  ASSERT_NE(vr, std::string::npos);
  EXPECT_LT(text.find("low_power_gpu=0\n"), vr);
  EXPECT_TRUE(text.ends_with("vr_cannon_texture_slot=0\n"));
  EXPECT_FALSE(text.ends_with("\n\n"));
  // Omitted rows with nothing to write leave no line; unflagged rows are written even empty.
  EXPECT_EQ(text.find("disc_path"), std::string::npos);
  EXPECT_EQ(text.find("p2."), std::string::npos);
  EXPECT_NE(text.find("\ngpu_driver=\n"), std::string::npos);
  const auto map = ParseSettingsToMap(text);
  EXPECT_EQ(map.size(), 165u - 7u + PortVr::kVrSettingKeyCount);  // seven general rows omitted by default
}

TEST_F(SettingsFileTest, TableHas215UniqueKeysInFileOrder) {
  std::set<std::string> keys;
  for (const SettingEntry& row : kSettingsTable) {
    ASSERT_NE(row.key, nullptr);
    ASSERT_NE(row.parse, nullptr);
    ASSERT_NE(row.write, nullptr);
    EXPECT_TRUE(keys.insert(row.key).second) << row.key;
  }
  EXPECT_EQ(keys.size(), 215u);
  EXPECT_STREQ(kSettingsTable[0].key, "original_experience");
  EXPECT_STREQ(kSettingsTable[164].key, "driver_workarounds");
  EXPECT_STREQ(kSettingsTable[165].key, "p2.twin_stick");
  EXPECT_STREQ(kSettingsTable[212].key, "p4.gyro_sensitivity_y");
  EXPECT_STREQ(kSettingsTable[214].key, "game_options");
}

TEST_F(SettingsFileTest, OmitFlagIsSetOnExactlyTheOptionalRows) {
  const std::set<std::string> expected = {"emulator_folder", "pad_preset",        "mods_disabled",
                                          "suit_colour_zaziz", "suit_colour_dark", "suit_colour_light",
                                          "driver_workarounds", "disc_path",       "game_options"};
  for (const SettingEntry& row : kSettingsTable) {
    const std::string key = row.key;
    const bool perPlayer = key.starts_with("p2.") || key.starts_with("p3.") || key.starts_with("p4.");
    EXPECT_EQ(row.omitIfEmpty != 0, perPlayer || expected.contains(key)) << key;
  }
}

// The reader's rules, one line or file at a time.
TEST_F(SettingsFileTest, ReadsCommentsBlankAndMalformedLines) {
  ParseSettingsLines(
      "  # ball_cam_speed=300\n"  // a comment after white space
      "\t\n"                       // blank
      "ball_cam_speed 300\n"       // no "="
      "=300\n"                     // empty key
      "x # =1\n"                   // key "x #": unknown
      "vr_not_a_key=1\n"           // a vr_ key the VR table does not know
      "VR_ENABLED=0\n"             // keys are case-sensitive
      "Ball_Cam_Speed=300\n");
  EXPECT_EQ(Value("ball_cam_speed"), "100");
  EXPECT_EQ(Value("vr_enabled"), "1");
  EXPECT_EQ(SerializeSettings().find("vr_not_a_key"), std::string::npos);
}

// A line over the limit is skipped with one log line; the lines around it still apply.
TEST_F(SettingsFileTest, LinesOverTheLimitAreSkippedAlone) {
  const std::string key = "gpu_driver=";
  struct Case {
    const char* name;
    std::size_t lineBytes;
    bool taken;
  };
  for (const Case& c : {Case{"at the limit", kSettingsLineLimit, true}, Case{"one byte over", kSettingsLineLimit + 1, false},
                        Case{"50 MB", std::size_t{50} << 20, false}}) {
    SCOPED_TRACE(c.name);
    ParseSettingsLines("gpu_driver=\nball_cam_speed=100\nfov=60\n");
    const std::string value(c.lineBytes - key.size(), 'd');
    CaptureStderr();
    ParseSettingsLines("ball_cam_speed=150\n" + key + value + "\nfov=45\n");
    const std::string log = GetCapturedStderr();
    EXPECT_EQ(Value("ball_cam_speed"), "150");
    EXPECT_EQ(Value("fov"), "45");
    if (c.taken) {
      EXPECT_EQ(Value("gpu_driver"), value);
      EXPECT_EQ(log, "");
    } else {
      EXPECT_EQ(Value("gpu_driver"), "");
      EXPECT_EQ(log, "port: settings line 2 is " + std::to_string(c.lineBytes) + " bytes long, over the limit of " +
                         std::to_string(kSettingsLineLimit) + "; skipped\n");
    }
  }
}

TEST_F(SettingsFileTest, TrimsKeysAndValuesOfCrlfFiles) {
  ParseSettingsLines(" ball_cam_speed = 150 \r\nskip_cinematics=0\r\nmenu_exit=0\r\nfov=45\r\n");
  EXPECT_EQ(Value("ball_cam_speed"), "150");
  EXPECT_EQ(Value("skip_cinematics"), "0");
  EXPECT_EQ(Value("menu_exit"), "0");
  EXPECT_EQ(Value("fov"), "45");
}

TEST_F(SettingsFileTest, DuplicatesApplyInOrderAndUnknownKeysAreDropped) {
  ParseSettingsLines("ball_cam_speed=120\nfrom_the_launcher=yes\nball_cam_speed=130\n");
  EXPECT_EQ(Value("ball_cam_speed"), "130");
  EXPECT_EQ(SerializeSettings().find("from_the_launcher"), std::string::npos);
}

TEST_F(SettingsFileTest, ApplySettingValueAnswersWhetherAnyoneTookTheKey) {
  EXPECT_TRUE(ApplySettingValue("ball_cam_speed", "abc"));  // known key, rejected value
  EXPECT_TRUE(ApplySettingValue("vr_room_scale", "0"));
  EXPECT_FALSE(ApplySettingValue("vr_", "1"));
  EXPECT_FALSE(ApplySettingValue("ball_cam_speed ", "1"));
  EXPECT_FALSE(ApplySettingValue("", "1"));
}

TEST_F(SettingsFileTest, ComparisonMapIsUntrimmed) {
  const auto map = ParseSettingsToMap("# a=b\n k = v \r\nnoequals\n\nk2=1=2\nk2=3\n");
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at(" k "), " v \r");
  EXPECT_EQ(map.at("k2"), "3");
}

struct RowCase {
  const char* line;
  const char* key;
  const char* expected;  // the written value afterwards
};

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.line; }

class RowRuleTest : public SettingsFileTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(RowRuleTest, StoresWhatTheRowAccepts) {
  ParseSettingsLines(GetParam().line);
  EXPECT_EQ(Value(GetParam().key), GetParam().expected) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RowRuleTest,
    ::testing::Values(
        RowCase{"ball_cam_speed=24", "ball_cam_speed", "100"}, RowCase{"ball_cam_speed=401", "ball_cam_speed", "100"},
        RowCase{"ball_cam_speed=25", "ball_cam_speed", "25"}, RowCase{"ball_cam_speed=400", "ball_cam_speed", "400"},
        RowCase{"ball_cam_speed=abc", "ball_cam_speed", "100"}, RowCase{"ball_cam_speed=50x", "ball_cam_speed", "100"},
        RowCase{"ball_cam_speed=99999999999", "ball_cam_speed", "100"},
        RowCase{"skip_cinematics=abc", "skip_cinematics", "1"}, RowCase{"skip_cinematics=", "skip_cinematics", "0"},
        RowCase{"skip_cinematics=OFF", "skip_cinematics", "0"}, RowCase{"skip_cinematics=n", "skip_cinematics", "1"},
        RowCase{"seamless_pickups=repeats", "seamless_pickups", "2"},
        RowCase{"seamless_pickups=yes", "seamless_pickups", "1"},
        RowCase{"seamless_pickups=7", "seamless_pickups", "1"}, RowCase{"msaa=2", "msaa", "1"},
        RowCase{"msaa=4", "msaa", "4"}, RowCase{"hud_scale=0", "hud_scale", "100"},
        RowCase{"hud_scale=49", "hud_scale", "100"}, RowCase{"hud_scale=60", "hud_scale", "60"},
        RowCase{"fov=0", "fov", "0"}, RowCase{"fov=29.9", "fov", "0"}, RowCase{"fov=120", "fov", "120"},
        RowCase{"fov=inf", "fov", "0"}, RowCase{"fov=0x40", "fov", "0"}, RowCase{"fps_cap=10", "fps_cap", "30"},
        RowCase{"fps_cap=1000", "fps_cap", "500"}, RowCase{"fps_cap=-5", "fps_cap", "0"},
        RowCase{"fps_cap=90fps", "fps_cap", "90"}, RowCase{"photo_supersample=3", "photo_supersample", "2"},
        RowCase{"photo_supersample=9", "photo_supersample", "4"}, RowCase{"ui_theme=neon", "ui_theme", "auto"},
        RowCase{"ui_theme=halden", "ui_theme", "halden"}, RowCase{"aspect=4x3", "aspect", "4:3"},
        RowCase{"aspect=wide", "aspect", "window"}, RowCase{"hud_spread_max=0", "hud_spread_max", "full"},
        RowCase{"hud_spread_max=21x9", "hud_spread_max", "21:9"},
        RowCase{"upscale_sharpen=sometimes", "upscale_sharpen", "dynamic"},
        RowCase{"graphics_backend=metal", "graphics_backend", "auto"},
        RowCase{"graphics_backend=vulkan", "graphics_backend", "vulkan"},
        RowCase{"storage_clamp=7", "storage_clamp", "1"}, RowCase{"storage_clamp=-3", "storage_clamp", "-1"},
        RowCase{"gun_offset=2,0,0", "gun_offset", "1,0,0"}, RowCase{"gun_offset=1,2", "gun_offset", "0,0,0"},
        RowCase{"gun_offset=0.5,0.5,0.5x", "gun_offset", "0,0,0"},
        RowCase{"gun_offset=0.5 ,0.5,0.5", "gun_offset", "0,0,0"},
        RowCase{"gun_offset= 0.5, 0.5, -3", "gun_offset", "0.5,0.5,-1"},
        RowCase{"crosshair_color=-1,0.5,nan", "crosshair_color", "1,1,1"},
        RowCase{"crosshair_color=-1,0.5,2", "crosshair_color", "0,0.5,1"},
        RowCase{"driver_workarounds=keep_depth, no_bc", "driver_workarounds", "keep_depth"},
        RowCase{"driver_workarounds=validation,keep_depth", "driver_workarounds", "keep_depth,validation"},
        RowCase{"dynamic_res_min=9", "dynamic_res_min", "4"}, RowCase{"dynamic_res_min=abc", "dynamic_res_min", "0.25"},
        RowCase{"third_person_distance=12m", "third_person_distance", "10"},
        RowCase{"third_person_shoulder=nan", "third_person_shoulder", "0.9"},
        RowCase{"mouse_sensitivity=0.2", "mouse_sensitivity", "0.0035"},
        RowCase{"mouse_dpi=99", "mouse_dpi", "800"}, RowCase{"livesplit_address=", "livesplit_address", "127.0.0.1:16834"},
        RowCase{"pad_preset=modern", "pad_preset", "modern"}, RowCase{"pad_preset=Modern", "pad_preset", "(absent)"},
        RowCase{"p2.gyro_mode=7", "p2.gyro_mode", "(absent)"}, RowCase{"p2.gyro_mode=3", "p2.gyro_mode", "3"},
        RowCase{"p3.stick_aim_rate=49", "p3.stick_aim_rate", "(absent)"},
        RowCase{"p4.lockon_toggle=maybe", "p4.lockon_toggle", "1"},
        RowCase{"suit_colour_zaziz=#ff0000,zzz", "suit_colour_zaziz", "FF0000,-"},
        RowCase{"suit_colour_light=-,-", "suit_colour_light", "(absent)"},
        RowCase{"emulator_folder=/e/OB/EUR/Card A", "emulator_folder", "/e"},
        RowCase{"game_options=not hex", "game_options", "not hex"}));

TEST_F(SettingsFileTest, PerPlayerRowKeepsItsStateOnARejectedValueAndUnsetsOnEmpty) {
  ParseSettingsLines("p2.gyro_mode=3\n");
  ParseSettingsLines("p2.gyro_mode=7\n");
  EXPECT_EQ(Value("p2.gyro_mode"), "3");
  ParseSettingsLines("p2.gyro_mode=\n");
  EXPECT_EQ(Value("p2.gyro_mode"), "(absent)");

  ParseSettingsLines("p3.twin_stick=1\ntwin_stick=0\n");
  EXPECT_TRUE(IsTwinStickActive(2));
  ParseSettingsLines("p3.twin_stick=\n");
  EXPECT_FALSE(IsTwinStickActive(2));
  EXPECT_EQ(Value("p3.twin_stick"), "(absent)");
}

TEST_F(SettingsFileTest, GraphicsRowsSetTheSettingAndTheRunValue) {
  ParseSettingsLines("graphics_backend=vulkan\ngpu_driver=turnip\ndriver_workarounds=no_bc\n");
  EXPECT_EQ(gPortSettings.graphics_backend, 2);
  EXPECT_EQ(gPortSettings.run_graphics_backend, 2);
  EXPECT_EQ(gPortSettings.run_gpu_driver, "turnip");
  EXPECT_EQ(gPortSettings.run_driver_workarounds, 16u);
}

TEST(SettingsParse, Routines) {
  std::int32_t i = 7;
  EXPECT_TRUE(ParseSettingInt(" -12", i));
  EXPECT_EQ(i, -12);
  EXPECT_FALSE(ParseSettingInt("", i));
  EXPECT_FALSE(ParseSettingInt("12 ", i));
  EXPECT_FALSE(ParseSettingInt("2147483648", i));
  float f = 0;
  EXPECT_TRUE(ParseSettingFloat("1e-3", f));
  EXPECT_FLOAT_EQ(f, 0.001f);
  EXPECT_FALSE(ParseSettingFloat("nan", f));
  EXPECT_FALSE(ParseSettingFloat("1e40", f));
  EXPECT_FALSE(ParseSettingFloat("1.5f", f));
  std::string out;
  WriteSettingFloat(out, 1000000.0f);
  out += ' ';
  WriteSettingFloat(out, 0.00001f);
  out += ' ';
  WriteSettingFloat(out, 72.5f);
  out += ' ';
  WriteSettingFloat(out, 123456.7f);
  EXPECT_EQ(out, "1e+06 1e-05 72.5 123457");
}

TEST(SettingsParse, EnvVarNames) {
  EXPECT_EQ(SettingEnvVarName("skip_cinematics"), "ZK2_SKIP_CINEMATICS");
  EXPECT_EQ(SettingEnvVarName("p2.twin_stick"), "ZK2_P2.TWIN_STICK");
  EXPECT_EQ(SettingEnvVarName("lockon_toggle"), "ZK2_LOCK_ON_TOGGLE");
}

}  // namespace
}  // namespace zk2test
