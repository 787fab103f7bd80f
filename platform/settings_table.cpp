// The table of general settings keys: one row per key, in file order, each with its parse rule,
// its written form, its omit flag and the two self-test samples.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "platform/console/console_interim.hpp"
#include "platform/disc/mods_mount.hpp"
#include "platform/game_options_setting.hpp"
#include "platform/input/input_interim.hpp"
#include "platform/online/livesplit_client.hpp"
#include "platform/options.hpp"
#include "platform/overlay/overlay_interim.hpp"
#include "platform/save_transfer/emulator_folders.hpp"
#include "platform/settings.hpp"
#include "platform/settings_record.hpp"
#include "platform/textures/texture_settings_interim.hpp"

PortSettings gPortSettings;

namespace {

using sv = std::string_view;
PortSettings& S() { return gPortSettings; }

void StoreInt(sv text, std::int32_t lo, std::int32_t hi, std::int32_t& field) {
  std::int32_t v;
  if (ParseSettingInt(text, v) && v >= lo && v <= hi) field = v;
}

void StoreFloat(sv text, float lo, float hi, float& field) {
  float v;
  if (ParseSettingFloat(text, v) && v >= lo && v <= hi) field = v;
}

// Parses a float within the range and hands it to a setter.
template <void (*Setter)(float)>
void ForwardFloat(sv text, float lo, float hi) {
  float v;
  if (ParseSettingFloat(text, v) && v >= lo && v <= hi) Setter(v);
}

void WriteBool(std::string& out, bool v) { WriteSettingByte(out, v ? 1 : 0); }

// Enumerations: the index of the name, or -1.
template <std::size_t N>
int IndexOf(const char* const (&names)[N], sv text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (text == names[i]) return static_cast<int>(i);
  }
  return -1;
}

constexpr const char* kHudSpreadNames[] = {"16:9", "21:9", "full"};
constexpr const char* kAspectNames[] = {"4:3", "16:9", "window"};
constexpr const char* kUiThemeNames[] = {"auto", "kavel", "plain", "halden"};
constexpr const char* kSharpenNames[] = {"off", "dynamic", "always"};
constexpr const char* kBackendNames[] = {"auto", "d3d12", "vulkan", "d3d11", "opengl"};

void WriteName(std::string& out, const char* const* names, int count, int v) {
  if (v >= 0 && v < count) out += names[v];
}

// ---- Rows with their own rules ---------------------------------------------------------------

void ParseSeamlessPickups(sv v) { S().seamless_pickups = (v == "repeats" || v == "2") ? 2 : ParseLooseBool(v) ? 1 : 0; }

void ParseMusicBoost(sv v) {
  StoreInt(v, 100, 200, S().music_boost);
  ApplyAudioBoost();
}

void ParseSfxBoost(sv v) {
  StoreInt(v, 100, 200, S().sfx_boost);
  ApplyAudioBoost();
}

void ParseFov(sv v) {
  float f;
  if (ParseSettingFloat(v, f) && (f == 0.0f || (f >= 30.0f && f <= 120.0f))) S().fov = f;
}

void ParseMsaa(sv v) {
  std::int32_t n;
  if (ParseSettingInt(v, n) && (n == 1 || n == 4)) S().msaa = n;
}

void ParseHudScale(sv v) {
  std::int32_t n;
  if (!ParseSettingInt(v, n)) return;
  if (n == 0) S().hud_scale = 100;
  if (n >= 50 && n <= 100) S().hud_scale = n;
}

void ParseHudSpreadMax(sv v) {
  if (v == "16:9" || v == "16x9") S().hud_spread_max = 0;
  if (v == "21:9" || v == "21x9") S().hud_spread_max = 1;
  if (v == "full" || v == "0") S().hud_spread_max = 2;
}

void ParseAspect(sv v) {
  if (v == "4:3" || v == "4x3") S().aspect = 0;
  if (v == "16:9" || v == "16x9") S().aspect = 1;
  if (v == "window") S().aspect = 2;
}

void ParseUiTheme(sv v) { S().ui_theme = std::max(0, IndexOf(kUiThemeNames, v)); }

void ParseUpscaleSharpen(sv v) {
  const int i = IndexOf(kSharpenNames, v);
  S().upscale_sharpen = i < 0 ? 1 : i;
}

void ParseDynamicResTarget(sv v) { S().dynamic_res_target = std::clamp(LeadingSettingInt(v), 0, 500); }

void ParseDynamicResMin(sv v) {
  const float f = LeadingSettingFloat(v);
  if (std::isfinite(f)) S().dynamic_res_min = std::clamp(f, 0.25f, 4.0f);
}

void ParseUpscaleSharpenAmount(sv v) { S().upscale_sharpen_amount = std::clamp(LeadingSettingInt(v), 0, 100); }

void ParseFpsCap(sv v) {
  const std::int32_t n = LeadingSettingInt(v);
  S().fps_cap = n <= 0 ? 0 : std::clamp(n, 30, 500);
}

void ParseOpengles(sv v) { S().opengles = S().run_opengles = ParseLooseBool(v); }

void ParseGraphicsBackend(sv v) {
  std::int32_t i;
  if (ParseGraphicsBackendName(v, i)) S().graphics_backend = S().run_graphics_backend = i;
}

void ParseStorageClamp(sv v) {
  const std::int32_t n = LeadingSettingInt(v);
  S().storage_clamp = S().run_storage_clamp = n < 0 ? -1 : n == 0 ? 0 : 1;
}

void ParseGpuDriver(sv v) { S().gpu_driver = S().run_gpu_driver = std::string(v); }

void ParseLowPowerGpu(sv v) { S().low_power_gpu = S().run_low_power_gpu = ParseLooseBool(v); }

void ParseDriverWorkarounds(sv v) { S().driver_workarounds = S().run_driver_workarounds = ParseWorkaroundList(v); }

void WriteDriverWorkarounds(std::string& out) {
  bool first = true;
  for (std::uint32_t bit = 0; bit < 5; ++bit) {
    if (!(S().driver_workarounds & (1u << bit))) continue;
    if (!first) out += ',';
    out += kDriverWorkaroundNames[bit];
    first = false;
  }
}

void ParseLiveSplitAddress(sv v) {
  if (!v.empty()) SetLiveSplitAddress(std::string(v));
}

void ParsePhotoSupersample(sv v) {
  std::int32_t n;
  if (ParseSettingInt(v, n)) SetPhotoSupersample(n);
}

void ParsePhotoSpeed(sv v) {
  float f;
  if (ParseSettingFloat(v, f)) SetPhotoSpeed(f);
}

void ParseMouseDpi(sv v) {
  std::int32_t n;
  if (ParseSettingInt(v, n) && n >= 100 && n <= 64000) SetMouseDpi(n);
}

// Third-person offsets take the leading number of the text; the setters clamp finite values.
template <void (*Setter)(float)>
void ParseLeadingFloatTo(sv v) {
  Setter(LeadingSettingFloat(v));
}

// ---- Per-player rows -------------------------------------------------------------------------

template <int P>
void ParsePlayerTwinStick(sv v) {
  if (v.empty()) return ClearPlayerAimOverride(P, 0);
  SetPlayerTwinStick(P, ParseLooseBool(v));
}
template <int P>
void WritePlayerTwinStick(std::string& o) {
  if (HasPlayerAimOverride(P, 0)) WriteBool(o, IsTwinStickActive(P));
}

template <int P, int Override, void (*Setter)(int, float)>
void ParsePlayerRate(sv v) {
  if (v.empty()) return ClearPlayerAimOverride(P, Override);
  float f;
  if (ParseSettingFloat(v, f) && f >= 50.0f && f <= 10000.0f) Setter(P, f);
}
template <int P, int Override, float (*Getter)(int)>
void WritePlayerRate(std::string& o) {
  if (HasPlayerAimOverride(P, Override)) WriteSettingFloat(o, Getter(P));
}

template <int P, int Override, void (*Setter)(int, bool)>
void ParsePlayerAimFlag(sv v) {
  if (v.empty()) return ClearPlayerAimOverride(P, Override);
  Setter(P, ParseLooseBool(v));
}
template <int P, int Override, bool (*Getter)(int)>
void WritePlayerAimFlag(std::string& o) {
  if (HasPlayerAimOverride(P, Override)) WriteBool(o, Getter(P));
}

template <int P>
void ParsePlayerPadPreset(sv v) {
  SetPadPreset(P, v);
}
template <int P>
void WritePlayerPadPreset(std::string& o) {
  o += PadPresetName(P);
}

template <int P, int Slot>
void ParseCellFlag(sv v) {
  struct PortOptionCell& c = S().port_options[P][Slot];
  if (v.empty()) {
    c = {};
    return;
  }
  c.value = ParseLooseBool(v) ? 1.0f : 0.0f;
  c.set = 1;
}
template <int P, int Slot>
void WriteCellFlag(std::string& o) {
  const struct PortOptionCell& c = S().port_options[P][Slot];
  if (c.set) WriteBool(o, c.value != 0.0f);
}

template <int P, int Slot>
void ParseCellGyroMode(sv v) {
  struct PortOptionCell& c = S().port_options[P][Slot];
  if (v.empty()) {
    c = {};
    return;
  }
  std::int32_t n;
  if (!ParseSettingInt(v, n) || n < 1 || n > 4) return;
  c.value = static_cast<float>(n);
  c.set = 1;
}
template <int P, int Slot>
void WriteCellInt(std::string& o) {
  const struct PortOptionCell& c = S().port_options[P][Slot];
  if (c.set) WriteSettingInt(o, static_cast<std::int32_t>(c.value));
}

template <int P, int Slot>
void ParseCellGyroSensitivity(sv v) {
  struct PortOptionCell& c = S().port_options[P][Slot];
  if (v.empty()) {
    c = {};
    return;
  }
  float f;
  if (!ParseSettingFloat(v, f) || f < 0.1f || f > 10.0f) return;
  c.value = f;
  c.set = 1;
}
template <int P, int Slot>
void WriteCellFloat(std::string& o) {
  const struct PortOptionCell& c = S().port_options[P][Slot];
  if (c.set) WriteSettingFloat(o, c.value);
}

bool StickAimSplitOf(int p) { return StickAimSplit(p); }
bool FlickStickOf(int p) { return FlickStick(p); }

}  // namespace

// A row whose value a PortSettings field holds.
#define ROW_BOOL(k, a, b)                                                                              \
  {#k, [](sv v) { S().k = ParseLooseBool(v); }, [](std::string& o) { WriteBool(o, S().k); }, 0, a, b}
#define ROW_INT(k, lo, hi, a, b)                                                                          \
  {#k, [](sv v) { StoreInt(v, lo, hi, S().k); }, [](std::string& o) { WriteSettingInt(o, S().k); }, 0, a, \
   b}
#define ROW_FLOAT(k, lo, hi, a, b)                                                                           \
  {#k, [](sv v) { StoreFloat(v, lo, hi, S().k); }, [](std::string& o) { WriteSettingFloat(o, S().k); }, 0, \
   a, b}
// A boolean row held by another subsystem's setter and getter.
#define ROW_HELD_BOOL(k, Setter, Getter, a, b) \
  {#k, [](sv v) { Setter(ParseLooseBool(v)); }, [](std::string& o) { WriteBool(o, Getter()); }, 0, a, b}
#define ROW_HELD_FLOAT(k, lo, hi, Setter, Getter, a, b)                                                       \
  {#k, [](sv v) { ForwardFloat<Setter>(v, lo, hi); }, [](std::string& o) { WriteSettingFloat(o, Getter); }, \
   0, a, b}
#define ROW_ENUM(k, names, parse, a, b)                                                                      \
  {#k, parse, [](std::string& o) { WriteName(o, names, static_cast<int>(std::size(names)), S().k); }, 0, a, \
   b}

#define PLAYER_ROWS(N, P)                                                                                     \
  {"p" #N ".twin_stick", ParsePlayerTwinStick<P>, WritePlayerTwinStick<P>, 1, "1", "0"},                      \
      {"p" #N ".stick_aim_rate", ParsePlayerRate<P, 1, SetPlayerStickAimRate>,                                \
       WritePlayerRate<P, 1, StickAimRate>, 1, "900", "1200"},                                                \
      {"p" #N ".stick_aim_split", ParsePlayerAimFlag<P, 2, SetPlayerStickAimSplit>,                           \
       WritePlayerAimFlag<P, 2, StickAimSplitOf>, 1, "1", "0"},                                               \
      {"p" #N ".stick_aim_rate_y", ParsePlayerRate<P, 3, SetPlayerStickAimRateY>,                             \
       WritePlayerRate<P, 3, StickAimRateY>, 1, "900", "1200"},                                               \
      {"p" #N ".flick_stick", ParsePlayerAimFlag<P, 4, SetPlayerFlickStick>,                                  \
       WritePlayerAimFlag<P, 4, FlickStickOf>, 1, "1", "0"},                                                  \
      {"p" #N ".pad_preset", ParsePlayerPadPreset<P>, WritePlayerPadPreset<P>, 1, "ostravel", "southpaw"},    \
      {"p" #N ".lockon_toggle", ParseCellFlag<P, kSlotLockOnToggle>, WriteCellFlag<P, kSlotLockOnToggle>, 1, \
       "1", "0"},                                                                                             \
      {"p" #N ".sticky_charge", ParseCellFlag<P, kSlotStickyCharge>, WriteCellFlag<P, kSlotStickyCharge>, 1, \
       "1", "0"},                                                                                             \
      {"p" #N ".rapid_charge", ParseCellFlag<P, kSlotRapidCharge>, WriteCellFlag<P, kSlotRapidCharge>, 1,    \
       "1", "0"},                                                                                             \
      {"p" #N ".auto_aim", ParseCellFlag<P, kSlotAutoAim>, WriteCellFlag<P, kSlotAutoAim>, 1, "1", "0"},     \
      {"p" #N ".lock_on_free_aim", ParseCellFlag<P, kSlotLockOnFreeAim>, WriteCellFlag<P, kSlotLockOnFreeAim>, \
       1, "1", "0"},                                                                                          \
      {"p" #N ".gyro_aim", ParseCellFlag<P, kSlotGyroAim>, WriteCellFlag<P, kSlotGyroAim>, 1, "1", "0"},     \
      {"p" #N ".gyro_mode", ParseCellGyroMode<P, kSlotGyroMode>, WriteCellInt<P, kSlotGyroMode>, 1, "2",     \
       "1"},                                                                                                  \
      {"p" #N ".gyro_sensitivity", ParseCellGyroSensitivity<P, kSlotGyroSensitivity>,                         \
       WriteCellFloat<P, kSlotGyroSensitivity>, 1, "2", "1"},                                                 \
      {"p" #N ".gyro_split", ParseCellFlag<P, kSlotGyroSplit>, WriteCellFlag<P, kSlotGyroSplit>, 1, "1",     \
       "0"},                                                                                                  \
  {                                                                                                           \
    "p" #N ".gyro_sensitivity_y", ParseCellGyroSensitivity<P, kSlotGyroSensitivityY>,                         \
        WriteCellFloat<P, kSlotGyroSensitivityY>, 1, "2", "1"                                                 \
  }

constexpr SettingEntry kSettingsTable[] = {
    ROW_BOOL(original_experience, "1", "0"),
    ROW_BOOL(skip_cinematics, "1", "0"),
    {"seamless_pickups", ParseSeamlessPickups, [](std::string& o) { WriteSettingInt(o, S().seamless_pickups); }, 0,
     "1", "2"},
    ROW_BOOL(unlock_hard_mode, "1", "0"),
    ROW_BOOL(unlock_galleries, "1", "0"),
    ROW_FLOAT(damage_taken, 0.1f, 10.0f, "0.5", "3"),
    ROW_FLOAT(damage_dealt, 0.1f, 10.0f, "0.5", "3"),
    ROW_BOOL(unlock_beam_doors, "1", "0"),
    ROW_BOOL(stack_beams, "1", "0"),
    ROW_BOOL(stack_beams_skip_dark, "1", "0"),
    ROW_BOOL(fast_morph, "1", "0"),
    ROW_BOOL(pointer_menus, "1", "0"),
    ROW_BOOL(menu_exit, "1", "0"),
    ROW_BOOL(map_swap_fingers, "1", "0"),
    ROW_BOOL(map_invert_x, "1", "0"),
    ROW_BOOL(map_invert_y, "1", "0"),
    ROW_BOOL(ball_cam, "1", "0"),
    ROW_INT(ball_cam_speed, 25, 400, "50", "200"),
    ROW_BOOL(walk_speed_enabled, "1", "0"),
    ROW_INT(walk_speed, 50, 200, "50", "200"),
    ROW_INT(scan_speed, 50, 400, "50", "400"),
    ROW_INT(beam_switch_speed, 100, 400, "100", "400"),
    {"music_boost", ParseMusicBoost, [](std::string& o) { WriteSettingInt(o, S().music_boost); }, 0, "100", "200"},
    {"sfx_boost", ParseSfxBoost, [](std::string& o) { WriteSettingInt(o, S().sfx_boost); }, 0, "100", "200"},
    ROW_INT(elevator_ride, 0, 2, "0", "2"),
    ROW_INT(rotating_rooms, 0, 1, "0", "1"),
    ROW_INT(combo_beam_cost, 0, 30, "0", "30"),
    ROW_INT(combo_missile_cost, 0, 5, "0", "5"),
    ROW_INT(beam_ammo_per_expansion, 50, 100, "50", "100"),
    ROW_INT(portal_transition, 0, 2, "0", "2"),
    ROW_INT(prompt_glyphs, 0, 5, "0", "5"),
    ROW_BOOL(minimap_tap, "1", "0"),
    ROW_INT(map_pickups, 0, 2, "0", "2"),
    ROW_BOOL(map_pickup_kinds, "1", "0"),
    ROW_BOOL(reveal_map, "1", "0"),
    ROW_BOOL(igt_timer, "1", "0"),
    ROW_INT(language, 0, 6, "0", "6"),
    ROW_INT(hint_delay, 0, 30, "0", "30"),
    ROW_BOOL(spring_ball, "1", "0"),
    ROW_BOOL(spring_ball_flick, "1", "0"),
    ROW_FLOAT(spring_ball_flick_rate, 2.0f, 20.0f, "2", "20"),
    ROW_BOOL(quick_resume, "1", "0"),
    ROW_BOOL(lockon_toggle, "1", "0"),
    ROW_BOOL(aim_lock_on, "1", "0"),
    ROW_BOOL(scan_shoot, "1", "0"),
    ROW_BOOL(spider_toggle, "1", "0"),
    ROW_BOOL(sticky_charge, "1", "0"),
    ROW_BOOL(rapid_charge, "1", "0"),
    ROW_BOOL(auto_aim, "1", "0"),
    ROW_BOOL(pointer_aim, "1", "0"),
    ROW_INT(pointer_aim_box, 20, 95, "50", "70"),
    ROW_INT(pointer_aim_turn, 30, 720, "180", "360"),
    ROW_BOOL(gyro_aim, "1", "0"),
    ROW_INT(gyro_source, 0, 2, "0", "1"),
    ROW_INT(gyro_space, 0, 4, "1", "2"),
    ROW_INT(gyro_auto_calibrate, 0, 2, "1", "2"),
    ROW_FLOAT(gyro_smoothing, 0.0f, 50.0f, "0", "10"),
    ROW_FLOAT(gyro_tightening, 0.0f, 50.0f, "0", "5"),
    ROW_FLOAT(gyro_cursor_angle, 5.0f, 180.0f, "40", "60"),
    ROW_INT(gyro_mode, 1, 4, "2", "1"),
    ROW_FLOAT(gyro_sensitivity, 0.1f, 10.0f, "2", "1"),
    ROW_BOOL(gyro_cursor_camera, "1", "0"),
    ROW_BOOL(gyro_split, "1", "0"),
    ROW_FLOAT(gyro_sensitivity_y, 0.1f, 10.0f, "2", "1"),
    ROW_BOOL(lock_on_free_aim, "1", "0"),
    ROW_BOOL(hand_on_cannon, "1", "0"),
    ROW_BOOL(reset_aim_both, "1", "0"),
    ROW_BOOL(menu_standard_buttons, "1", "0"),
    {"emulator_folder", [](sv v) { SetEmulatorFolder(std::string(v)); },
     [](std::string& o) { o += EmulatorFolder(); }, 1, "/tmp/zk2-emu-a", "/tmp/zk2-emu-b"},
    ROW_HELD_BOOL(share_emulator_card, SetShareEmulatorCard, ShareEmulatorCardEnabled, "1", "0"),
    ROW_HELD_BOOL(texture_pack, SetTexturePackEnabled, TexturePackEnabled, "0", "1"),
    ROW_HELD_BOOL(mirror_tessary_save, SetMirrorTessarySave, MirrorTessarySaveEnabled, "1", "0"),
    ROW_HELD_BOOL(mouse_aim, SetMouseAim, MouseAimSetting, "1", "0"),
    ROW_HELD_BOOL(mouse_invert_x, SetMouseInvertX, MouseInvertX, "1", "0"),
    ROW_HELD_BOOL(mouse_invert_y, SetMouseInvertY, MouseInvertY, "1", "0"),
    ROW_HELD_FLOAT(mouse_sensitivity, 0.0001f, 0.1f, SetMouseSensitivity, MouseSensitivity(), "0.0035", "0.007"),
    ROW_HELD_BOOL(mouse_sensitivity_split, SetMouseSensitivitySplit, MouseSensitivitySplit, "1", "0"),
    ROW_HELD_FLOAT(mouse_sensitivity_y, 0.0001f, 0.1f, SetMouseSensitivityY, MouseSensitivityY(), "0.0035", "0.007"),
    {"mouse_dpi", ParseMouseDpi, [](std::string& o) { WriteSettingInt(o, MouseDpi()); }, 0, "800", "1600"},
    {"pad_preset", ParsePlayerPadPreset<0>, WritePlayerPadPreset<0>, 1, "ostravel", "southpaw"},
    ROW_HELD_BOOL(twin_stick, SetTwinStick, TwinStickSetting, "1", "0"),
    ROW_HELD_FLOAT(stick_aim_rate, 50.0f, 10000.0f, SetStickAimRate, StickAimRate(0), "900", "1200"),
    {"stick_aim_split", [](sv v) { SetStickAimSplit(ParseLooseBool(v)); },
     [](std::string& o) { WriteBool(o, StickAimSplit(0)); }, 0, "1", "0"},
    ROW_HELD_FLOAT(stick_aim_rate_y, 50.0f, 10000.0f, SetStickAimRateY, StickAimRateY(0), "900", "1200"),
    {"flick_stick", [](sv v) { SetFlickStick(ParseLooseBool(v)); }, [](std::string& o) { WriteBool(o, FlickStick(0)); },
     0, "1", "0"},
    ROW_HELD_FLOAT(flick_stick_outer_deadzone, 0.0f, 50.0f, SetFlickStickOuterDeadzone, FlickStickOuterDeadzone(), "10",
                   "20"),
    ROW_HELD_BOOL(touch_flick_stick, SetTouchFlickStick, TouchFlickStick, "1", "0"),
    ROW_BOOL(card_backup, "1", "0"),
    ROW_BOOL(log_file, "1", "0"),
    ROW_BOOL(no_helmet, "1", "0"),
    ROW_HELD_BOOL(third_person, SetThirdPersonSetting, ThirdPersonSetting, "1", "0"),
    {"third_person_distance", ParseLeadingFloatTo<SetThirdPersonDistance>,
     [](std::string& o) { WriteSettingFloat(o, ThirdPersonOffsets().distance); }, 0, "2.5", "4"},
    {"third_person_shoulder", ParseLeadingFloatTo<SetThirdPersonShoulder>,
     [](std::string& o) { WriteSettingFloat(o, ThirdPersonOffsets().shoulder); }, 0, "0.7", "-0.5"},
    {"third_person_height", ParseLeadingFloatTo<SetThirdPersonHeight>,
     [](std::string& o) { WriteSettingFloat(o, ThirdPersonOffsets().height); }, 0, "0.5", "0"},
    {"tessary_radial_selectors", [](sv v) { SetTessaryRadialSelectorsValue(ParseLooseBool(v)); },
     [](std::string& o) { WriteBool(o, S().tessary_radial_selectors); }, 0, "1", "0"},
    ROW_BOOL(no_visor_fx, "1", "0"),
    ROW_BOOL(cinema_bars, "1", "0"),
    ROW_BOOL(secondary_crosshairs, "1", "0"),
    ROW_BOOL(crosshair_dark, "1", "0"),
    ROW_BOOL(crosshair_echo, "1", "0"),
    ROW_BOOL(ball_bars, "1", "0"),
    ROW_BOOL(dark_visor_full, "1", "0"),
    ROW_INT(dark_visor_static, 0, 100, "50", "100"),
    ROW_BOOL(infinite_beam_ammo, "1", "0"),
    ROW_BOOL(dark_world_light_music, "1", "0"),
    ROW_INT(hud_opacity_echo, -1, 100, "-1", "40"),
    ROW_INT(hud_opacity_dark, -1, 100, "-1", "40"),
    ROW_INT(hud_opacity_scan, -1, 100, "-1", "40"),
    {"fov", ParseFov, [](std::string& o) { WriteSettingFloat(o, S().fov); }, 0, "45", "72.5"},
    ROW_BOOL(gun_follows_fov, "1", "0"),
    ROW_FLOAT(gun_fov, 45.0f, 120.0f, "45", "72.5"),
    {"gun_offset", [](sv v) { ParseSettingVec3(v, S().gun_offset, -1.0f); },
     [](std::string& o) { WriteSettingVec3(o, S().gun_offset); }, 0, "0.5,-0.25,1", "0,0,0"},
    {"msaa", ParseMsaa, [](std::string& o) { WriteSettingInt(o, S().msaa); }, 0, "4", "1"},
    ROW_INT(aniso, 1, 16, "8", "16"),
    {"hud_scale", ParseHudScale, [](std::string& o) { WriteSettingInt(o, S().hud_scale); }, 0, "50", "100"},
    ROW_INT(scan_spread, 0, 100, "0", "100"),
    ROW_INT(ui_scale, 50, 200, "50", "150"),
    ROW_BOOL(vsync, "1", "0"),
    ROW_BOOL(fullscreen, "1", "0"),
    ROW_BOOL(frame_limit, "1", "0"),
    ROW_BOOL(smooth_frames, "1", "0"),
    ROW_BOOL(pose_interpolation, "1", "0"),
    ROW_BOOL(particle_interpolation, "1", "0"),
    ROW_BOOL(look_interpolation, "1", "0"),
    ROW_BOOL(hud_wide, "1", "0"),
    ROW_ENUM(hud_spread_max, kHudSpreadNames, ParseHudSpreadMax, "16:9", "full"),
    ROW_FLOAT(render_scale, 0.0f, 4.0f, "0.5", "2"),
    ROW_ENUM(aspect, kAspectNames, ParseAspect, "16:9", "4:3"),
    ROW_BOOL(overlay_windowed, "1", "0"),
    ROW_ENUM(ui_theme, kUiThemeNames, ParseUiTheme, "plain", "auto"),
    ROW_BOOL(aim_crosshair, "1", "0"),
    ROW_INT(crosshair_style, 0, 2, "0", "2"),
    ROW_INT(crosshair_size, 25, 100, "25", "100"),
    ROW_INT(crosshair_opacity, 0, 500, "0", "300"),
    {"crosshair_color", [](sv v) { ParseSettingVec3(v, S().crosshair_color, 0.0f); },
     [](std::string& o) { WriteSettingVec3(o, S().crosshair_color); }, 0, "1,0.5,0", "0,0.25,1"},
    ROW_BOOL(crosshair_custom_color, "1", "0"),
    ROW_HELD_BOOL(livesplit, SetLiveSplitEnabled, LiveSplitEnabled, "1", "0"),
    {"livesplit_address", ParseLiveSplitAddress, [](std::string& o) { o += LiveSplitAddress(); }, 0,
     "127.0.0.1:16834", "localhost:1"},
    ROW_HELD_BOOL(livesplit_split_upgrades, SetLiveSplitSplitUpgrades, LiveSplitSplitUpgrades, "1", "0"),
    ROW_BOOL(discord, "1", "0"),
    ROW_BOOL(update_check, "1", "0"),
    ROW_BOOL(ui_sounds, "1", "0"),
    ROW_HELD_BOOL(mods, SetModsEnabled, ModsEnabled, "1", "0"),
    {"mods_disabled", [](sv v) { SetDisabledModsSetting(std::string(v)); },
     [](std::string& o) { o += DisabledModsSetting(); }, 1, "a/b", "c"},
    {"suit_colour_zaziz", [](sv v) { ParseSuitColourSetting(0, v); },
     [](std::string& o) { o += SuitColourToText(0); }, 1, "FF4000,-", "-,2050FF"},
    {"suit_colour_dark", [](sv v) { ParseSuitColourSetting(1, v); },
     [](std::string& o) { o += SuitColourToText(1); }, 1, "FF4000", "2050FF"},
    {"suit_colour_light", [](sv v) { ParseSuitColourSetting(2, v); },
     [](std::string& o) { o += SuitColourToText(2); }, 1, "FF4000,-", "-,2050FF"},
    {"photo_supersample", ParsePhotoSupersample, [](std::string& o) { WriteSettingInt(o, PhotoSupersample()); }, 0,
     "4", "1"},
    {"photo_speed", ParsePhotoSpeed, [](std::string& o) { WriteSettingFloat(o, PhotoSpeed()); }, 0, "4", "1.5"},
    ROW_BOOL(show_shader_compilation, "1", "0"),
    ROW_BOOL(show_menu_hint, "1", "0"),
    ROW_BOOL(show_cheats, "1", "0"),
    ROW_BOOL(per_pixel_lighting, "1", "0"),
    ROW_BOOL(dynamic_res, "1", "0"),
    {"dynamic_res_target", ParseDynamicResTarget, [](std::string& o) { WriteSettingInt(o, S().dynamic_res_target); },
     0, "0", "60"},
    {"dynamic_res_min", ParseDynamicResMin, [](std::string& o) { WriteSettingFloat(o, S().dynamic_res_min); }, 0,
     "0.5", "0.75"},
    ROW_ENUM(upscale_sharpen, kSharpenNames, ParseUpscaleSharpen, "off", "always"),
    {"upscale_sharpen_amount", ParseUpscaleSharpenAmount,
     [](std::string& o) { WriteSettingInt(o, S().upscale_sharpen_amount); }, 0, "0", "80"},
    {"fps_cap", ParseFpsCap, [](std::string& o) { WriteSettingInt(o, S().fps_cap); }, 0, "0", "144"},
    {"opengles", ParseOpengles, [](std::string& o) { WriteBool(o, S().opengles); }, 0, "1", "0"},
    ROW_ENUM(graphics_backend, kBackendNames, ParseGraphicsBackend, "d3d12", "vulkan"),
    {"storage_clamp", ParseStorageClamp, [](std::string& o) { WriteSettingInt(o, S().storage_clamp); }, 0, "-1",
     "1"},
    {"gpu_driver", ParseGpuDriver, [](std::string& o) { o += S().gpu_driver; }, 0, "turnip", ""},
    {"low_power_gpu", ParseLowPowerGpu, [](std::string& o) { WriteBool(o, S().low_power_gpu); }, 0, "1", "0"},
    {"driver_workarounds", ParseDriverWorkarounds, WriteDriverWorkarounds, 1, "keep_depth",
     "unmonitored_fence,validation"},
    PLAYER_ROWS(2, 1),
    PLAYER_ROWS(3, 2),
    PLAYER_ROWS(4, 3),
    {"disc_path", [](sv v) { StoreRememberedDiscPathFromFile(v); },
     [](std::string& o) { o += GetRememberedDiscPath(); }, 1, "/a/disc.iso", "/b/disc.iso"},
    {"game_options", [](sv v) { StoreGameOptionsTextFromFile(v); },
     [](std::string& o) { o += GameOptionsText(); }, 1, "0a1b", "ff"},
};

static_assert(std::size(kSettingsTable) == kSettingsTableSize);
