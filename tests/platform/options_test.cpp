// Option accessors: the environment grammars, ZK2_<KEY> over every key that has a variable,
// original experience, setters, per-port options and the run-time cells.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/audio/audio_interface.hpp"
#include "musyx/musyx_hw.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"
#include "platform/input/input_interim.hpp"
#include "platform/options.hpp"
#include "platform/settings_record.hpp"
#include "platform/vr/vr_session_state_interim.hpp"
#include "platform/vr/vr_settings_interim.hpp"
#include "settings_test_support.hpp"

namespace zk2test {
namespace {

using OptionsTest = SettingsTest;

// ---- Grammars ------------------------------------------------------------------------------

struct FlagGrammarCase {
  const char* text;  // null: unset
  bool envFlag;      // EnvFlag with fallback true
  bool looseBool;    // ParseLooseBool (the settings file)
  bool aimFlag;      // the aim variables (ZK2_MOUSE_AIM ...), mouse aim stored off
  bool vrFlag;       // the VR keys' flag rule (vr_room_scale)
};

void PrintTo(const FlagGrammarCase& c, std::ostream* os) { *os << (c.text ? "'" + std::string(c.text) + "'" : "unset"); }

class FlagGrammarTest : public OptionsTest, public ::testing::WithParamInterface<FlagGrammarCase> {};

TEST_P(FlagGrammarTest, ReadsAsEachGrammarSays) {
  const FlagGrammarCase& c = GetParam();
  ScopedEnv env;
  env.Set("ZK2_TEST_FLAG", c.text);
  env.Set("ZK2_MOUSE_AIM", c.text);
  EXPECT_EQ(EnvFlag("ZK2_TEST_FLAG", true), c.envFlag);
  EXPECT_EQ(MouseAimSetting(), c.aimFlag);
  if (c.text) {
    EXPECT_EQ(ParseLooseBool(c.text), c.looseBool);
    ApplySettingValue("vr_room_scale", c.text);
    EXPECT_EQ(PortVr::GetSettings().vr_room_scale != 0, c.vrFlag);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Grammars, FlagGrammarTest,
    ::testing::Values(FlagGrammarCase{nullptr, true, false, false, false}, FlagGrammarCase{"", false, false, false, false},
                      FlagGrammarCase{"0", false, false, false, false}, FlagGrammarCase{"1", true, true, true, true},
                      FlagGrammarCase{"FALSE", false, false, true, false}, FlagGrammarCase{"No", false, false, true, false},
                      FlagGrammarCase{"OFF", false, false, true, false}, FlagGrammarCase{"f", true, true, true, false},
                      FlagGrammarCase{"n", true, true, true, false}, FlagGrammarCase{"of", true, true, true, false},
                      FlagGrammarCase{"00", true, true, true, false}, FlagGrammarCase{" 0", true, true, true, false},
                      FlagGrammarCase{"false ", true, true, true, false}, FlagGrammarCase{"yes", true, true, true, true},
                      FlagGrammarCase{"TRUE", true, true, true, false}, FlagGrammarCase{"on", true, true, true, true},
                      FlagGrammarCase{"2", true, true, true, false}));

TEST_F(OptionsTest, IntegerAndRealGrammars) {
  ScopedEnv env;
  const auto intOf = [&](const char* text) {
    env.Set("ZK2_TEST_INT", text);
    return EnvIntInRange("ZK2_TEST_INT", -7, 25, 100);
  };
  EXPECT_EQ(intOf(nullptr), -7);
  EXPECT_EQ(intOf(""), -7);
  EXPECT_EQ(intOf(" 60"), 60);
  EXPECT_EQ(intOf("+60"), 60);
  EXPECT_EQ(intOf("60 "), -7);
  EXPECT_EQ(intOf("50abc"), -7);
  EXPECT_EQ(intOf("10"), -7);  // below the range: the fallback, not a clamp
  EXPECT_EQ(intOf("99999999999"), -7);
  env.Set("ZK2_TEST_INT", "-40");
  EXPECT_EQ(EnvInt("ZK2_TEST_INT", 3), -40);

  const auto realOf = [&](const char* text) {
    env.Set("ZK2_TEST_REAL", text);
    return EnvFloatInRange("ZK2_TEST_REAL", 1.5f, 0.0f, 4.0f);
  };
  EXPECT_EQ(realOf("2.25"), 2.25f);
  EXPECT_EQ(realOf("4"), 4.0f);
  EXPECT_EQ(realOf("4.01"), 1.5f);
  EXPECT_EQ(realOf("nan"), 1.5f);
  EXPECT_EQ(realOf("inf"), 1.5f);
  EXPECT_EQ(realOf("2x"), 1.5f);
}

TEST_F(OptionsTest, TripleGrammar) {
  ScopedEnv env;
  float out[3] = {9, 9, 9};
  const auto triple = [&](const char* text, float low) {
    env.Set("ZK2_TEST_TRIPLE", text);
    return EnvFloatTriple("ZK2_TEST_TRIPLE", out, low);
  };
  EXPECT_TRUE(triple("1,0.5,0", 0.0f));
  EXPECT_EQ(out[1], 0.5f);
  EXPECT_FALSE(triple("1,0.5,0 ", 0.0f));
  EXPECT_FALSE(triple("1,0.5", 0.0f));
  EXPECT_FALSE(triple("1,nan,0", 0.0f));
  EXPECT_FALSE(triple(nullptr, 0.0f));
  EXPECT_TRUE(triple("2,-1,0.5", 0.0f));
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_EQ(out[2], 0.5f);
  EXPECT_TRUE(triple("2,-2,0.5", -1.0f));
  EXPECT_EQ(out[1], -1.0f);
}

TEST_F(OptionsTest, ShowSkipChoice) {
  ScopedEnv env("ZK2_BOOT_LOGOS", "show");
  EXPECT_EQ(OptionBootLogos(), 0);
  env.Set("ZK2_BOOT_LOGOS", "Skip");  // words are case-sensitive; not a number either
  EXPECT_EQ(OptionBootLogos(), 1);
  env.Set("ZK2_BOOT_LOGOS", "off");
  EXPECT_EQ(OptionBootLogos(), 2);
  env.Set("ZK2_BOOT_LOGOS", nullptr);
  ParseSettingsLines("original_experience=1\n");
  EXPECT_EQ(OptionBootLogos(), 0);
  EXPECT_EQ(OptionWorldName(), 0);
}

// ---- ZK2_<KEY> over every key that has one ------------------------------------------------

struct FlagOption {
  const char* key;
  bool (*read)();
};

const FlagOption kFlagOptions[] = {
    {"original_experience", OptionOriginalExperience},
    {"skip_cinematics", OptionSkipCinematics},
    {"unlock_hard_mode", OptionUnlockHardMode},
    {"unlock_galleries", OptionUnlockGalleries},
    {"unlock_beam_doors", OptionUnlockBeamDoors},
    {"stack_beams", OptionStackBeams},
    {"stack_beams_skip_dark", OptionStackBeamsSkipDark},
    {"fast_morph", OptionFastMorph},
    {"infinite_beam_ammo", OptionInfiniteBeamAmmo},
    {"dark_world_light_music", OptionDarkWorldLightMusic},
    {"walk_speed_enabled", OptionWalkSpeedEnabled},
    {"spring_ball", OptionSpringBall},
    {"spring_ball_flick", OptionSpringBallFlick},
    {"lockon_toggle", OptionLockonToggle},
    {"aim_lock_on", OptionAimLockOn},
    {"scan_shoot", OptionScanShoot},
    {"spider_toggle", OptionSpiderToggle},
    {"sticky_charge", OptionStickyCharge},
    {"rapid_charge", OptionRapidCharge},
    {"auto_aim", OptionAutoAim},
    {"lock_on_free_aim", OptionLockOnFreeAim},
    {"pointer_aim", OptionPointerAim},
    {"pointer_menus", OptionPointerMenus},
    {"menu_exit", OptionMenuExit},
    {"menu_standard_buttons", OptionMenuStandardButtons},
    {"minimap_tap", OptionMinimapTap},
    {"gyro_aim", OptionGyroAim},
    {"gyro_cursor_camera", OptionGyroCursorCamera},
    {"gyro_split", OptionGyroSplit},
    {"hand_on_cannon", OptionHandOnCannon},
    {"reset_aim_both", OptionResetAimBoth},
    {"tessary_radial_selectors", OptionTessaryRadialSelectors},
    {"ball_cam", OptionBallCam},
    {"map_pickup_kinds", OptionMapPickupKinds},
    {"reveal_map", OptionRevealMap},
    {"map_swap_fingers", OptionMapSwapFingers},
    {"map_invert_x", OptionMapInvertX},
    {"map_invert_y", OptionMapInvertY},
    {"igt_timer", OptionIgtTimer},
    {"quick_resume", OptionQuickResume},
    {"card_backup", OptionCardBackup},
    {"log_file", OptionLogFile},
    {"no_helmet", OptionNoHelmet},
    {"no_visor_fx", OptionNoVisorFx},
    {"cinema_bars", OptionCinemaBars},
    {"secondary_crosshairs", OptionSecondaryCrosshairs},
    {"ball_bars", OptionBallBars},
    {"dark_visor_full", OptionDarkVisorFull},
    {"aim_crosshair", OptionAimCrosshair},
    {"gun_follows_fov", OptionGunFollowsFov},
    {"vsync", OptionVsync},
    {"fullscreen", OptionFullscreen},
    {"frame_limit", OptionFrameLimit},
    {"smooth_frames", OptionSmoothFrames},
    {"pose_interpolation", OptionPoseInterpolation},
    {"particle_interpolation", OptionParticleInterpolation},
    {"look_interpolation", OptionLookInterpolation},
    {"hud_wide", OptionHudWide},
    {"show_shader_compilation", OptionShowShaderCompilation},
    {"show_menu_hint", OptionShowMenuHint},
    {"per_pixel_lighting", OptionPerPixelLighting},
    {"dynamic_res", OptionDynamicRes},
    {"opengles", OptionOpengles},
    {"crosshair_echo", [] { return OptionVisorCrosshair(1); }},
    {"crosshair_dark", [] { return OptionVisorCrosshair(3); }},
};

TEST_F(OptionsTest, EveryFlagKeyIsOverriddenByItsVariableForTheRunOnly) {
  for (const FlagOption& option : kFlagOptions) {
    const std::string name = SettingEnvVarName(option.key);
    ApplySettingValue(option.key, "0");
    {
      ScopedEnv env(name.c_str(), "1");
      EXPECT_TRUE(option.read()) << name;
    }
    ApplySettingValue(option.key, "1");
    {
      ScopedEnv env(name.c_str(), "off");
      EXPECT_FALSE(option.read()) << name;
    }
    EXPECT_TRUE(option.read()) << option.key;
    EXPECT_EQ(Value(option.key), "1") << "the variable must not reach the stored value";
    ApplySettingValue("original_experience", "0");
  }
}

struct NumberOption {
  const char* key;
  double (*read)();
  const char* inRange;
  const char* outOfRange;
};

#define ZK2_INT(key, fn, in, out) {key, [] { return static_cast<double>(fn()); }, in, out}
const NumberOption kNumberOptions[] = {
    ZK2_INT("combo_beam_cost", OptionComboBeamCost, "0", "31"),
    ZK2_INT("combo_missile_cost", OptionComboMissileCost, "2", "6"),
    ZK2_INT("beam_ammo_per_expansion", OptionBeamAmmoPerExpansion, "100", "49"),
    ZK2_INT("scan_speed", OptionScanSpeed, "400", "401"),
    ZK2_INT("beam_switch_speed", OptionBeamSwitchSpeed, "250", "99"),
    ZK2_INT("walk_speed", OptionWalkSpeed, "50", "201"),
    ZK2_INT("elevator_ride", OptionElevatorRide, "2", "3"),
    ZK2_INT("rotating_rooms", OptionRotatingRooms, "1", "2"),
    ZK2_INT("portal_transition", OptionPortalTransition, "1", "-1"),
    ZK2_INT("pointer_aim_box", OptionPointerAimBox, "95", "96"),
    ZK2_INT("pointer_aim_turn", OptionPointerAimTurn, "720", "29"),
    ZK2_INT("gyro_source", OptionGyroSource, "2", "3"),
    ZK2_INT("gyro_space", OptionGyroSpace, "4", "5"),
    ZK2_INT("gyro_auto_calibrate", OptionGyroAutoCalibrate, "0", "3"),
    ZK2_INT("gyro_mode", OptionGyroMode, "4", "0"),
    ZK2_INT("ball_cam_speed", OptionBallCamSpeed, "25", "24"),
    ZK2_INT("map_pickups", OptionMapPickups, "2", "3"),
    ZK2_INT("language", OptionLanguage, "6", "7"),
    ZK2_INT("crosshair_style", OptionCrosshairStyle, "0", "3"),
    ZK2_INT("crosshair_size", OptionCrosshairSize, "60", "10"),
    ZK2_INT("crosshair_opacity", OptionCrosshairOpacity, "500", "501"),
    ZK2_INT("aniso", OptionAniso, "1", "17"),
    ZK2_INT("ui_scale", OptionUiScale, "200", "49"),
    ZK2_INT("dynamic_res_target", OptionDynamicResTarget, "500", "501"),
    ZK2_INT("upscale_sharpen_amount", OptionUpscaleSharpenAmount, "0", "101"),
    ZK2_INT("music_boost", OptionMusicBoost, "200", "99"),
    ZK2_INT("sfx_boost", OptionSfxBoost, "150", "201"),
    ZK2_INT("scan_spread", OptionScanSpread, "0", "101"),
    ZK2_INT("hud_scale", OptionHudScale, "50", "101"),
    ZK2_INT("msaa", OptionMsaa, "4", "2"),
    ZK2_INT("damage_taken", OptionDamageTaken, "10", "10.5"),
    ZK2_INT("damage_dealt", OptionDamageDealt, "0.5", "0"),
    ZK2_INT("spring_ball_flick_rate", OptionSpringBallFlickRate, "20", "1"),
    ZK2_INT("gyro_smoothing", OptionGyroSmoothing, "50", "51"),
    ZK2_INT("gyro_tightening", OptionGyroTightening, "25", "-1"),
    ZK2_INT("gyro_cursor_angle", OptionGyroCursorAngle, "5", "4"),
    ZK2_INT("gyro_sensitivity", OptionGyroSensitivity, "0.5", "11"),
    ZK2_INT("gyro_sensitivity_y", OptionGyroSensitivityY, "10", "0"),
    ZK2_INT("gun_fov", OptionGunFov, "120", "44"),
    ZK2_INT("dynamic_res_min", OptionDynamicResMin, "0.25", "5"),
    ZK2_INT("render_scale", OptionRenderScale, "4", "5"),
    ZK2_INT("fov", OptionFov, "30", "25"),
};
#undef ZK2_INT

TEST_F(OptionsTest, EveryNumberKeyIsOverriddenWithinItsRange) {
  for (const NumberOption& option : kNumberOptions) {
    const std::string name = SettingEnvVarName(option.key);
    const double stored = option.read();
    ScopedEnv env(name.c_str(), option.inRange);
    EXPECT_EQ(option.read(), std::strtod(option.inRange, nullptr)) << name;
    env.Set(name.c_str(), option.outOfRange);
    EXPECT_EQ(option.read(), stored) << name << "=" << option.outOfRange;
  }
}

TEST_F(OptionsTest, KeysWithTheirOwnVariableRules) {
  ScopedEnv env;
  env.Set("ZK2_LOCKON_TOGGLE", "1");
  EXPECT_TRUE(OptionLockonToggle());
  env.Set("ZK2_LOCK_ON_TOGGLE", "0");  // the spelled-out name wins
  EXPECT_FALSE(OptionLockonToggle());

  env.Set("ZK2_SEAMLESS_PICKUPS", "repeats");
  EXPECT_EQ(OptionSeamlessPickups(), 2);
  env.Set("ZK2_SEAMLESS_PICKUPS", "yes");
  EXPECT_EQ(OptionSeamlessPickups(), 1);
  env.Set("ZK2_SEAMLESS_PICKUPS", "no");
  EXPECT_EQ(OptionSeamlessPickups(), 0);

  env.Set("ZK2_HUD_SPREAD_MAX", "0");
  EXPECT_EQ(OptionHudSpreadMax(), 2);
  env.Set("ZK2_HUD_SPREAD_MAX", "16x9");
  EXPECT_EQ(OptionHudSpreadMax(), 0);
  env.Set("ZK2_HUD_SPREAD_MAX", "21:9 ");
  EXPECT_EQ(OptionHudSpreadMax(), 1);  // the stored value

  env.Set("ZK2_ASPECT", "16:9");
  env.Set("ZK2_WIDESCREEN", "0");
  EXPECT_EQ(OptionAspect(), 1);
  env.Set("ZK2_ASPECT", "wide");
  env.Set("ZK2_WIDESCREEN", "1");
  EXPECT_EQ(OptionAspect(), 1);
  env.Set("ZK2_WIDESCREEN", nullptr);
  EXPECT_EQ(OptionAspect(), 2);
  env.Set("ZK2_ASPECT", "4x3");
  EXPECT_EQ(OptionAspect(), 0);

  env.Set("ZK2_FOV", "0");
  ParseSettingsLines("fov=90\n");
  EXPECT_EQ(OptionFov(), 0.0f);
  env.Set("ZK2_RENDER_SCALE", "0.3");
  EXPECT_EQ(OptionRenderScale(), 0.5f);
  env.Set("ZK2_FPS_CAP", "10");
  EXPECT_EQ(OptionFpsCap(), 30);
  env.Set("ZK2_FPS_CAP", "-5");
  EXPECT_EQ(OptionFpsCap(), 0);
  env.Set("ZK2_FPS_CAP", "100000");
  EXPECT_EQ(OptionFpsCap(), 500);
  env.Set("ZK2_HUD_SCALE", "0");
  EXPECT_EQ(OptionHudScale(), 100);
  env.Set("ZK2_DARK_VISOR_STATIC", "250");
  EXPECT_EQ(OptionDarkVisorStatic(), 100);
  env.Set("ZK2_DARK_VISOR_STATIC", "-3");
  EXPECT_EQ(OptionDarkVisorStatic(), 0);
  env.Set("ZK2_HINT_DELAY", "5");
  EXPECT_EQ(OptionHintDelay(), 300.0f);
  env.Set("ZK2_PROMPT_GLYPHS", "4");
  EXPECT_STREQ(OptionPromptGlyphs(), "orbitrex");
  env.Set("ZK2_PROMPT_GLYPHS", "0");
  EXPECT_EQ(OptionPromptGlyphs(), nullptr);
  env.Set("ZK2_UPSCALE_SHARPEN", "always");
  EXPECT_EQ(OptionUpscaleSharpen(), 2);
  env.Set("ZK2_UPSCALE_SHARPEN", "whatever");
  EXPECT_EQ(OptionUpscaleSharpen(), 1);
  env.Set("ZK2_UPSCALE_SHARPEN", "");
  ParseSettingsLines("upscale_sharpen=off\n");
  EXPECT_EQ(OptionUpscaleSharpen(), 0);
  env.Set("ZK2_ELEVATOR_RIDE", "skip");
  EXPECT_EQ(OptionElevatorRide(), 2);
  env.Set("ZK2_CROSSHAIR_STYLE", "orbitrex");
  EXPECT_EQ(OptionCrosshairStyle(), 2);
  env.Set("ZK2_MAP_PICKUPS", "rooms");
  EXPECT_EQ(OptionMapPickups(), 1);
}

TEST_F(OptionsTest, CrosshairColourAndGunOffsetVariables) {
  float colour[3] = {7, 7, 7};
  EXPECT_FALSE(OptionCrosshairCustomColor(colour));
  EXPECT_EQ(colour[0], 7.0f);
  ScopedEnv env("ZK2_CROSSHAIR_CUSTOM_COLOR", "1");
  EXPECT_TRUE(OptionCrosshairCustomColor(colour));
  EXPECT_EQ(colour[0], 1.0f);  // the stored colour
  env.Set("ZK2_CROSSHAIR_COLOR", "0.25,0.5,0");
  EXPECT_TRUE(OptionCrosshairCustomColor(colour));
  EXPECT_EQ(colour[0], 0.25f);

  float offset[3];
  env.Set("ZK2_GUN_OFFSET", "-2,0.5,1");
  OptionGunOffset(offset);
  EXPECT_EQ(offset[0], -1.0f);
  env.Set("ZK2_GUN_OFFSET", "bad");
  ParseSettingsLines("gun_offset=0.5,0,0\n");
  OptionGunOffset(offset);
  EXPECT_EQ(offset[0], 0.5f);
}

TEST_F(OptionsTest, AStoredValueOutsideItsRangeIsReturnedUnchanged) {
  gPortSettings.crosshair_size = 7;  // as a hand-edited file could leave it
  EXPECT_EQ(OptionCrosshairSize(), 7);
  ScopedEnv env("ZK2_CROSSHAIR_SIZE", "50abc");
  EXPECT_EQ(OptionCrosshairSize(), 7);
}

TEST_F(OptionsTest, OriginalExperienceFixesTheConsoleValues) {
  ScopedEnv env("ZK2_SKIP_CINEMATICS", "1");
  env.Set("ZK2_AUTO_AIM", "0");
  env.Set("ZK2_DAMAGE_TAKEN", "5");
  ParseSettingsLines("original_experience=1\nwalk_speed=150\nball_bars=0\nscan_speed=200\n");
  EXPECT_FALSE(OptionSkipCinematics());
  EXPECT_TRUE(OptionAutoAim());
  EXPECT_EQ(OptionDamageTaken(), 1.0f);
  EXPECT_EQ(OptionWalkSpeed(), 100);
  EXPECT_TRUE(OptionBallBars());
  EXPECT_EQ(OptionScanSpeed(), 100);
  EXPECT_STREQ(OptionPromptGlyphs(), "orbitrex");
  EXPECT_TRUE(OptionVisorCrosshair(1));
  EXPECT_FALSE(LockOnToggleForPort(1));
  env.Set("ZK2_ORIGINAL_EXPERIENCE", "0");
  EXPECT_TRUE(OptionSkipCinematics());
  EXPECT_EQ(OptionWalkSpeed(), 150);
}

TEST_F(OptionsTest, WalkSpeedFollowsItsSwitchAndHudWideFollowsVr) {
  ParseSettingsLines("walk_speed=150\nwalk_speed_enabled=0\n");
  EXPECT_EQ(OptionWalkSpeed(), 100);
  PortVr::SetSessionStateForTest(true, true);
  EXPECT_FALSE(OptionHudWide());
  PortVr::SetSessionStateForTest(false, false);
  EXPECT_TRUE(OptionHudWide());
}

// ---- Setters -----------------------------------------------------------------------------------

TEST_F(OptionsTest, SettersNormaliseTheirValues) {
  SetOptionMsaa(3);
  EXPECT_EQ(gPortSettings.msaa, 1);
  SetOptionMsaa(8);
  EXPECT_EQ(gPortSettings.msaa, 4);
  SetOptionFov(130.0f);
  EXPECT_EQ(gPortSettings.fov, 0.0f);
  SetOptionFov(std::nanf(""));
  EXPECT_EQ(gPortSettings.fov, 0.0f);
  SetOptionFov(75.0f);
  EXPECT_EQ(gPortSettings.fov, 75.0f);
  SetOptionGunFov(INFINITY);
  EXPECT_EQ(gPortSettings.gun_fov, 55.0f);
  SetOptionDamageTaken(std::nanf(""));
  EXPECT_EQ(gPortSettings.damage_taken, 1.0f);
  SetOptionDamageTaken(50.0f);
  EXPECT_EQ(gPortSettings.damage_taken, 10.0f);
  SetOptionRenderScale(0.2f);
  EXPECT_EQ(gPortSettings.render_scale, 0.5f);
  SetOptionRenderScale(-1.0f);
  EXPECT_EQ(gPortSettings.render_scale, 0.0f);
  SetOptionRotatingRooms(5);
  EXPECT_EQ(gPortSettings.rotating_rooms, 1);
  SetOptionHudOpacity(1, 400);
  EXPECT_EQ(gPortSettings.hud_opacity_dark, 100);
  SetOptionHudOpacity(7, -9);
  EXPECT_EQ(gPortSettings.hud_opacity_scan, -1);
  SetOptionCrosshairColor(2.0f, -1.0f, 0.5f);
  EXPECT_EQ(Value("crosshair_color"), "1,0,0.5");
  EXPECT_EQ(Value("crosshair_custom_color"), "1");
  SetOptionGunOffset({std::nanf(""), 3.0f, -0.5f});
  EXPECT_EQ(Value("gun_offset"), "0,1,-0.5");
}

TEST_F(OptionsTest, FullscreenSetterChangesTheWindowAndBoostSettersTheSound) {
  {
    // No window in tests: the request reaches the window layer, which says it has none to change.
    ruvive::testing::LogCapture log;
    SetOptionFullscreen(true);
    EXPECT_EQ(log.count("Failed to set window fullscreen"), 1);
  }
  SetOptionMusicBoost(250);
  EXPECT_EQ(gPortSettings.music_boost, 200);
  EXPECT_EQ(dspMusicGain(), 2.0f);
  ScopedEnv env("ZK2_SFX_BOOST", "150");
  SetOptionSfxBoost(120);
  EXPECT_EQ(dspEffectsGain(), 1.5f);
  EXPECT_EQ(AIGetGain(), 1.5f);
}

TEST_F(OptionsTest, RadialSelectorSettingClosesTheSelectorWithoutSaving) {
  RadialSelectorState().choice = 2;
  SetTessaryRadialSelectorsValue(true);
  EXPECT_EQ(RadialSelectorState().choice, 2);
  SetTessaryRadialSelectorsValue(false);
  EXPECT_EQ(RadialSelectorState().choice, -1);
  EXPECT_FALSE(RadialSelectorState().enabled);
  EXPECT_FALSE(IsSettingsDirty());
}

// ---- Per-port options ----------------------------------------------------------------------------

TEST_F(OptionsTest, PerPortOptions) {
  SetPortOption(4, 0, 1.0f);
  SetPortOption(1, 10, 1.0f);
  SetPortOption(1, 0, NAN);
  for (int port = 0; port < 4; ++port) {
    for (int slot = 0; slot < 10; ++slot) EXPECT_FALSE(HasPortOption(port, slot));
  }
  SetPortOption(1, 6, 2.6f);
  ASSERT_NE(PortOptionCell(1, 6), nullptr);
  EXPECT_EQ(PortOptionCell(1, 6)->value, 3.0f);
  EXPECT_EQ(GyroModeForPort(1), 3);
  EXPECT_EQ(GyroModeForPort(2), 2);
  SetPortOption(0, 7, 20.0f);
  EXPECT_EQ(gPortSettings.gyro_sensitivity, 10.0f);
  SetPortOption(2, 0, 0.25f);
  EXPECT_TRUE(LockOnToggleForPort(2));
  EXPECT_EQ(Value("p3.lockon_toggle"), "1");
  SetPortOption(3, 9, 4.0f);
  EXPECT_EQ(GyroSensitivityYForPort(3), 10.0f);  // split off: the (port-independent) sensitivity
  SetPortOption(3, 8, 1.0f);
  EXPECT_EQ(GyroSensitivityYForPort(3), 4.0f);
  ClearPortOptions(3);
  EXPECT_FALSE(HasPortOption(3, 9));
  ClearPortOption(2, 0);
  EXPECT_EQ(Value("p3.lockon_toggle"), "(absent)");
}

// ---- Run-time cells --------------------------------------------------------------------------------

std::uint64_t gFakeNow = 0;

TEST_F(OptionsTest, SkipPromptFadesOverItsLastHalfSecond) {
  SetOptionsClockForTest([] { return gFakeNow; });
  gFakeNow = 1000;
  ShowSkipPrompt();
  gFakeNow += 250000000;  // 2.75 s left
  EXPECT_FLOAT_EQ(SkipPromptAlpha(), 1.0f);
  gFakeNow += 2500000000;  // 0.25 s left
  EXPECT_FLOAT_EQ(SkipPromptAlpha(), 0.5f);
  ConfirmSkipPrompt();
  EXPECT_TRUE(TakeSkipConfirmation());
  EXPECT_FALSE(TakeSkipConfirmation());
  gFakeNow += 250000000;
  EXPECT_FALSE(IsSkipPromptVisible());
  EXPECT_EQ(SkipPromptAlpha(), 0.0f);
  SetOptionsClockForTest(nullptr);
}

TEST_F(OptionsTest, InfiniteAmmoAndCheatVariables) {
  ScopedEnv env("ZK2_INFINITE_AMMO", "1");
  env.Set("ZK2_GODMODE", "yes");
  EXPECT_TRUE(GodModeEnabled());
  EXPECT_TRUE(IsInfiniteAmmo(15));
  EXPECT_FALSE(IsInfiniteAmmo(0));
  SetInfiniteAmmoBits(15, false);
  SetInfiniteAmmoBits(3, true);
  EXPECT_FALSE(IsInfiniteAmmo(4));
  ParseSettingsLines("infinite_beam_ammo=1\n");
  EXPECT_TRUE(IsInfiniteAmmo(4));
  EXPECT_FALSE(IsInfiniteAmmo(16));
  EXPECT_EQ(InfiniteAmmoBitForItem(43), 2u);
  EXPECT_EQ(InfiniteAmmoBitForItem(44), 1u);
  EXPECT_EQ(InfiniteAmmoBitForItem(47), 0u);
}

TEST_F(OptionsTest, PresentFractionAndStepping) {
  float t = 9;
  EXPECT_FALSE(PresentTOverride(t));
  SetPresentT(5.0f);
  for (float expected : {0.0f, 0.25f, 0.5f, 0.75f, 0.0f}) {
    ASSERT_TRUE(PresentTOverride(t));
    EXPECT_EQ(t, expected);
  }
  SetPresentT(3.0f);
  ASSERT_TRUE(PresentTOverride(t));
  EXPECT_EQ(t, -1.0f);
  SetPresentT(-0.5f);
  EXPECT_FALSE(PresentTOverride(t));

  SetSimulationHeld(true);
  AddStepTicks(2);
  EXPECT_TRUE(TakeStepTick());
  EXPECT_TRUE(TakeStepTick());
  EXPECT_FALSE(TakeStepTick());
  MarkRoomRotation(0xFFFFFFFEu);
  EXPECT_TRUE(RoomRotatedRecently(0u));
  EXPECT_FALSE(RoomRotatedRecently(1u));
  SetBoostFactors(NAN, 20.0f);
  EXPECT_EQ(BoostSpeedFactor(), 1.0f);
  EXPECT_EQ(BoostTimeFactor(), 10.0f);
}

TEST_F(OptionsTest, PresentFractionVariableIsReadOnce) {
  ScopedEnv env("ZK2_PRESENT_T", "cycle");
  float t;
  ASSERT_TRUE(PresentTOverride(t));
  EXPECT_EQ(t, 0.0f);
  env.Set("ZK2_PRESENT_T", "0.5");
  ASSERT_TRUE(PresentTOverride(t));
  EXPECT_EQ(t, 0.25f);
}

}  // namespace
}  // namespace zk2test
