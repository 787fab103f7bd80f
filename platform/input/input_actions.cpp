#include "platform/input/input_actions.hpp"

namespace {
constexpr ActionKind B = ActionKind::Button;
constexpr ActionKind H = ActionKind::HalfAxis;
constexpr ActionKind R = ActionKind::RelativeAxis;
const ActionInfo kEmptyCustomRow{ActionKind::Button, {}, {}};
}  // namespace

const ActionInfo kBuiltinActions[kBuiltinActionCount] = {
    {B, "none", "None"},
    {B, "pad_a", "A"},
    {B, "pad_b", "B"},
    {B, "pad_x", "X"},
    {B, "pad_y", "Y"},
    {B, "pad_z", "Z"},
    {B, "pad_start", "Start"},
    {B, "pad_l", "L (click)"},
    {B, "pad_r", "R (click)"},
    {B, "dpad_up", "D-pad up"},
    {B, "dpad_down", "D-pad down"},
    {B, "dpad_left", "D-pad left"},
    {B, "dpad_right", "D-pad right"},
    {H, "stick_up", "Control stick up"},
    {H, "stick_down", "Control stick down"},
    {H, "stick_left", "Control stick left"},
    {H, "stick_right", "Control stick right"},
    {H, "cstick_up", "C-stick up"},
    {H, "cstick_down", "C-stick down"},
    {H, "cstick_left", "C-stick left"},
    {H, "cstick_right", "C-stick right"},
    {H, "l_analog", "L (analog)"},
    {H, "r_analog", "R (analog)"},
    {H, "aim_up", "Aim up"},
    {H, "aim_down", "Aim down"},
    {H, "aim_left", "Aim left"},
    {H, "aim_right", "Aim right"},
    {R, "look_x", "Mouse look X"},
    {R, "look_y", "Mouse look Y"},
    {B, "beam_power", "Power Beam"},
    {B, "beam_zive", "Light Beam"},
    {B, "beam_ice", "Dark Beam"},
    {B, "beam_plasma", "Annihilator Beam"},
    {B, "visor_combat", "Combat Visor"},
    {B, "visor_scan", "Scan Visor"},
    {B, "visor_thermal", "Dark Visor"},
    {B, "visor_xray", "Echo Visor"},
    {B, "beam_next", "Next beam"},
    {B, "beam_prev", "Previous beam"},
    {B, "visor_next", "Next visor"},
    {B, "visor_prev", "Previous visor"},
    {B, "spring_ball", "Spring Ball"},
    {B, "layer_1", "Layer 1 (hold)"},
    {B, "layer_2", "Layer 2 (hold)"},
    {B, "layer_3", "Layer 3 (hold)"},
    {B, "layer_4", "Layer 4 (hold)"},
    {B, "port_menu", "Port menu"},
    {B, "save_state", "Save state"},
    {B, "load_state", "Load state"},
    {B, "screenshot", "Screenshot"},
    {B, "toggle_original", "Original experience"},
    {B, "photo_mode", "Photo mode"},
    {B, "gyro_aim", "Gyro aim"},
    {B, "reset_aim", "Reset aim"},
    {B, "menu_a", "Menu A"},
    {B, "menu_b", "Menu B"},
    {B, "menu_x", "Menu X"},
    {B, "menu_y", "Menu Y"},
    {B, "menu_l", "Menu L (click)"},
    {B, "menu_r", "Menu R (click)"},
    {H, "menu_l_analog", "Menu L (analog)"},
    {H, "menu_r_analog", "Menu R (analog)"},
    {B, "menu_up", "Menu up"},
    {B, "menu_down", "Menu down"},
    {B, "menu_left", "Menu left"},
    {B, "menu_right", "Menu right"},
    {B, "ball_bomb", "Bomb"},
    {B, "ball_power_bomb", "Power Bomb"},
    {B, "ball_boost", "Boost Ball"},
    {B, "ball_spider", "Spider Ball"},
    {B, "ball_unmorph", "Unmorph"},
    {B, "beam_menu", "Beam menu (hold)"},
    {B, "visor_menu", "Visor menu (hold)"},
    {B, "toggle_texture_pack", "Texture pack"},
    {B, "next_state_slot", "Next save state slot"},
    {B, "prev_state_slot", "Previous save state slot"},
    {B, "dodge", "Dodge (with strafe)"},
    {H, "map_rotate_up", "Map rotate up"},
    {H, "map_rotate_down", "Map rotate down"},
    {H, "map_rotate_left", "Map rotate left"},
    {H, "map_rotate_right", "Map rotate right"},
    {H, "map_pan_up", "Map pan up"},
    {H, "map_pan_down", "Map pan down"},
    {H, "map_pan_left", "Map pan left"},
    {H, "map_pan_right", "Map pan right"},
    {B, "target_next", "Next target (locked on)"},
    {B, "target_prev", "Previous target (locked on)"},
};

const ActionInfo& ActionInfoById(std::uint16_t action) {
  if (action < kBuiltinActionCount) return kBuiltinActions[action];
  if (action <= kCustomActionIdBase) return kBuiltinActions[0];
  return kEmptyCustomRow;
}

std::uint16_t ActionIdFromToken(std::string_view token) {
  if (token.empty()) return 0;
  for (int i = 1; i < kBuiltinActionCount; ++i) {
    if (kBuiltinActions[i].id == token) return static_cast<std::uint16_t>(i);
  }
  constexpr std::string_view kPrefix = "custom:";
  if (!token.starts_with(kPrefix)) return 0;
  const std::string_view digits = token.substr(kPrefix.size());
  if (digits.empty() || digits.size() > 5) return 0;
  std::uint32_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (n < 1 || n > 65535u - kCustomActionIdBase) return 0;
  return static_cast<std::uint16_t>(kCustomActionIdBase + n);
}

std::string ActionIdToString(std::uint16_t action) {
  if (action <= kCustomActionIdBase) return std::string(ActionInfoById(action).id);
  return "custom:" + std::to_string(action - kCustomActionIdBase);
}
