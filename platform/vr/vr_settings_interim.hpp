#pragma once
// Stand-in for the VR game integration's settings record: the 137 "vr_" keys with their
// defaults, text rules and written forms, the VR section of "settings.cfg", the environment
// overrides and the settings folder. Applying the record reaches no renderer or runtime yet.
#include <cstdint>
#include <string>
#include <string_view>

// The VR keys in file order: X(kind, key, default, low, high). Enumerations carry their word
// list's id in `low`.
#define ZK2_VR_SETTING_KEYS(X)                                   \
  X(Flag, vr_custom_layout_enabled, 0, 0, 0)                     \
  X(Flag, vr_custom_menu_long_press, 0, 0, 0)                    \
  X(Float, vr_custom_menu_hold_seconds, 1.0f, 0.01f, 5.0f)       \
  X(Float, vr_custom_trigger_threshold, 0.55f, 0.05f, 0.95f)     \
  X(Float, vr_custom_grip_threshold, 0.55f, 0.05f, 0.95f)        \
  X(Float, vr_custom_touchpad_threshold, 0.55f, 0.05f, 0.95f)    \
  X(Float, vr_custom_stick_threshold, 0.55f, 0.05f, 0.95f)       \
  X(Flag, vr_wrist_visor_enabled, 0, 0, 0)                       \
  X(Float, vr_wrist_offset_x, 0.0f, -0.5f, 0.5f)                 \
  X(Float, vr_wrist_offset_y, 0.0f, -0.5f, 0.5f)                 \
  X(Float, vr_wrist_offset_z, 0.0f, -0.5f, 0.5f)                 \
  X(Float, vr_wrist_pitch, 40.0f, -180.0f, 180.0f)               \
  X(Float, vr_wrist_yaw, -40.0f, -180.0f, 180.0f)                \
  X(Float, vr_wrist_roll, 50.0f, -180.0f, 180.0f)                \
  X(Int, vr_custom_label_profile, 0, 0, 6)                       \
  X(Int, vr_custom_move_hand, 0, 0, 1)                           \
  X(Int, vr_custom_look_hand, 1, 0, 1)                           \
  X(Int, vr_custom_visor_hand, 0, 0, 1)                          \
  X(Int, vr_custom_visor_mode, 0, 0, 2)                          \
  X(Int, vr_custom_shoot, 19, 0, 36)                             \
  X(Int, vr_custom_lock, 3, 0, 36)                               \
  X(Int, vr_custom_missile, 20, 0, 36)                           \
  X(Int, vr_custom_map, 4, 0, 36)                                \
  X(Int, vr_custom_morph, 1, 0, 36)                              \
  X(Int, vr_custom_pause, 2, 0, 36)                              \
  X(Int, vr_custom_beam, 18, 0, 36)                              \
  X(Int, vr_custom_jump, 24, 0, 36)                              \
  X(Int, vr_custom_jump_extra, 0, 0, 36)                         \
  X(Int, vr_custom_bomb, 17, 0, 36)                              \
  X(Int, vr_custom_unmorph, 1, 0, 36)                            \
  X(Int, vr_custom_boost, 18, 0, 36)                             \
  X(Int, vr_custom_power_bomb, 20, 0, 36)                        \
  X(Int, vr_custom_spider, 19, 0, 36)                            \
  X(Int, vr_custom_ball_camera, 3, 0, 36)                        \
  X(Int, vr_custom_spring, 24, 0, 36)                            \
  X(Int, vr_custom_confirm, 17, 0, 36)                           \
  X(Int, vr_custom_back, 18, 0, 36)                              \
  X(Int, vr_custom_menu_pause, 2, 0, 36)                         \
  X(Int, vr_custom_menu, 5, 0, 36)                               \
  X(Int, vr_custom_height, 21, 0, 36)                            \
  X(Int, vr_custom_visor_hold, 0, 0, 36)                         \
  X(Int, vr_custom_visor_up, 12, 0, 36)                          \
  X(Int, vr_custom_visor_down, 13, 0, 36)                        \
  X(Int, vr_custom_visor_left, 14, 0, 36)                        \
  X(Int, vr_custom_visor_right, 15, 0, 36)                       \
  X(Flag, vr_enabled, 1, 0, 0)                                   \
  X(Flag, vr_required, 0, 0, 0)                                  \
  X(Enum, vr_mirror_view, 2, 0, 0)                               \
  X(Enum, vr_controller_mode, 0, 1, 0)                           \
  X(UInt, vr_frame_interpolation_fps, 0u, 0u, 240u)              \
  X(Float, vr_render_scale, 1.0f, 0.25f, 2.0f)                   \
  X(Float, vr_lean_back_degrees, 0.0f, -45.0f, 45.0f)            \
  X(Flag, vr_passthrough, 1, 0, 0)                               \
  X(Flag, vr_diagnostics_logging, 0, 0, 0)                       \
  X(Flag, vr_immersive_replay, 1, 0, 0)                          \
  X(Flag, vr_multiview, 1, 0, 0)                                 \
  X(Enum, vr_foveation, 0, 2, 0)                                 \
  X(Flag, vr_direct_present, 1, 0, 0)                            \
  X(Flag, vr_pipelined_rendering, 0, 0, 0)                       \
  X(Flag, vr_deindex_vertices, 1, 0, 0)                          \
  X(Text, vr_performance_level, "boost", 0, 0)                   \
  X(Float, vr_display_refresh_rate, 0.0f, 0.0f, 144.0f)          \
  X(Float, vr_screen_distance_meters, 1.5f, 0.25f, 10.0f)        \
  X(Float, vr_screen_width_meters, 2.0f, 0.25f, 10.0f)           \
  X(Flag, vr_cinematic_screen_enabled, 1, 0, 0)                  \
  X(Flag, vr_game_menu_screen_enabled, 0, 0, 0)                  \
  X(Flag, vr_message_box_immersive, 1, 0, 0)                     \
  X(Flag, vr_floating_hud, 0, 0, 0)                              \
  X(Flag, vr_builtin_patches_enabled, 1, 0, 0)                   \
  X(Flag, vr_patch_no_idle_sway, 1, 0, 0)                        \
  X(Flag, vr_patch_disable_arm_cannon_idle_fidget, 1, 0, 0)      \
  X(Flag, vr_patch_cannon_rotation, 1, 0, 0)                     \
  X(Flag, vr_patch_gun_ray_target, 1, 0, 0)                      \
  X(Flag, vr_patch_reticle, 1, 0, 0)                             \
  X(Flag, vr_use_right_hand, 1, 0, 0)                            \
  X(Float, vr_offset_x, 0.0f, -2.0f, 2.0f)                       \
  X(Float, vr_offset_y, 0.0f, -2.0f, 2.0f)                       \
  X(Float, vr_offset_z, 0.0f, -2.0f, 2.0f)                       \
  X(Float, vr_model_offset_x, 0.0f, -2.0f, 2.0f)                 \
  X(Float, vr_model_offset_y, 0.0f, -2.0f, 2.0f)                 \
  X(Float, vr_model_offset_z, 0.0f, -2.0f, 2.0f)                 \
  X(Float, vr_rot_offset_x, 0.0f, -180.0f, 180.0f)               \
  X(Float, vr_rot_offset_y, 0.0f, -180.0f, 180.0f)               \
  X(Float, vr_rot_offset_z, 0.0f, -180.0f, 180.0f)               \
  X(Float, vr_world_scale, 1.5f, 0.1f, 50.0f)                    \
  X(Flag, vr_rumble_enabled, 1, 0, 0)                            \
  X(Float, vr_rumble_intensity, 1.0f, 0.0f, 1.0f)                \
  X(Enum, vr_rumble_hand, 3, 3, 0)                               \
  X(Flag, vr_grip_inputs_enabled, 1, 0, 0)                       \
  X(Flag, vr_grip_inputs_use_trackpad, 0, 0, 0)                  \
  X(Float, vr_trackpad_press_threshold, 0.5f, 0.05f, 1.0f)       \
  X(Float, vr_index_grip_press_threshold, 0.5f, 0.05f, 1.0f)     \
  X(Flag, vr_combat_jump_use_primary_button, 0, 0, 0)            \
  X(Flag, vr_gun_targeting_enabled, 1, 0, 0)                     \
  X(Flag, vr_cannon_targeting, 1, 0, 0)                          \
  X(Flag, vr_room_scale, 1, 0, 0)                                \
  X(Float, vr_gun_targeting_distance, 60.0f, 1.0f, 200.0f)       \
  X(Float, vr_gun_targeting_radius, 4.0f, 0.1f, 25.0f)           \
  X(Flag, vr_visor_helmet_enabled, 0, 0, 0)                      \
  X(Flag, vr_vr_overlays_enabled, 1, 0, 0)                       \
  X(Flag, vr_height_prompt_enabled, 1, 0, 0)                     \
  X(Flag, vr_vr_menu_hold_left_stick, 0, 0, 0)                   \
  X(Flag, vr_vr_menu_requires_head_zone, 0, 0, 0)                \
  X(Flag, vr_vr_menu_floating, 0, 0, 0)                          \
  X(Flag, vr_frustum_culling_enabled, 1, 0, 0)                   \
  X(Flag, vr_remove_cinematic_bars, 1, 0, 0)                     \
  X(Flag, vr_sky_at_infinity, 1, 0, 0)                           \
  X(Flag, vr_space_warp, 1, 0, 0)                                \
  X(Flag, vr_scan_zoom, 1, 0, 0)                                 \
  X(Flag, vr_beam_wheel_hud_highlight, 1, 0, 0)                  \
  X(Flag, vr_look_to_lock_on, 1, 0, 0)                           \
  X(Flag, vr_look_to_grapple, 1, 0, 0)                           \
  X(Flag, vr_look_lock_no_camera_turn, 0, 0, 0)                  \
  X(Float, vr_frustum_culling_degrees, 115.0f, 70.0f, 175.0f)    \
  X(Float, vr_zorvani_hud_distance, 0.1f, 0.1f, 3.0f)            \
  X(Float, vr_zorvani_hud_size, 0.75f, 0.1f, 3.0f)               \
  X(Float, vr_zorvani_hud_offset_up, 0.0f, -1.0f, 1.0f)          \
  X(Float, vr_zorvani_hud_offset_down, 0.0f, -1.0f, 1.0f)        \
  X(Float, vr_zorvani_hud_offset_left, 0.0f, -1.0f, 1.0f)        \
  X(Float, vr_zorvani_hud_offset_right, 0.0f, -1.0f, 1.0f)       \
  X(Flag, vr_position_marker_enabled, 1, 0, 0)                   \
  X(Flag, vr_xr_dpad_enabled, 1, 0, 0)                           \
  X(Float, vr_xr_dpad_head_radius, 0.28f, 0.05f, 0.6f)           \
  X(Float, vr_xr_dpad_head_y_below, 0.02f, 0.0f, 0.6f)           \
  X(Float, vr_xr_dpad_deadzone, 0.45f, 0.05f, 0.95f)             \
  X(Flag, vr_directional_movement_enabled, 1, 0, 0)              \
  X(Flag, vr_directional_movement_use_right_stick, 0, 0, 0)      \
  X(Flag, vr_directional_movement_use_hmd_direction, 0, 0, 0)    \
  X(Float, vr_directional_movement_deadzone, 0.25f, 0.0f, 0.95f) \
  X(Float, vr_directional_movement_speed, 14.0f, 1.0f, 60.0f)    \
  X(Float, vr_directional_movement_accel, 45.0f, 1.0f, 120.0f)   \
  X(Float, vr_directional_movement_air_accel, 8.0f, 0.0f, 60.0f) \
  X(Float, vr_look_yaw_sensitivity, 1.0f, 0.2f, 3.0f)            \
  X(Flag, vr_snap_turn_enabled, 0, 0, 0)                         \
  X(Int, vr_snap_turn_degrees, 45, 15, 90)                       \
  X(Int, vr_vr_state_slot, 1, 1, 10)                             \
  X(Int, vr_cannon_texture_slot, 0, 0, 5)

namespace PortVr {

using VrFlag = std::uint8_t;
using VrFloat = float;
using VrInt = std::int32_t;
using VrUInt = std::uint32_t;
using VrEnum = std::uint8_t;
using VrText = std::string;

// The VR settings record: one field per key, named like the key.
struct VrSettings {
#define ZK2_VR_FIELD(kind, key, def, lo, hi) Vr##kind key = def;
  ZK2_VR_SETTING_KEYS(ZK2_VR_FIELD)
#undef ZK2_VR_FIELD
};

inline constexpr int kVrSettingKeyCount = 137;

// A copy of the record, taken under its mutex.
VrSettings GetSettings();
// Replaces the whole record, applies it and marks the settings file for saving.
void SetSettings(const VrSettings& settings);
// Pushes the record's values to their owners.
void ApplySettings();
// Sets one field from text; false unless the key is one of the VR keys.
bool SetSettingFromText(std::string_view key, std::string_view value);
// Appends "# VR (Skyharrow)\n" and one line per VR key.
void WriteSettingsSection(std::string& out);
// ZK2_VR, ZK2_VR_MIRROR, ZK2_VR_LOG and ZK2_FOVEATION, when set and not empty.
void ApplyEnvironmentOverrides();

// How many times the record was applied; tests only.
int ApplyCountForTest();
// Puts the record back to its defaults; tests only.
void ResetSettingsForTest();

}  // namespace PortVr

// The names the port runtime calls.
void SetVrSettingsFolder(const std::string& folder);
std::string VrSettingsFolder();
inline void ApplyVrEnvironmentOverrides() { PortVr::ApplyEnvironmentOverrides(); }
inline void ApplyVrSettings() { PortVr::ApplySettings(); }
inline bool ApplyVrSettingValue(std::string_view key, std::string_view value) {
  return PortVr::SetSettingFromText(key, value);
}
inline void WriteVrSettingsSection(std::string& out) { PortVr::WriteSettingsSection(out); }
