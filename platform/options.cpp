// Option accessors and setters, the environment readers they share, the per-port options and the
// run-time cells.
#include "platform/options.hpp"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "engine/audio/audio_interface.hpp"
#include "musyx/musyx_hw.hpp"
#include "gx/gx.hpp"
#include "platform/console/console_interim.hpp"
#include "platform/input/input_interim.hpp"
#include "platform/overlay/overlay_interim.hpp"
#include "platform/settings.hpp"
#include "platform/settings_record.hpp"
#include "platform/vr/vr_session_state_interim.hpp"

namespace {

PortSettings& S() { return gPortSettings; }

bool gOptionsLoaded = false;

// ---- Run-time cells ----
bool gGodMode = false;
std::uint32_t gInfiniteAmmo = 0;
bool gNoDarkVeylDamage = false;
std::uint8_t gMoonJump = 0;
float gBoostSpeed = 1.0f;
float gBoostTime = 1.0f;
std::uint8_t gBoostAir = 0;
std::uint8_t gBoostSteer = 0;
bool gHudScaleDraw = false;
bool gHintRequest = false;
bool gPresentTRead = false;
float gPresentT = -1.0f;
std::uint32_t gPresentCounter = 0;
bool gSimulationHeld = false;
std::uint32_t gStepTicks = 0;
std::uint64_t gSkipDeadline = 0;
std::atomic<bool> gSkipConfirmed{false};
std::uint32_t gRotationTick = 0;
bool gRotationValid = false;
double gGameTime = 0.0;
bool gGameTimeValid = false;
bool gReturnToTitle = false;

std::uint64_t DefaultNowNs() { return SDL_GetTicksNS(); }
std::uint64_t (*gNowNs)() = DefaultNowNs;

bool Oe() { return OptionOriginalExperience(); }

// A text that is exactly one of the words gives its index; otherwise -1.
template <std::size_t N>
int WordIndex(const char* text, const char* const (&words)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (std::strcmp(text, words[i]) == 0) return static_cast<int>(i);
  }
  return -1;
}

// A vocabulary variable: one of the words gives its index, any other text the integer grammar.
template <std::size_t N>
std::int32_t EnvVocabulary(const char* name, std::int32_t stored, const char* const (&words)[N], std::int32_t min,
                           std::int32_t max) {
  const char* v = std::getenv(name);
  if (v) {
    const int i = WordIndex(v, words);
    if (i >= 0) return i;
  }
  return EnvIntInRange(name, stored, min, max);
}

// Parses the whole text as a base-10 integer (strtol's grammar).
bool ParseWholeInt(const char* v, std::int32_t& out) {
  if (!v || !*v) return false;
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(v, &end, 10);
  if (end == v || *end != '\0' || errno == ERANGE || n < INT32_MIN || n > INT32_MAX) return false;
  out = static_cast<std::int32_t>(n);
  return true;
}

bool ParseWholeFloat(const char* v, float& out) {
  if (!v || !*v) return false;
  char* end = nullptr;
  const float f = std::strtof(v, &end);
  if (end == v || *end != '\0' || !std::isfinite(f)) return false;
  out = f;
  return true;
}

// Stores a value and saves.
template <typename T>
void StoreAndCommit(T& field, T value) {
  EnsureOptionsLoaded();
  field = value;
  CommitOptionChange();
}

// Stores and saves only when the value changes.
template <typename T>
void StoreOnChange(T& field, T value) {
  EnsureOptionsLoaded();
  if (field == value) return;
  field = value;
  CommitOptionChange();
}

void StoreClamped(std::int32_t& field, std::int32_t value, std::int32_t lo, std::int32_t hi) {
  StoreAndCommit(field, std::clamp(value, lo, hi));
}

void StoreClampedReal(float& field, float value, float lo, float hi) {
  if (!std::isfinite(value)) return;
  StoreAndCommit(field, std::clamp(value, lo, hi));
}

constexpr const char* kRideWords[] = {"original", "fast", "skip"};
constexpr const char* kRotatingWords[] = {"original", "fast"};
constexpr const char* kMapPickupWords[] = {"off", "rooms", "all"};
constexpr const char* kCrosshairStyleWords[] = {"classic", "ostravel", "orbitrex"};
constexpr const char* kPromptGlyphNames[] = {nullptr, "xbox", "playstation", "tavix", "orbitrex", "keyboard"};

}  // namespace

// ---- Environment readers ----------------------------------------------------------------------

bool EnvFlag(const char* name, bool fallback) {
  const char* v = std::getenv(name);
  if (!v) return fallback;
  if (!*v) return false;
  std::string lower(v);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return !(lower == "0" || lower == "false" || lower == "no" || lower == "off");
}

std::int32_t EnvInt(const char* name, std::int32_t fallback) {
  std::int32_t n;
  return ParseWholeInt(std::getenv(name), n) ? n : fallback;
}

std::int32_t EnvIntInRange(const char* name, std::int32_t fallback, std::int32_t min, std::int32_t max) {
  std::int32_t n;
  if (!ParseWholeInt(std::getenv(name), n) || n < min || n > max) return fallback;
  return n;
}

float EnvFloatInRange(const char* name, float fallback, float min, float max) {
  float f;
  if (!ParseWholeFloat(std::getenv(name), f) || f < min || f > max) return fallback;
  return f;
}

bool EnvFloatTriple(const char* name, float out[3], float low) {
  const char* v = std::getenv(name);
  if (!v) return false;
  float x, y, z;
  char extra;
  if (std::sscanf(v, "%f,%f,%f%c", &x, &y, &z, &extra) != 3) return false;
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return false;
  out[0] = std::clamp(x, low, 1.0f);
  out[1] = std::clamp(y, low, 1.0f);
  out[2] = std::clamp(z, low, 1.0f);
  return true;
}

std::int32_t EnvShowSkipChoice(const char* name, std::int32_t fallback) {
  static constexpr const char* kWords[] = {"show", "skip", "off"};
  const char* v = std::getenv(name);
  if (v) {
    const int i = WordIndex(v, kWords);
    if (i >= 0) return i;
  }
  return EnvIntInRange(name, fallback, 0, 2);
}

// ---- Loading and saving -------------------------------------------------------------------------

void EnsureOptionsLoaded() {
  if (gOptionsLoaded) return;
  gOptionsLoaded = true;
  gGodMode = EnvFlag("ZK2_GODMODE", false);
  gInfiniteAmmo = EnvFlag("ZK2_INFINITE_AMMO", false) ? 15u : 0u;
  gNoDarkVeylDamage = EnvFlag("ZK2_NO_DARK_VEYL_DAMAGE", false);
  LoadSettingsFile();
  ApplyAudioBoost();
}

void CommitOptionChange() {
  MarkSettingsDirty();
  SaveSettingsIfChanged();
}

void ApplyAudioBoost() {
  if (SettingSideEffectsHeld()) return;
  EnsureOptionsLoaded();
  const std::int32_t music = EnvIntInRange("ZK2_MUSIC_BOOST", S().music_boost, 100, 200);
  const std::int32_t effects = EnvIntInRange("ZK2_SFX_BOOST", S().sfx_boost, 100, 200);
  mxSetBoosts(static_cast<float>(music) / 100.0f, static_cast<float>(effects) / 100.0f);
  AISetGain(static_cast<float>(effects) / 100.0f);
}

void SaveSettingsAndQuit() {
  SaveSettingsIfChanged();
  SDL_Event event;
  std::memset(&event, 0, sizeof event);
  event.type = SDL_EVENT_QUIT;
  SDL_PushEvent(&event);
}

// The mouse-aim layer's own capture flag and the immediate-mode UI's wish for the mouse join this
// test when those layers exist.
bool IsUiCapturingInput() { return IsOverlayMenuOpen(); }

// ---- Flag accessors -----------------------------------------------------------------------------

// A flag with its variable over the stored value.
#define ZK2_FLAG_OPTION(Name, key, env) \
  bool Option##Name() {                 \
    EnsureOptionsLoaded();              \
    return EnvFlag(env, S().key);       \
  }
// A flag that reads the console game's value while original experience is on.
#define ZK2_FLAG_OPTION_OE(Name, key, env, oe) \
  bool Option##Name() {                        \
    EnsureOptionsLoaded();                     \
    if (Oe()) return oe;                       \
    return EnvFlag(env, S().key);              \
  }
#define ZK2_FLAG_SETTER(Name, key) \
  void SetOption##Name(bool on) { StoreAndCommit(S().key, on); }
#define ZK2_FLAG_SETTER_ON_CHANGE(Name, key) \
  void SetOption##Name(bool on) { StoreOnChange(S().key, on); }

bool OptionOriginalExperience() {
  EnsureOptionsLoaded();
  return EnvFlag("ZK2_ORIGINAL_EXPERIENCE", S().original_experience);
}
ZK2_FLAG_SETTER(OriginalExperience, original_experience)
ZK2_FLAG_OPTION_OE(SkipCinematics, skip_cinematics, "ZK2_SKIP_CINEMATICS", false)
ZK2_FLAG_SETTER(SkipCinematics, skip_cinematics)
ZK2_FLAG_OPTION_OE(UnlockHardMode, unlock_hard_mode, "ZK2_UNLOCK_HARD_MODE", false)
ZK2_FLAG_SETTER(UnlockHardMode, unlock_hard_mode)
ZK2_FLAG_OPTION_OE(UnlockGalleries, unlock_galleries, "ZK2_UNLOCK_GALLERIES", false)
ZK2_FLAG_SETTER(UnlockGalleries, unlock_galleries)
ZK2_FLAG_OPTION_OE(UnlockBeamDoors, unlock_beam_doors, "ZK2_UNLOCK_BEAM_DOORS", false)
ZK2_FLAG_SETTER(UnlockBeamDoors, unlock_beam_doors)
ZK2_FLAG_OPTION_OE(StackBeams, stack_beams, "ZK2_STACK_BEAMS", false)
ZK2_FLAG_SETTER(StackBeams, stack_beams)
ZK2_FLAG_OPTION(StackBeamsSkipDark, stack_beams_skip_dark, "ZK2_STACK_BEAMS_SKIP_DARK")
ZK2_FLAG_SETTER(StackBeamsSkipDark, stack_beams_skip_dark)
ZK2_FLAG_OPTION_OE(FastMorph, fast_morph, "ZK2_FAST_MORPH", false)
ZK2_FLAG_SETTER(FastMorph, fast_morph)
ZK2_FLAG_OPTION_OE(InfiniteBeamAmmo, infinite_beam_ammo, "ZK2_INFINITE_BEAM_AMMO", false)
ZK2_FLAG_OPTION_OE(DarkWorldLightMusic, dark_world_light_music, "ZK2_DARK_WORLD_LIGHT_MUSIC", false)
ZK2_FLAG_OPTION(WalkSpeedEnabled, walk_speed_enabled, "ZK2_WALK_SPEED_ENABLED")
ZK2_FLAG_SETTER(WalkSpeedEnabled, walk_speed_enabled)

ZK2_FLAG_OPTION_OE(SpringBall, spring_ball, "ZK2_SPRING_BALL", false)
ZK2_FLAG_SETTER(SpringBall, spring_ball)
ZK2_FLAG_OPTION(SpringBallFlick, spring_ball_flick, "ZK2_SPRING_BALL_FLICK")
ZK2_FLAG_SETTER(SpringBallFlick, spring_ball_flick)
bool OptionLockonToggle() {
  EnsureOptionsLoaded();
  if (Oe()) return false;
  return EnvFlag("ZK2_LOCK_ON_TOGGLE", EnvFlag("ZK2_LOCKON_TOGGLE", S().lockon_toggle));
}
ZK2_FLAG_SETTER(LockonToggle, lockon_toggle)
ZK2_FLAG_OPTION_OE(AimLockOn, aim_lock_on, "ZK2_AIM_LOCK_ON", false)
ZK2_FLAG_SETTER(AimLockOn, aim_lock_on)
ZK2_FLAG_OPTION_OE(ScanShoot, scan_shoot, "ZK2_SCAN_SHOOT", false)
ZK2_FLAG_SETTER(ScanShoot, scan_shoot)
ZK2_FLAG_OPTION_OE(SpiderToggle, spider_toggle, "ZK2_SPIDER_TOGGLE", false)
ZK2_FLAG_SETTER(SpiderToggle, spider_toggle)
ZK2_FLAG_OPTION_OE(StickyCharge, sticky_charge, "ZK2_STICKY_CHARGE", false)
ZK2_FLAG_SETTER(StickyCharge, sticky_charge)
ZK2_FLAG_OPTION_OE(RapidCharge, rapid_charge, "ZK2_RAPID_CHARGE", false)
ZK2_FLAG_SETTER(RapidCharge, rapid_charge)
ZK2_FLAG_OPTION_OE(AutoAim, auto_aim, "ZK2_AUTO_AIM", true)
ZK2_FLAG_SETTER(AutoAim, auto_aim)
ZK2_FLAG_OPTION(LockOnFreeAim, lock_on_free_aim, "ZK2_LOCK_ON_FREE_AIM")
ZK2_FLAG_OPTION(PointerAim, pointer_aim, "ZK2_POINTER_AIM")
ZK2_FLAG_SETTER(PointerAim, pointer_aim)
ZK2_FLAG_OPTION(PointerMenus, pointer_menus, "ZK2_POINTER_MENUS")
ZK2_FLAG_SETTER(PointerMenus, pointer_menus)
ZK2_FLAG_OPTION(MenuExit, menu_exit, "ZK2_MENU_EXIT")
ZK2_FLAG_SETTER(MenuExit, menu_exit)
ZK2_FLAG_OPTION(MenuStandardButtons, menu_standard_buttons, "ZK2_MENU_STANDARD_BUTTONS")
ZK2_FLAG_SETTER(MenuStandardButtons, menu_standard_buttons)
ZK2_FLAG_OPTION(MinimapTap, minimap_tap, "ZK2_MINIMAP_TAP")
ZK2_FLAG_SETTER(MinimapTap, minimap_tap)
ZK2_FLAG_OPTION(GyroAim, gyro_aim, "ZK2_GYRO_AIM")
ZK2_FLAG_SETTER(GyroAim, gyro_aim)
ZK2_FLAG_OPTION(GyroCursorCamera, gyro_cursor_camera, "ZK2_GYRO_CURSOR_CAMERA")
ZK2_FLAG_OPTION(GyroSplit, gyro_split, "ZK2_GYRO_SPLIT")
ZK2_FLAG_OPTION(HandOnCannon, hand_on_cannon, "ZK2_HAND_ON_CANNON")
ZK2_FLAG_OPTION(ResetAimBoth, reset_aim_both, "ZK2_RESET_AIM_BOTH")
ZK2_FLAG_OPTION(TessaryRadialSelectors, tessary_radial_selectors, "ZK2_TESSARY_RADIAL_SELECTORS")
ZK2_FLAG_OPTION_OE(BallCam, ball_cam, "ZK2_BALL_CAM", false)

ZK2_FLAG_OPTION(MapPickupKinds, map_pickup_kinds, "ZK2_MAP_PICKUP_KINDS")
ZK2_FLAG_SETTER(MapPickupKinds, map_pickup_kinds)
ZK2_FLAG_OPTION_OE(RevealMap, reveal_map, "ZK2_REVEAL_MAP", false)
ZK2_FLAG_SETTER(RevealMap, reveal_map)
ZK2_FLAG_OPTION(MapSwapFingers, map_swap_fingers, "ZK2_MAP_SWAP_FINGERS")
ZK2_FLAG_SETTER(MapSwapFingers, map_swap_fingers)
ZK2_FLAG_OPTION(MapInvertX, map_invert_x, "ZK2_MAP_INVERT_X")
ZK2_FLAG_SETTER(MapInvertX, map_invert_x)
ZK2_FLAG_OPTION(MapInvertY, map_invert_y, "ZK2_MAP_INVERT_Y")
ZK2_FLAG_SETTER(MapInvertY, map_invert_y)
ZK2_FLAG_OPTION(IgtTimer, igt_timer, "ZK2_IGT_TIMER")
ZK2_FLAG_SETTER(IgtTimer, igt_timer)
ZK2_FLAG_OPTION(QuickResume, quick_resume, "ZK2_QUICK_RESUME")
ZK2_FLAG_SETTER(QuickResume, quick_resume)
ZK2_FLAG_OPTION(CardBackup, card_backup, "ZK2_CARD_BACKUP")
ZK2_FLAG_SETTER(CardBackup, card_backup)
ZK2_FLAG_OPTION(LogFile, log_file, "ZK2_LOG_FILE")
ZK2_FLAG_SETTER(LogFile, log_file)

ZK2_FLAG_OPTION(NoHelmet, no_helmet, "ZK2_NO_HELMET")
ZK2_FLAG_OPTION(NoVisorFx, no_visor_fx, "ZK2_NO_VISOR_FX")
ZK2_FLAG_OPTION_OE(CinemaBars, cinema_bars, "ZK2_CINEMA_BARS", true)
ZK2_FLAG_OPTION_OE(SecondaryCrosshairs, secondary_crosshairs, "ZK2_SECONDARY_CROSSHAIRS", true)
ZK2_FLAG_OPTION_OE(BallBars, ball_bars, "ZK2_BALL_BARS", true)
ZK2_FLAG_OPTION_OE(DarkVisorFull, dark_visor_full, "ZK2_DARK_VISOR_FULL", false)
ZK2_FLAG_OPTION(AimCrosshair, aim_crosshair, "ZK2_AIM_CROSSHAIR")
ZK2_FLAG_SETTER(AimCrosshair, aim_crosshair)
ZK2_FLAG_OPTION_OE(GunFollowsFov, gun_follows_fov, "ZK2_GUN_FOLLOWS_FOV", false)
ZK2_FLAG_SETTER(GunFollowsFov, gun_follows_fov)

ZK2_FLAG_OPTION(Vsync, vsync, "ZK2_VSYNC")
ZK2_FLAG_SETTER(Vsync, vsync)
ZK2_FLAG_OPTION(Fullscreen, fullscreen, "ZK2_FULLSCREEN")
ZK2_FLAG_OPTION(FrameLimit, frame_limit, "ZK2_FRAME_LIMIT")
ZK2_FLAG_SETTER_ON_CHANGE(FrameLimit, frame_limit)
ZK2_FLAG_OPTION(SmoothFrames, smooth_frames, "ZK2_SMOOTH_FRAMES")
ZK2_FLAG_SETTER_ON_CHANGE(SmoothFrames, smooth_frames)
ZK2_FLAG_OPTION(PoseInterpolation, pose_interpolation, "ZK2_POSE_INTERPOLATION")
ZK2_FLAG_SETTER_ON_CHANGE(PoseInterpolation, pose_interpolation)
ZK2_FLAG_OPTION(ParticleInterpolation, particle_interpolation, "ZK2_PARTICLE_INTERPOLATION")
ZK2_FLAG_SETTER_ON_CHANGE(ParticleInterpolation, particle_interpolation)
ZK2_FLAG_OPTION(LookInterpolation, look_interpolation, "ZK2_LOOK_INTERPOLATION")
ZK2_FLAG_SETTER_ON_CHANGE(LookInterpolation, look_interpolation)
ZK2_FLAG_OPTION(ShowShaderCompilation, show_shader_compilation, "ZK2_SHOW_SHADER_COMPILATION")
ZK2_FLAG_OPTION(ShowMenuHint, show_menu_hint, "ZK2_SHOW_MENU_HINT")
ZK2_FLAG_OPTION(PerPixelLighting, per_pixel_lighting, "ZK2_PER_PIXEL_LIGHTING")
ZK2_FLAG_OPTION(DynamicRes, dynamic_res, "ZK2_DYNAMIC_RES")
ZK2_FLAG_OPTION(Opengles, opengles, "ZK2_OPENGLES")

#undef ZK2_FLAG_OPTION
#undef ZK2_FLAG_OPTION_OE
#undef ZK2_FLAG_SETTER
#undef ZK2_FLAG_SETTER_ON_CHANGE

void SetOptionFullscreen(bool on) {
  StoreAndCommit(S().fullscreen, on);
  ruvive_set_fullscreen(on);
}

bool OptionHudWide() {
  EnsureOptionsLoaded();
  return EnvFlag("ZK2_HUD_WIDE", S().hud_wide) && !PortVr::IsActive();
}
void SetOptionHudWide(bool on) { StoreOnChange(S().hud_wide, on); }

bool PointerMenusEnabled() { return OptionPointerMenus(); }
// The pointer layer resets its hover, press and hit rectangles when the menus change mode.
void SetPointerMenus(bool on) {
  if (on == PointerMenusEnabled()) return;
  SetOptionPointerMenus(on);
}
bool MapFingersSwapped() { return OptionMapSwapFingers(); }
void SetMapFingersSwapped(bool on) { SetOptionMapSwapFingers(on); }

void SetTessaryRadialSelectorsValue(bool on) {
  S().tessary_radial_selectors = on;
  if (!on && !SettingSideEffectsHeld()) {
    SetRadialSelectorEnabled(RadialSelectorState(), false);
    CloseRadialSelector();
  }
}

bool OptionVisorCrosshair(int visor) {
  EnsureOptionsLoaded();
  if (Oe()) return true;
  if (visor == 1) return EnvFlag("ZK2_CROSSHAIR_ECHO", S().crosshair_echo);
  if (visor == 3) return EnvFlag("ZK2_CROSSHAIR_DARK", S().crosshair_dark);
  return true;
}

// ---- Integer and real accessors -------------------------------------------------------------------

// An integer with its variable within the range, else the stored value.
#define ZK2_INT_OPTION(Name, key, env, lo, hi)  \
  std::int32_t Option##Name() {                 \
    EnsureOptionsLoaded();                      \
    return EnvIntInRange(env, S().key, lo, hi); \
  }
#define ZK2_INT_OPTION_OE(Name, key, env, lo, hi, oe) \
  std::int32_t Option##Name() {                       \
    EnsureOptionsLoaded();                            \
    if (Oe()) return oe;                              \
    return EnvIntInRange(env, S().key, lo, hi);       \
  }
#define ZK2_INT_SETTER(Name, key, lo, hi) \
  void SetOption##Name(std::int32_t value) { StoreClamped(S().key, value, lo, hi); }
#define ZK2_REAL_OPTION(Name, key, env, lo, hi)   \
  float Option##Name() {                          \
    EnsureOptionsLoaded();                        \
    return EnvFloatInRange(env, S().key, lo, hi); \
  }
#define ZK2_REAL_OPTION_OE(Name, key, env, lo, hi, oe) \
  float Option##Name() {                               \
    EnsureOptionsLoaded();                             \
    if (Oe()) return oe;                               \
    return EnvFloatInRange(env, S().key, lo, hi);      \
  }
#define ZK2_REAL_SETTER(Name, key, lo, hi) \
  void SetOption##Name(float value) { StoreClampedReal(S().key, value, lo, hi); }

ZK2_REAL_OPTION_OE(DamageTaken, damage_taken, "ZK2_DAMAGE_TAKEN", 0.1f, 10.0f, 1.0f)
ZK2_REAL_SETTER(DamageTaken, damage_taken, 0.1f, 10.0f)
ZK2_REAL_OPTION_OE(DamageDealt, damage_dealt, "ZK2_DAMAGE_DEALT", 0.1f, 10.0f, 1.0f)
ZK2_REAL_SETTER(DamageDealt, damage_dealt, 0.1f, 10.0f)
ZK2_INT_OPTION_OE(ComboBeamCost, combo_beam_cost, "ZK2_COMBO_BEAM_COST", 0, 30, 30)
ZK2_INT_SETTER(ComboBeamCost, combo_beam_cost, 0, 30)
ZK2_INT_OPTION_OE(ComboMissileCost, combo_missile_cost, "ZK2_COMBO_MISSILE_COST", 0, 5, 5)
ZK2_INT_SETTER(ComboMissileCost, combo_missile_cost, 0, 5)
ZK2_INT_OPTION_OE(BeamAmmoPerExpansion, beam_ammo_per_expansion, "ZK2_BEAM_AMMO_PER_EXPANSION", 50, 100, 50)
ZK2_INT_SETTER(BeamAmmoPerExpansion, beam_ammo_per_expansion, 50, 100)
ZK2_INT_OPTION_OE(ScanSpeed, scan_speed, "ZK2_SCAN_SPEED", 50, 400, 100)
ZK2_INT_SETTER(ScanSpeed, scan_speed, 50, 400)
ZK2_INT_OPTION_OE(BeamSwitchSpeed, beam_switch_speed, "ZK2_BEAM_SWITCH_SPEED", 100, 400, 100)
ZK2_INT_SETTER(BeamSwitchSpeed, beam_switch_speed, 100, 400)
ZK2_INT_SETTER(WalkSpeed, walk_speed, 50, 200)

ZK2_REAL_OPTION(SpringBallFlickRate, spring_ball_flick_rate, "ZK2_SPRING_BALL_FLICK_RATE", 2.0f, 20.0f)
ZK2_INT_OPTION(PointerAimBox, pointer_aim_box, "ZK2_POINTER_AIM_BOX", 20, 95)
ZK2_INT_OPTION(PointerAimTurn, pointer_aim_turn, "ZK2_POINTER_AIM_TURN", 30, 720)
ZK2_INT_OPTION(GyroSource, gyro_source, "ZK2_GYRO_SOURCE", 0, 2)
ZK2_INT_OPTION(GyroSpace, gyro_space, "ZK2_GYRO_SPACE", 0, 4)
ZK2_INT_OPTION(GyroAutoCalibrate, gyro_auto_calibrate, "ZK2_GYRO_AUTO_CALIBRATE", 0, 2)
ZK2_REAL_OPTION(GyroSmoothing, gyro_smoothing, "ZK2_GYRO_SMOOTHING", 0.0f, 50.0f)
ZK2_REAL_OPTION(GyroTightening, gyro_tightening, "ZK2_GYRO_TIGHTENING", 0.0f, 50.0f)
ZK2_REAL_OPTION(GyroCursorAngle, gyro_cursor_angle, "ZK2_GYRO_CURSOR_ANGLE", 5.0f, 180.0f)
ZK2_INT_OPTION(GyroMode, gyro_mode, "ZK2_GYRO_MODE", 1, 4)
ZK2_REAL_OPTION(GyroSensitivity, gyro_sensitivity, "ZK2_GYRO_SENSITIVITY", 0.1f, 10.0f)
ZK2_REAL_OPTION(GyroSensitivityY, gyro_sensitivity_y, "ZK2_GYRO_SENSITIVITY_Y", 0.1f, 10.0f)
ZK2_INT_OPTION(BallCamSpeed, ball_cam_speed, "ZK2_BALL_CAM_SPEED", 25, 400)

ZK2_INT_OPTION(Language, language, "ZK2_LANGUAGE", 0, 6)
ZK2_INT_SETTER(Language, language, 0, 6)

ZK2_INT_SETTER(CrosshairStyle, crosshair_style, 0, 2)
ZK2_INT_OPTION(CrosshairSize, crosshair_size, "ZK2_CROSSHAIR_SIZE", 25, 100)
ZK2_INT_SETTER(CrosshairSize, crosshair_size, 25, 100)
ZK2_INT_OPTION(CrosshairOpacity, crosshair_opacity, "ZK2_CROSSHAIR_OPACITY", 0, 500)
ZK2_INT_SETTER(CrosshairOpacity, crosshair_opacity, 0, 500)
ZK2_REAL_OPTION_OE(GunFov, gun_fov, "ZK2_GUN_FOV", 45.0f, 120.0f, 55.0f)

ZK2_INT_OPTION(Aniso, aniso, "ZK2_ANISO", 1, 16)
ZK2_INT_SETTER(Aniso, aniso, 1, 16)
ZK2_INT_OPTION(UiScale, ui_scale, "ZK2_UI_SCALE", 50, 200)
ZK2_INT_SETTER(UiScale, ui_scale, 50, 200)
ZK2_INT_OPTION(DynamicResTarget, dynamic_res_target, "ZK2_DYNAMIC_RES_TARGET", 0, 500)
ZK2_REAL_OPTION(DynamicResMin, dynamic_res_min, "ZK2_DYNAMIC_RES_MIN", 0.25f, 4.0f)
ZK2_INT_OPTION(UpscaleSharpenAmount, upscale_sharpen_amount, "ZK2_UPSCALE_SHARPEN_AMOUNT", 0, 100)
ZK2_INT_OPTION(MusicBoost, music_boost, "ZK2_MUSIC_BOOST", 100, 200)
ZK2_INT_OPTION(SfxBoost, sfx_boost, "ZK2_SFX_BOOST", 100, 200)

#undef ZK2_INT_OPTION
#undef ZK2_INT_OPTION_OE
#undef ZK2_INT_SETTER
#undef ZK2_REAL_OPTION
#undef ZK2_REAL_OPTION_OE
#undef ZK2_REAL_SETTER

std::int32_t OptionSeamlessPickups() {
  EnsureOptionsLoaded();
  if (Oe()) return 0;
  const char* v = std::getenv("ZK2_SEAMLESS_PICKUPS");
  if (!v) return std::clamp(S().seamless_pickups, 0, 2);
  if (std::strcmp(v, "repeats") == 0 || std::strcmp(v, "2") == 0) return 2;
  return EnvFlag("ZK2_SEAMLESS_PICKUPS", false) ? 1 : 0;
}
void SetOptionSeamlessPickups(std::int32_t value) { StoreClamped(S().seamless_pickups, value, 0, 2); }

std::int32_t OptionWalkSpeed() {
  EnsureOptionsLoaded();
  if (Oe() || !OptionWalkSpeedEnabled()) return 100;
  return EnvIntInRange("ZK2_WALK_SPEED", S().walk_speed, 50, 200);
}

std::int32_t OptionElevatorRide() {
  EnsureOptionsLoaded();
  if (Oe()) return 0;
  return EnvVocabulary("ZK2_ELEVATOR_RIDE", S().elevator_ride, kRideWords, 0, 2);
}
void SetOptionElevatorRide(std::int32_t value) { StoreClamped(S().elevator_ride, value, 0, 2); }

std::int32_t OptionRotatingRooms() {
  EnsureOptionsLoaded();
  if (Oe()) return 0;
  return EnvVocabulary("ZK2_ROTATING_ROOMS", S().rotating_rooms, kRotatingWords, 0, 1);
}
void SetOptionRotatingRooms(std::int32_t value) { StoreAndCommit(S().rotating_rooms, value > 0 ? 1 : 0); }

std::int32_t OptionPortalTransition() {
  EnsureOptionsLoaded();
  if (Oe()) return 0;
  return EnvVocabulary("ZK2_PORTAL_TRANSITION", S().portal_transition, kRideWords, 0, 2);
}
void SetOptionPortalTransition(std::int32_t value) { StoreClamped(S().portal_transition, value, 0, 2); }

float OptionHintDelay() {
  EnsureOptionsLoaded();
  if (Oe()) return 0.0f;
  return static_cast<float>(EnvIntInRange("ZK2_HINT_DELAY", S().hint_delay, 0, 30)) * 60.0f;
}

std::int32_t OptionMapPickups() {
  EnsureOptionsLoaded();
  if (Oe()) return 0;
  return EnvVocabulary("ZK2_MAP_PICKUPS", S().map_pickups, kMapPickupWords, 0, 2);
}
void SetOptionMapPickups(std::int32_t value) { StoreClamped(S().map_pickups, value, 0, 2); }

const char* OptionPromptGlyphs() {
  EnsureOptionsLoaded();
  if (Oe()) return "orbitrex";
  const std::int32_t v = EnvIntInRange("ZK2_PROMPT_GLYPHS", S().prompt_glyphs, 0, 5);
  return v >= 0 && v <= 5 ? kPromptGlyphNames[v] : nullptr;
}

std::int32_t OptionDarkVisorStatic() {
  EnsureOptionsLoaded();
  if (Oe()) return 100;
  return std::clamp(EnvInt("ZK2_DARK_VISOR_STATIC", S().dark_visor_static), 0, 100);
}

std::int32_t OptionHudOpacity(int kind) {
  EnsureOptionsLoaded();
  const std::int32_t v = kind == 0 ? S().hud_opacity_echo : kind == 1 ? S().hud_opacity_dark : S().hud_opacity_scan;
  return v < 0 ? -1 : std::min(v, 100);
}
void SetOptionHudOpacity(int kind, std::int32_t value) {
  std::int32_t& field = kind == 0 ? S().hud_opacity_echo : kind == 1 ? S().hud_opacity_dark : S().hud_opacity_scan;
  StoreAndCommit(field, value < 0 ? -1 : std::min(value, 100));
}

std::int32_t OptionHudScale() {
  EnsureOptionsLoaded();
  std::int32_t v = S().hud_scale;
  std::int32_t e;
  if (ParseWholeInt(std::getenv("ZK2_HUD_SCALE"), e) && (e == 0 || (e >= 50 && e <= 100))) v = e;
  return v == 0 ? 100 : v;
}
void SetOptionHudScale(std::int32_t value) { StoreClamped(S().hud_scale, value, 50, 100); }

std::int32_t OptionHudSpreadMax() {
  EnsureOptionsLoaded();
  std::int32_t v = S().hud_spread_max;
  if (const char* e = std::getenv("ZK2_HUD_SPREAD_MAX")) {
    const std::string_view t = e;
    if (t == "16:9" || t == "16x9") v = 0;
    if (t == "21:9" || t == "21x9") v = 1;
    if (t == "full" || t == "0") v = 2;
  }
  return std::clamp(v, 0, 2);
}
void SetOptionHudSpreadMax(std::int32_t value) { StoreOnChange(S().hud_spread_max, std::clamp(value, 0, 2)); }
const char* HudSpreadName(std::int32_t value) { return value == 0 ? "16:9" : value == 1 ? "21:9" : "full"; }

std::int32_t OptionScanSpread() {
  EnsureOptionsLoaded();
  return std::clamp(EnvIntInRange("ZK2_SCAN_SPREAD", S().scan_spread, 0, 100), 0, 100);
}
void SetOptionScanSpread(std::int32_t value) { StoreOnChange(S().scan_spread, std::clamp(value, 0, 100)); }

std::int32_t OptionCrosshairStyle() {
  EnsureOptionsLoaded();
  return EnvVocabulary("ZK2_CROSSHAIR_STYLE", S().crosshair_style, kCrosshairStyleWords, 0, 2);
}

bool OptionCrosshairCustomColor(float out[3]) {
  EnsureOptionsLoaded();
  if (!EnvFlag("ZK2_CROSSHAIR_CUSTOM_COLOR", S().crosshair_custom_color)) return false;
  if (!EnvFloatTriple("ZK2_CROSSHAIR_COLOR", out, 0.0f)) {
    for (int i = 0; i < 3; ++i) out[i] = S().crosshair_color[i];
  }
  return true;
}

void SetOptionCrosshairColor(float r, float g, float b) {
  EnsureOptionsLoaded();
  const auto unit = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); };
  S().crosshair_color = {unit(r), unit(g), unit(b)};
  S().crosshair_custom_color = true;
  CommitOptionChange();
}

void ClearOptionCrosshairColor() { StoreAndCommit(S().crosshair_custom_color, false); }

float OptionFov() {
  EnsureOptionsLoaded();
  float f;
  if (ParseWholeFloat(std::getenv("ZK2_FOV"), f) && (f == 0.0f || (f >= 30.0f && f <= 120.0f))) return f;
  return S().fov;
}
void SetOptionFov(float value) {
  const bool valid = value == 0.0f || (value >= 30.0f && value <= 120.0f);  // false for NaN
  StoreAndCommit(S().fov, valid ? value : 0.0f);
}

void SetOptionGunFov(float value) {
  StoreAndCommit(S().gun_fov, std::isfinite(value) ? std::clamp(value, 45.0f, 120.0f) : 55.0f);
}

void OptionGunOffset(float out[3]) {
  EnsureOptionsLoaded();
  if (EnvFloatTriple("ZK2_GUN_OFFSET", out, -1.0f)) return;
  for (int i = 0; i < 3; ++i) out[i] = S().gun_offset[i];
}

void SetOptionGunOffset(const std::array<float, 3>& xyz) {
  EnsureOptionsLoaded();
  SetGunOffsetValue(xyz);
  CommitOptionChange();
}

std::int32_t OptionMsaa() {
  EnsureOptionsLoaded();
  std::int32_t e;
  if (ParseWholeInt(std::getenv("ZK2_MSAA"), e) && (e == 1 || e == 4)) return e;
  return S().msaa;
}
void SetOptionMsaa(std::int32_t value) { StoreAndCommit(S().msaa, value < 4 ? 1 : 4); }

std::int32_t OptionAspect() {
  EnsureOptionsLoaded();
  if (const char* e = std::getenv("ZK2_ASPECT")) {
    const std::string_view t = e;
    if (t == "4:3" || t == "4x3") return 0;
    if (t == "16:9" || t == "16x9") return 1;
    if (t == "window") return 2;
  }
  if (EnvFlag("ZK2_WIDESCREEN", false)) return 1;
  return S().aspect;
}
void SetOptionAspect(std::int32_t value) { StoreClamped(S().aspect, value, 0, 2); }
const char* AspectName(std::int32_t value) { return value == 0 ? "4:3" : value == 1 ? "16:9" : "window"; }

float OptionRenderScale() {
  EnsureOptionsLoaded();
  const float v = EnvFloatInRange("ZK2_RENDER_SCALE", S().render_scale, 0.0f, 4.0f);
  return v > 0.0f && v < 0.5f ? 0.5f : v;
}
void SetOptionRenderScale(float value) {
  if (!std::isfinite(value)) return;
  StoreAndCommit(S().render_scale, value <= 0.0f ? 0.0f : value > 4.0f ? 4.0f : value < 0.5f ? 0.5f : value);
}

std::int32_t OptionUpscaleSharpen() {
  EnsureOptionsLoaded();
  const char* e = std::getenv("ZK2_UPSCALE_SHARPEN");
  if (!e || !*e) return S().upscale_sharpen;
  if (std::strcmp(e, "off") == 0) return 0;
  if (std::strcmp(e, "always") == 0) return 2;
  return 1;
}

std::int32_t OptionFpsCap() {
  EnsureOptionsLoaded();
  const std::int32_t v = EnvInt("ZK2_FPS_CAP", S().fps_cap);
  return v <= 0 ? 0 : std::clamp(v, 30, 500);
}

void SetOptionMusicBoost(std::int32_t value) {
  StoreClamped(S().music_boost, value, 100, 200);
  ApplyAudioBoost();
}
void SetOptionSfxBoost(std::int32_t value) {
  StoreClamped(S().sfx_boost, value, 100, 200);
  ApplyAudioBoost();
}

std::int32_t GraphicsBackendSetting() {
  EnsureOptionsLoaded();
  return S().graphics_backend;
}
bool LowPowerGpuSetting() {
  EnsureOptionsLoaded();
  return S().low_power_gpu;
}
std::int32_t StorageClampSetting() {
  EnsureOptionsLoaded();
  return S().storage_clamp;
}
std::uint32_t DriverWorkaroundsSetting() {
  EnsureOptionsLoaded();
  return S().driver_workarounds;
}

std::int32_t OptionBootLogos() { return EnvShowSkipChoice("ZK2_BOOT_LOGOS", OptionOriginalExperience() ? 0 : 1); }
std::int32_t OptionWorldName() { return EnvShowSkipChoice("ZK2_WORLD_NAME", OptionOriginalExperience() ? 0 : 1); }
bool OptionSavestateHotkeys() { return EnvFlag("ZK2_SAVESTATE_HOTKEYS", true); }
bool OptionSavestateRoomState() { return EnvFlag("ZK2_SAVESTATE_ROOM_STATE", true); }

// ---- Per-port options -----------------------------------------------------------------------------

struct PortOptionCell* PortOptionCell(int port, int slot) {
  if (port < 1 || port > 3 || slot < 0 || slot >= kPortOptionSlots) return nullptr;
  struct PortOptionCell& cell = S().port_options[port][slot];
  return cell.set ? &cell : nullptr;
}

bool HasPortOption(int port, int slot) { return PortOptionCell(port, slot) != nullptr; }

void SetPortOption(int port, int slot, float value) {
  if (slot < 0 || slot >= kPortOptionSlots || !std::isfinite(value) || port > 3) return;
  EnsureOptionsLoaded();
  float v;
  if (slot == kSlotGyroMode) {
    v = std::clamp(std::round(value), 1.0f, 4.0f);
  } else if (slot == kSlotGyroSensitivity || slot == kSlotGyroSensitivityY) {
    v = std::clamp(value, 0.1f, 10.0f);
  } else {
    v = value == 0.0f ? 0.0f : 1.0f;
  }
  if (port >= 1) {
    S().port_options[port][slot] = {v, 1};
  } else {
    switch (slot) {
      case kSlotLockOnToggle: S().lockon_toggle = v != 0.0f; break;
      case kSlotStickyCharge: S().sticky_charge = v != 0.0f; break;
      case kSlotRapidCharge: S().rapid_charge = v != 0.0f; break;
      case kSlotAutoAim: S().auto_aim = v != 0.0f; break;
      case kSlotLockOnFreeAim: S().lock_on_free_aim = v != 0.0f; break;
      case kSlotGyroAim: S().gyro_aim = v != 0.0f; break;
      case kSlotGyroMode: S().gyro_mode = static_cast<std::int32_t>(v); break;
      case kSlotGyroSensitivity: S().gyro_sensitivity = v; break;
      case kSlotGyroSplit: S().gyro_split = v != 0.0f; break;
      case kSlotGyroSensitivityY: S().gyro_sensitivity_y = v; break;
    }
  }
  CommitOptionChange();
}

void ClearPortOption(int port, int slot) {
  struct PortOptionCell* cell = PortOptionCell(port, slot);
  if (!cell) return;
  *cell = {};
  CommitOptionChange();
}

void ClearPortOptions(int port) {
  if (port < 1 || port > 3) return;
  for (auto& cell : S().port_options[port]) cell = {};
  CommitOptionChange();
}

namespace {
bool CellFlag(int port, int slot, bool fallback) {
  const struct PortOptionCell* cell = PortOptionCell(port, slot);
  return cell ? cell->value != 0.0f : fallback;
}
}  // namespace

bool LockOnToggleForPort(int port) {
  EnsureOptionsLoaded();
  return Oe() ? false : CellFlag(port, kSlotLockOnToggle, OptionLockonToggle());
}
bool StickyChargeForPort(int port) {
  EnsureOptionsLoaded();
  return Oe() ? false : CellFlag(port, kSlotStickyCharge, OptionStickyCharge());
}
bool RapidChargeForPort(int port) {
  EnsureOptionsLoaded();
  return Oe() ? false : CellFlag(port, kSlotRapidCharge, OptionRapidCharge());
}
bool AutoAimForPort(int port) {
  EnsureOptionsLoaded();
  return Oe() ? true : CellFlag(port, kSlotAutoAim, OptionAutoAim());
}
bool LockOnFreeAimForPort(int port) { return CellFlag(port, kSlotLockOnFreeAim, OptionLockOnFreeAim()); }
bool GyroAimForPort(int port) { return CellFlag(port, kSlotGyroAim, OptionGyroAim()); }
bool GyroSplitForPort(int port) { return CellFlag(port, kSlotGyroSplit, OptionGyroSplit()); }
std::int32_t GyroModeForPort(int port) {
  const struct PortOptionCell* cell = PortOptionCell(port, kSlotGyroMode);
  return cell ? static_cast<std::int32_t>(cell->value) : OptionGyroMode();
}
float GyroSensitivityForPort(int port) {
  const struct PortOptionCell* cell = PortOptionCell(port, kSlotGyroSensitivity);
  return cell ? cell->value : OptionGyroSensitivity();
}
float GyroSensitivityYForPort(int port) {
  if (!GyroSplitForPort(port)) return GyroSensitivityForPort(port);
  const struct PortOptionCell* cell = PortOptionCell(port, kSlotGyroSensitivityY);
  return cell ? cell->value : OptionGyroSensitivityY();
}

// ---- Run-time cells ---------------------------------------------------------------------------------

bool GodModeEnabled() {
  EnsureOptionsLoaded();
  return gGodMode;
}
void SetGodMode(bool on) {
  EnsureOptionsLoaded();
  gGodMode = on;
}

std::uint32_t InfiniteAmmoBitForItem(std::int32_t kind) {
  switch (kind) {
    case 43: return 2;
    case 44: return 1;
    case 45: return 4;
    case 46: return 8;
    default: return 0;
  }
}

bool IsInfiniteAmmo(std::uint32_t mask) {
  EnsureOptionsLoaded();
  std::uint32_t bits = gInfiniteAmmo;
  if (OptionInfiniteBeamAmmo()) bits |= 12u;
  return mask != 0 && (mask & bits) == mask;
}

void SetInfiniteAmmoBits(std::uint32_t mask, bool on) {
  EnsureOptionsLoaded();
  gInfiniteAmmo = on ? (gInfiniteAmmo | mask) : (gInfiniteAmmo & ~mask);
}

bool NoDarkVeylDamageEnabled() {
  EnsureOptionsLoaded();
  return gNoDarkVeylDamage;
}
void SetNoDarkVeylDamage(bool on) {
  EnsureOptionsLoaded();
  gNoDarkVeylDamage = on;
}

bool MoonJumpActive() { return gMoonJump == 1 && !OptionOriginalExperience(); }
void SetMoonJumpMode(std::uint8_t mode) { gMoonJump = mode; }

float BoostSpeedFactor() { return OptionOriginalExperience() ? 1.0f : gBoostSpeed; }
float BoostTimeFactor() { return OptionOriginalExperience() ? 1.0f : gBoostTime; }
void SetBoostFactors(float speed, float time) {
  gBoostSpeed = std::isfinite(speed) ? std::clamp(speed, 1.0f, 10.0f) : 1.0f;
  gBoostTime = std::isfinite(time) ? std::clamp(time, 1.0f, 10.0f) : 1.0f;
}
bool BoostAirActive() { return gBoostAir == 1 && !OptionOriginalExperience(); }
void SetBoostAirMode(std::uint8_t mode) { gBoostAir = mode; }
bool BoostSteerActive() { return gBoostSteer == 1 && !OptionOriginalExperience(); }
void SetBoostSteerMode(std::uint8_t mode) { gBoostSteer = mode; }

bool IsHudScaleDrawActive() { return gHudScaleDraw; }
void SetHudScaleDrawActive(bool on) { gHudScaleDraw = on; }

void RequestHint() { gHintRequest = true; }
bool TakeHintRequest() {
  const bool was = gHintRequest;
  gHintRequest = false;
  return was;
}

namespace {
void ReadPresentTOnce() {
  if (gPresentTRead) return;
  gPresentTRead = true;
  const char* v = std::getenv("ZK2_PRESENT_T");
  if (!v || !*v) return;
  if (std::strcmp(v, "cycle") == 0) {
    gPresentT = 2.0f;
  } else if (std::strcmp(v, "tick") == 0) {
    gPresentT = 3.0f;
  } else {
    gPresentT = std::clamp(static_cast<float>(std::atof(v)), 0.0f, 1.0f);
  }
}
}  // namespace

bool PresentTOverride(float& out) {
  ReadPresentTOnce();
  if (gPresentT < 0.0f) return false;
  if (gPresentT == 3.0f) {
    out = -1.0f;
  } else if (gPresentT > 1.0f) {
    out = static_cast<float>(gPresentCounter & 3u) * 0.25f;
    ++gPresentCounter;
  } else {
    out = gPresentT;
  }
  return true;
}

void SetPresentT(float x) {
  gPresentTRead = true;
  gPresentT = x < 0.0f ? -1.0f : x == 3.0f ? 3.0f : x > 1.0f ? 2.0f : x;
  gPresentCounter = 0;
}

bool SimulationHeld() { return gSimulationHeld; }
void SetSimulationHeld(bool on) {
  gSimulationHeld = on;
  gStepTicks = 0;
}
void AddStepTicks(std::uint32_t n) { gStepTicks += n; }
bool TakeStepTick() {
  if (gStepTicks == 0) return false;
  --gStepTicks;
  return true;
}

void ShowSkipPrompt() {
  gSkipDeadline = gNowNs() + 3000000000ull;
  gSkipConfirmed.store(false);
}
void HideSkipPrompt() {
  gSkipDeadline = 0;
  gSkipConfirmed.store(false);
}
bool IsSkipPromptVisible() { return gSkipDeadline != 0 && gNowNs() < gSkipDeadline; }
float SkipPromptAlpha() {
  const std::uint64_t now = gNowNs();
  if (gSkipDeadline == 0 || now >= gSkipDeadline) return 0.0f;
  const double r = static_cast<double>(gSkipDeadline - now) * 1e-9;
  return r >= 0.5 ? 1.0f : static_cast<float>(2.0 * r);
}
void ConfirmSkipPrompt() {
  if (IsSkipPromptVisible()) gSkipConfirmed.store(true);
}
bool TakeSkipConfirmation() { return gSkipConfirmed.exchange(false); }

void MarkRoomRotation(std::uint32_t tick) {
  gRotationTick = tick;
  gRotationValid = true;
}
bool RoomRotatedRecently(std::uint32_t tick) { return gRotationValid && tick - gRotationTick < 3u; }

void PublishGameTime(double seconds) {
  gGameTime = seconds;
  gGameTimeValid = true;
}
void ClearGameTime() { gGameTimeValid = false; }
bool PublishedGameTime(double& seconds) {
  if (gGameTimeValid) seconds = gGameTime;
  return gGameTimeValid;
}

void RequestReturnToTitle() { gReturnToTitle = true; }
bool TakeReturnToTitleRequest() {
  const bool was = gReturnToTitle;
  gReturnToTitle = false;
  return was;
}

void ResetOptionsForTest() {
  gOptionsLoaded = false;
  gGodMode = false;
  gInfiniteAmmo = 0;
  gNoDarkVeylDamage = false;
  gMoonJump = gBoostAir = gBoostSteer = 0;
  gBoostSpeed = gBoostTime = 1.0f;
  gHudScaleDraw = gHintRequest = gSimulationHeld = gReturnToTitle = false;
  gPresentTRead = false;
  gPresentT = -1.0f;
  gPresentCounter = gStepTicks = 0;
  gSkipDeadline = 0;
  gSkipConfirmed.store(false);
  gRotationValid = gGameTimeValid = false;
}

void SetOptionsClockForTest(std::uint64_t (*nowNs)()) { gNowNs = nowNs ? nowNs : DefaultNowNs; }
