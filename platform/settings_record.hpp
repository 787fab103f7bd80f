#pragma once
// The in-memory settings record and the table of general settings keys.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// One per-port option cell: a value for controller ports two to four that replaces the
// port-independent option while `set` is 1.
struct PortOptionCell {
  float value = 0.0f;
  std::uint8_t set = 0;
};

inline constexpr int kPortOptionPorts = 4;
inline constexpr int kPortOptionSlots = 10;

// Per-port option slots, in the order of the per-player settings rows.
enum PortOptionSlot : int {
  kSlotLockOnToggle = 0,
  kSlotStickyCharge = 1,
  kSlotRapidCharge = 2,
  kSlotAutoAim = 3,
  kSlotLockOnFreeAim = 4,
  kSlotGyroAim = 5,
  kSlotGyroMode = 6,
  kSlotGyroSensitivity = 7,
  kSlotGyroSplit = 8,
  kSlotGyroSensitivityY = 9,
};

// The settings the registry stores itself, one field per key, named like the key. Keys whose
// value another subsystem holds (aim, pad presets, card transfer, texture packs, photo mode,
// timer link, mods, suit colours) have no field here.
struct PortSettings {
  bool original_experience = false;
  bool skip_cinematics = false;
  std::int32_t seamless_pickups = 0;
  bool unlock_hard_mode = false;
  bool unlock_galleries = false;
  float damage_taken = 1.0f;
  float damage_dealt = 1.0f;
  bool unlock_beam_doors = false;
  bool stack_beams = false;
  bool stack_beams_skip_dark = false;
  bool fast_morph = false;
  bool pointer_menus = true;
  bool menu_exit = true;
  bool map_swap_fingers = false;
  bool map_invert_x = false;
  bool map_invert_y = false;
  bool ball_cam = false;
  std::int32_t ball_cam_speed = 100;
  bool walk_speed_enabled = true;
  std::int32_t walk_speed = 100;
  std::int32_t scan_speed = 100;
  std::int32_t beam_switch_speed = 100;
  std::int32_t music_boost = 100;
  std::int32_t sfx_boost = 100;
  std::int32_t elevator_ride = 0;
  std::int32_t rotating_rooms = 0;
  std::int32_t combo_beam_cost = 30;
  std::int32_t combo_missile_cost = 5;
  std::int32_t beam_ammo_per_expansion = 50;
  std::int32_t portal_transition = 0;
  std::int32_t prompt_glyphs = 0;
  bool minimap_tap = true;
  std::int32_t map_pickups = 0;
  bool map_pickup_kinds = false;
  bool reveal_map = false;
  bool igt_timer = false;
  std::int32_t language = 0;
  std::int32_t hint_delay = 0;
  bool spring_ball = true;
  bool spring_ball_flick = false;
  float spring_ball_flick_rate = 6.0f;
  bool quick_resume = true;
  bool lockon_toggle = false;
  bool aim_lock_on = false;
  bool scan_shoot = false;
  bool spider_toggle = false;
  bool sticky_charge = false;
  bool rapid_charge = false;
  bool auto_aim = true;
  bool pointer_aim = false;
  std::int32_t pointer_aim_box = 70;
  std::int32_t pointer_aim_turn = 180;
  bool gyro_aim = false;
  std::int32_t gyro_source = 0;
  std::int32_t gyro_space = 1;
  std::int32_t gyro_auto_calibrate = 1;
  float gyro_smoothing = 0.0f;
  float gyro_tightening = 0.0f;
  float gyro_cursor_angle = 40.0f;
  std::int32_t gyro_mode = 2;
  float gyro_sensitivity = 2.0f;
  bool gyro_cursor_camera = false;
  bool gyro_split = false;
  float gyro_sensitivity_y = 2.0f;
  bool lock_on_free_aim = false;
  bool hand_on_cannon = true;
  bool reset_aim_both = false;
  bool menu_standard_buttons = false;
  bool card_backup = false;
  bool log_file = true;
  bool no_helmet = false;
  bool tessary_radial_selectors = false;
  bool no_visor_fx = false;
  bool cinema_bars = true;
  bool secondary_crosshairs = true;
  bool crosshair_dark = false;
  bool crosshair_echo = false;
  bool ball_bars = false;
  bool dark_visor_full = false;
  std::int32_t dark_visor_static = 100;
  bool infinite_beam_ammo = false;
  bool dark_world_light_music = false;
  std::int32_t hud_opacity_echo = -1;
  std::int32_t hud_opacity_dark = -1;
  std::int32_t hud_opacity_scan = -1;
  float fov = 0.0f;
  bool gun_follows_fov = false;
  float gun_fov = 55.0f;
  std::array<float, 3> gun_offset{0.0f, 0.0f, 0.0f};
  std::int32_t msaa = 1;
  std::int32_t aniso = 16;
  std::int32_t hud_scale = 100;
  std::int32_t scan_spread = 100;
  std::int32_t ui_scale = 100;
  bool vsync = false;
  bool fullscreen = false;
  bool frame_limit = true;
  bool smooth_frames = true;
  bool pose_interpolation = true;
  bool particle_interpolation = true;
  bool look_interpolation = true;
  bool hud_wide = true;
  std::int32_t hud_spread_max = 1;  // 0 "16:9", 1 "21:9", 2 "full"
  float render_scale = 0.0f;
  std::int32_t aspect = 2;  // 0 "4:3", 1 "16:9", 2 "window"
  bool overlay_windowed = false;
  std::int32_t ui_theme = 0;  // 0 auto, 1 kavel, 2 plain, 3 halden
  bool aim_crosshair = true;
  std::int32_t crosshair_style = 1;
  std::int32_t crosshair_size = 50;
  std::int32_t crosshair_opacity = 100;
  std::array<float, 3> crosshair_color{1.0f, 1.0f, 1.0f};
  bool crosshair_custom_color = false;
  bool discord = false;
  bool update_check = false;
  bool ui_sounds = false;
  bool show_shader_compilation = true;
  bool show_menu_hint = true;
  bool show_cheats = false;
  bool per_pixel_lighting = false;
  bool dynamic_res = false;
  std::int32_t dynamic_res_target = 0;
  float dynamic_res_min = 1.0f;
  std::int32_t upscale_sharpen = 1;  // 0 off, 1 dynamic, 2 always
  std::int32_t upscale_sharpen_amount = 50;
  std::int32_t fps_cap = 0;
  bool opengles = false;
  std::int32_t graphics_backend = 0;  // 0 auto, 1 d3d12, 2 vulkan, 3 d3d11, 4 opengl
  std::int32_t storage_clamp = -1;
  std::string gpu_driver;
  bool low_power_gpu = false;
  std::uint32_t driver_workarounds = 0;

  // The graphics values of the current run. The file sets both a setting and its run value;
  // graphics start-up copies the setting into the run value; the live reload changes only the
  // setting, which then takes effect at the next start.
  bool run_opengles = false;
  std::int32_t run_graphics_backend = 0;
  std::int32_t run_storage_clamp = -1;
  std::string run_gpu_driver;
  bool run_low_power_gpu = false;
  std::uint32_t run_driver_workarounds = 0;

  // The per-player option rows ("p2.lockon_toggle" ...): ports 1 to 3, slots 0 to 9. Port 0 is
  // never used; its values are the ordinary options.
  struct PortOptionCell port_options[kPortOptionPorts][kPortOptionSlots]{};
};

// The process-wide record, starting at the defaults.
extern PortSettings gPortSettings;

// One row of the table of general settings keys.
struct SettingEntry {
  const char* key;
  void (*parse)(std::string_view value);
  void (*write)(std::string& out);
  std::uint8_t omitIfEmpty;
  const char* selfTestValueA;
  const char* selfTestValueB;
};

inline constexpr std::size_t kSettingsTableSize = 215;
extern const SettingEntry kSettingsTable[kSettingsTableSize];

// The row with exactly this key, or null.
const SettingEntry* FindSettingEntry(std::string_view key);

// Driver workaround names, bit 0 first.
inline constexpr const char* kDriverWorkaroundNames[] = {"keep_depth", "gpu_constants", "unmonitored_fence",
                                                         "validation", "no_bc"};
// Splits at each "," without trimming; each part that names a workaround adds its bit.
std::uint32_t ParseWorkaroundList(std::string_view text);
