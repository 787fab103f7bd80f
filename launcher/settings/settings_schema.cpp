// The key schema: every key of "settings.cfg" that the launcher edits, with its kind, default,
// slider range and flags, and the normalisation of value texts into the form the game reads.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "launcher/settings/settings_values.hpp"

namespace SkyharrowLauncher {
namespace {

constexpr SettingSpec B(const char* key, const char* def, bool active = true, bool reset = true) {
  return {key, KindBool, def, 0, 0, 0, active, reset, ""};
}
constexpr SettingSpec F(const char* key, const char* def, float lo, float hi, float step, bool active = true,
                        bool reset = true) {
  return {key, KindFloat, def, lo, hi, step, active, reset, ""};
}
constexpr SettingSpec I(const char* key, const char* def, float lo, float hi, float step, bool reset = true) {
  return {key, KindInt, def, lo, hi, step, true, reset, ""};
}
constexpr SettingSpec C(const char* key, const char* def, const char* choices, bool active = true,
                        bool reset = true) {
  return {key, KindChoice, def, 0, 0, 0, active, reset, choices};
}
constexpr bool kInactive = false;
constexpr bool kKept = false;

constexpr SettingSpec kSpecs[] = {
    B("vr_wrist_visor_enabled", "0"),
    F("vr_wrist_offset_x", "0", -0.5f, 0.5f, 0.005f),
    F("vr_wrist_offset_y", "0", -0.5f, 0.5f, 0.005f),
    F("vr_wrist_offset_z", "0", -0.5f, 0.5f, 0.005f),
    F("vr_wrist_pitch", "40", -180, 180, 1),
    F("vr_wrist_yaw", "-40", -180, 180, 1),
    F("vr_wrist_roll", "50", -180, 180, 1),
    B("vr_custom_layout_enabled", "0"),
    B("vr_custom_menu_long_press", "0"),
    F("vr_custom_menu_hold_seconds", "1", 0.01f, 5, 0.01f),
    F("vr_custom_trigger_threshold", "0.55", 0.05f, 0.95f, 0.01f),
    F("vr_custom_grip_threshold", "0.55", 0.05f, 0.95f, 0.01f),
    F("vr_custom_touchpad_threshold", "0.55", 0.05f, 0.95f, 0.01f),
    F("vr_custom_stick_threshold", "0.55", 0.05f, 0.95f, 0.01f),
    I("vr_custom_label_profile", "0", 0, 6, 1),
    I("vr_custom_move_hand", "0", 0, 1, 1),
    I("vr_custom_look_hand", "1", 0, 1, 1),
    I("vr_custom_visor_hand", "0", 0, 1, 1),
    I("vr_custom_visor_mode", "0", 0, 2, 1),
    I("vr_custom_shoot", "19", 0, 36, 1),
    I("vr_custom_lock", "3", 0, 36, 1),
    I("vr_custom_missile", "20", 0, 36, 1),
    I("vr_custom_map", "4", 0, 36, 1),
    I("vr_custom_morph", "1", 0, 36, 1),
    I("vr_custom_pause", "2", 0, 36, 1),
    I("vr_custom_beam", "18", 0, 36, 1),
    I("vr_custom_jump", "24", 0, 36, 1),
    I("vr_custom_jump_extra", "0", 0, 36, 1),
    I("vr_custom_bomb", "17", 0, 36, 1),
    I("vr_custom_unmorph", "1", 0, 36, 1),
    I("vr_custom_boost", "18", 0, 36, 1),
    I("vr_custom_power_bomb", "20", 0, 36, 1),
    I("vr_custom_spider", "19", 0, 36, 1),
    I("vr_custom_ball_camera", "3", 0, 36, 1),
    I("vr_custom_spring", "24", 0, 36, 1),
    I("vr_custom_confirm", "17", 0, 36, 1),
    I("vr_custom_back", "18", 0, 36, 1),
    I("vr_custom_menu_pause", "2", 0, 36, 1),
    I("vr_custom_menu", "5", 0, 36, 1),
    I("vr_custom_height", "21", 0, 36, 1),
    I("vr_custom_visor_hold", "0", 0, 36, 1),
    I("vr_custom_visor_up", "12", 0, 36, 1),
    I("vr_custom_visor_down", "13", 0, 36, 1),
    I("vr_custom_visor_left", "14", 0, 36, 1),
    I("vr_custom_visor_right", "15", 0, 36, 1),
    B("quick_resume", "1", true, kKept),
    B("vr_enabled", "1"),
    C("vr_controller_mode", "skyharrow", "skyharrow,gamepad,none"),
    C("vr_mirror_view", "left", "normal,both,left,right,none", kInactive),
    F("vr_render_scale", "1", 0.25f, 2, 0.05f),
    F("vr_world_scale", "1.5", 0.5f, 4, 0.05f),
    B("vr_immersive_replay", "1"),
    B("vr_room_scale", "1"),
    B("vr_multiview", "1"),
    C("vr_foveation", "off", "off,low,medium,high"),
    B("vr_direct_present", "1"),
    B("vr_pipelined_rendering", "0"),
    B("vr_deindex_vertices", "1"),
    B("vr_remove_cinematic_bars", "1"),
    B("vr_sky_at_infinity", "1"),
    B("vr_space_warp", "1"),
    B("vr_scan_zoom", "1"),
    F("vr_screen_distance_meters", "1.5", 0.5f, 5, 0.05f),
    F("vr_screen_width_meters", "2", 0.5f, 5, 0.05f),
    F("vr_lean_back_degrees", "0", -45, 45, 1),
    B("vr_passthrough", "1"),
    C("vr_performance_level", "boost", "default,boost,sustained_high,sustained_low,power_savings"),
    F("vr_display_refresh_rate", "0", 0, 120, 1),
    B("vr_diagnostics_logging", "0"),
    B("vr_use_right_hand", "1"),
    B("vr_vr_menu_hold_left_stick", "0"),
    B("vr_vr_menu_requires_head_zone", "0"),
    B("vr_combat_jump_use_primary_button", "0"),
    B("vr_beam_wheel_hud_highlight", "1"),
    B("vr_rumble_enabled", "1"),
    C("vr_rumble_hand", "split", "both,left,right,split"),
    B("vr_grip_inputs_enabled", "1"),
    B("vr_grip_inputs_use_trackpad", "0"),
    F("vr_trackpad_press_threshold", "0.5", 0.05f, 1, 0.05f),
    F("vr_index_grip_press_threshold", "0.5", 0.05f, 1, 0.05f),
    F("vr_rumble_intensity", "1", 0, 1, 0.05f),
    B("vr_xr_dpad_enabled", "1"),
    F("vr_xr_dpad_head_radius", "0.28", 0.08f, 0.28f, 0.01f),
    F("vr_xr_dpad_head_y_below", "0.02", 0.02f, 0.25f, 0.01f),
    F("vr_xr_dpad_deadzone", "0.45", 0.2f, 0.8f, 0.01f),
    B("vr_directional_movement_enabled", "1"),
    B("vr_directional_movement_use_right_stick", "0"),
    B("vr_directional_movement_use_hmd_direction", "0"),
    F("vr_directional_movement_deadzone", "0.25", 0.05f, 0.8f, 0.01f),
    F("vr_directional_movement_speed", "14", 4, 30, 0.25f),
    F("vr_directional_movement_accel", "45", 5, 120, 1),
    F("vr_directional_movement_air_accel", "8", 0, 60, 0.5f),
    F("vr_look_yaw_sensitivity", "1", 0.2f, 3, 0.05f),
    B("vr_snap_turn_enabled", "0"),
    I("vr_snap_turn_degrees", "45", 30, 90, 15),
    B("vr_vr_overlays_enabled", "1"),
    B("vr_height_prompt_enabled", "1", kInactive),
    B("vr_cinematic_screen_enabled", "1"),
    B("vr_vr_menu_floating", "0"),
    B("vr_game_menu_screen_enabled", "0"),
    B("vr_message_box_immersive", "1"),
    B("vr_floating_hud", "0"),
    B("vr_visor_helmet_enabled", "0", kInactive),
    B("vr_position_marker_enabled", "1", kInactive),
    B("vr_frustum_culling_enabled", "1"),
    F("vr_frustum_culling_degrees", "115", 70, 175, 1),
    F("vr_zorvani_hud_distance", "0.1", 0.1f, 3, 0.05f),
    F("vr_zorvani_hud_size", "0.75", 0.1f, 3, 0.05f),
    F("vr_zorvani_hud_offset_up", "0", 0, 1, 0.01f, kInactive),
    F("vr_zorvani_hud_offset_down", "0", 0, 1, 0.01f, kInactive),
    F("vr_zorvani_hud_offset_left", "0", 0, 1, 0.01f, kInactive),
    F("vr_zorvani_hud_offset_right", "0", 0, 1, 0.01f, kInactive),
    B("vr_gun_targeting_enabled", "1", kInactive),
    F("vr_gun_targeting_distance", "60", 10, 120, 1),
    F("vr_gun_targeting_radius", "4", 0.5f, 8, 0.1f),
    F("vr_offset_x", "0", -2, 2, 0.01f),
    F("vr_offset_y", "0", -2, 2, 0.01f),
    F("vr_offset_z", "0", -2, 2, 0.01f),
    F("vr_model_offset_x", "0", -2, 2, 0.01f),
    F("vr_model_offset_y", "0", -2, 2, 0.01f),
    F("vr_model_offset_z", "0", -2, 2, 0.01f),
    F("vr_rot_offset_x", "0", -180, 180, 0.5f),
    F("vr_rot_offset_y", "0", -180, 180, 0.5f),
    F("vr_rot_offset_z", "0", -180, 180, 0.5f),
    I("vr_cannon_texture_slot", "0", 0, 5, 1, kKept),
    C("graphics_backend", "auto", "auto,d3d12,vulkan,d3d11,opengl", true, kKept),
    B("fullscreen", "0", true, kKept),
    B("vsync", "0", true, kKept),
    I("msaa", "1", 1, 4, 3, kKept),
    I("aniso", "16", 1, 16, 1, kKept),
    F("render_scale", "0", 0, 4, 0.25f, true, kKept),
};

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool IsStrictTrue(std::string_view text) { return text == "1" || text == "on" || text == "yes" || text == "true"; }

bool IsChoice(std::string_view choices, std::string_view text) {
  while (!choices.empty()) {
    const size_t comma = choices.find(',');
    if (choices.substr(0, comma) == text) return true;
    if (comma == std::string_view::npos) break;
    choices.remove_prefix(comma + 1);
  }
  return false;
}

std::string_view SkipLeadingSpace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                           text.front() == '\r' || text.front() == '\v' || text.front() == '\f'))
    text.remove_prefix(1);
  return text;
}

// Leading white space and one sign, as strtod and strtol take them.
std::string_view SkipSpaceAndSign(std::string_view text, bool& negative) {
  text = SkipLeadingSpace(text);
  negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  return text;
}

}  // namespace

std::span<const SettingSpec> SettingSpecs() { return kSpecs; }

const SettingSpec* FindSettingSpec(std::string_view key) {
  if (key.empty()) return nullptr;
  for (const SettingSpec& spec : kSpecs)
    if (key == spec.key) return &spec;
  return nullptr;
}

bool ReadLeadingFloat(std::string_view text, double& out) {
  // strtod's prefix rule without its locale: from_chars takes no "+" and no hexadecimal prefix,
  // which the game's own writers never produce either.
  bool negative = false;
  text = SkipSpaceAndSign(text, negative);
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) return false;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (end == text.data()) return false;
  if (ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity, underflow as zero, as strtod gives them.
    const std::string_view read(text.data(), static_cast<size_t>(end - text.data()));
    const bool tiny = read.find("e-") != std::string_view::npos || read.find("E-") != std::string_view::npos;
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  }
  out = negative ? -value : value;
  return true;
}

bool ReadLeadingInt(std::string_view text, int& out) {
  bool negative = false;
  text = SkipSpaceAndSign(text, negative);
  size_t digits = 0;
  long long value = 0;
  constexpr long long kLimit = 1LL << 31;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    if (value <= kLimit) value = value * 10 + (text[digits] - '0');
    ++digits;
  }
  if (digits == 0) return false;
  if (negative) value = -value;
  if (value > std::numeric_limits<int>::max()) value = std::numeric_limits<int>::max();
  if (value < std::numeric_limits<int>::min()) value = std::numeric_limits<int>::min();
  out = static_cast<int>(value);
  return true;
}

std::string FormatSettingFloat(float value) {
  // to_chars with a precision writes the "%g" form without consulting the locale.
  std::array<char, 64> buffer{};
  const auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), static_cast<double>(value), std::chars_format::general, 6);
  if (ec != std::errc()) return "0";
  return std::string(buffer.data(), end);
}

std::string NormalizeSettingValue(const SettingSpec& spec, std::string_view text) {
  switch (spec.kind) {
    case KindBool:
      if (IsVrKey(spec.key)) return IsStrictTrue(text) ? "1" : "0";
      {
        const std::string lower = AsciiLower(text);
        return lower.empty() || lower == "false" || lower == "0" || lower == "off" || lower == "no" ? "0" : "1";
      }
    case KindFloat: {
      double value = 0;
      if (!ReadLeadingFloat(text, value) || !std::isfinite(value)) return spec.defaultText;
      const float narrowed = static_cast<float>(value);
      if (!std::isfinite(narrowed)) return spec.defaultText;
      return FormatSettingFloat(narrowed);
    }
    case KindInt: {
      int value = 0;
      if (!ReadLeadingInt(text, value)) return spec.defaultText;
      return std::to_string(value);
    }
    case KindChoice: {
      const std::string lower = AsciiLower(text);
      return IsChoice(spec.choices, lower) ? lower : std::string(spec.defaultText);
    }
  }
  return spec.defaultText;
}

}  // namespace SkyharrowLauncher
