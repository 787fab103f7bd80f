#include "pad/pad.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_joystick.h>
#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_mouse.h>
#include <SDL3/SDL_power.h>
#include <SDL3/SDL_properties.h>
#include <SDL3/SDL_timer.h>

#include "gx/device_sensors.hpp"
#include "input.hpp"
#include "pad/controller_mapping.hpp"
#include "pad/keyboard_bindings.hpp"
#include "pad/pad_log.hpp"

namespace ruvive::pad {
namespace {

// SDL property of a joystick on the console's adapter whose axes are reported unscaled.
constexpr const char* kRawAxesProperty = "SDL.joystick.cap.raw_axes";

struct PortState {
  PadStatusRecord one_shot{};
  bool one_shot_pending = false;
  PadStatusRecord injected{};
  bool injected_active = false;
  bool injected_replaces = false;
  uint16_t latch_mask = 0;
  bool latch_l = false;
  bool latch_r = false;
};

bool g_initialised = false;
bool g_blocked = false;
bool g_block_ended = false;
PortState g_ports[4];
std::atomic<PadRumbleHook> g_rumble_hook{nullptr};
KeyboardStateSource g_keyboard_source = nullptr;

KeyboardState sdl_keyboard_state() {
  KeyboardState s;
  s.keys = SDL_GetKeyboardState(&s.key_count);
  s.mouse_buttons = SDL_GetMouseState(nullptr, nullptr);
  return s;
}

bool valid_port(int32_t port) { return port >= 0 && port < 4; }
ControllerRecord* record_of_port(int32_t port) { return valid_port(port) ? input::controller_for_port(port) : nullptr; }

bool key_down(const KeyboardState& k, int32_t key) {
  if (key >= 0) return key < k.key_count && k.keys && k.keys[key];
  if (key <= -2 && key >= -6) return (k.mouse_buttons >> (-key - 2)) & 1;
  return false;
}

int8_t clamp_lane(int32_t v) { return int8_t(v > 127 ? 127 : v < -127 ? -127 : v); }

void read_keyboard(const KeyboardState& k, const KeyboardPortBindings& b, PadStatusRecord& s) {
  bool axis[10] = {};
  for (const KeyboardSlotBindings& slot : b.slots) {
    for (const KeyButtonBinding& kb : slot.buttons)
      if (key_down(k, kb.key)) s.buttons |= kb.pad_button;
    for (const KeyAxisBinding& ka : slot.axes)
      if (ka.pad_axis < 10 && key_down(k, ka.key)) axis[ka.pad_axis] = true;
  }
  int8_t* lanes[4] = {&s.stick_x, &s.stick_y, &s.substick_x, &s.substick_y};
  for (int lane = 0; lane < 4; ++lane) {
    int32_t v = *lanes[lane];
    if (axis[2 * lane]) v += 127;
    if (axis[2 * lane + 1]) v -= 127;
    *lanes[lane] = clamp_lane(v);
  }
  if (axis[8]) s.trigger_l = uint8_t(std::min(s.trigger_l + 255, 255));
  if (axis[9]) s.trigger_r = uint8_t(std::min(s.trigger_r + 255, 255));
}

uint32_t extension_bits(SDL_Gamepad* pad) {
  struct Bit {
    int button;
    uint32_t bit;
  };
  static const Bit bits[] = {{4, PAD_EXT_BACK},          {5, PAD_EXT_GUIDE},          {15, PAD_EXT_MISC1},
                             {21, PAD_EXT_MISC2},        {22, PAD_EXT_MISC2 << 1},    {23, PAD_EXT_MISC2 << 2},
                             {24, PAD_EXT_MISC2 << 3},   {25, PAD_EXT_MISC2 << 4},    {16, PAD_EXT_RIGHT_PADDLE1},
                             {17, PAD_EXT_LEFT_PADDLE1}, {18, PAD_EXT_RIGHT_PADDLE2}, {19, PAD_EXT_LEFT_PADDLE2},
                             {8, PAD_EXT_RIGHT_STICK},   {7, PAD_EXT_LEFT_STICK},     {20, PAD_EXT_TOUCHPAD}};
  uint32_t ext = 0;
  for (const Bit& b : bits)
    if (SDL_GetGamepadButton(pad, SDL_GamepadButton(b.button))) ext |= b.bit;
  return ext;
}

bool has_native_source(const ControllerRecord& r, uint16_t pad_button) {
  for (const PadButtonMapping& m : r.button_mappings)
    if (m.pad_button == pad_button && m.native_button != -1) return true;
  return false;
}

bool raw_axes_path(const ControllerRecord& r) {
  if (!r.is_adapter) return false;
  SDL_Joystick* joy = SDL_GetGamepadJoystick(r.gamepad);
  if (!SDL_GetBooleanProperty(SDL_GetJoystickProperties(joy), kRawAxesProperty, false)) return false;
  const PadAxisMapping* d = default_axis_mapping();
  for (int i = 0; i < kPadAxisMappingCount; ++i) {
    const PadAxisMapping& a = r.axis_mappings[i];
    if (a.native_axis != d[i].native_axis || a.sign != d[i].sign || a.native_button != d[i].native_button ||
        a.pad_axis != d[i].pad_axis || a.reserved != d[i].reserved)
      return false;
  }
  return true;
}

void read_raw_axes(ControllerRecord& r, PadStatusRecord& s) {
  SDL_Joystick* joy = SDL_GetGamepadJoystick(r.gamepad);
  int32_t raw[6];
  for (int i = 0; i < 6; ++i) raw[i] = SDL_GetJoystickAxis(joy, i);
  const uint64_t now = SDL_GetTicks();
  if (SDL_GetJoystickButton(joy, 2) && SDL_GetJoystickButton(joy, 3) && SDL_GetJoystickButton(joy, 8)) {
    if (r.recalibrate_since_ms == 0) {
      r.recalibrate_since_ms = now ? now : 1;
    } else if (now - r.recalibrate_since_ms > 2999) {
      r.raw_calibrated = 0;
      r.recalibrate_since_ms = now ? now : 1;
    }
  } else {
    r.recalibrate_since_ms = 0;
  }
  int32_t lane[4];
  for (int i = 0; i < 4; ++i) lane[i] = raw[i] / 256;
  uint8_t trig[2];
  for (int i = 0; i < 2; ++i) trig[i] = uint8_t(raw[4 + i] / 256 - 128);
  if (!r.raw_calibrated) {
    for (int i = 0; i < 4; ++i) r.raw_stick_origin[i] = uint8_t(lane[i] + 128);
    for (int i = 0; i < 2; ++i) r.raw_trigger_origin[i] = trig[i];
    r.raw_calibrated = 1;
  }
  int8_t* lanes[4] = {&s.stick_x, &s.stick_y, &s.substick_x, &s.substick_y};
  for (int i = 0; i < 4; ++i) {
    int32_t c = lane[i] - (int32_t(r.raw_stick_origin[i]) - 128);
    c = c > 127 ? 127 : c < -128 ? -128 : c;
    *lanes[i] = PADMergeStickValue(*lanes[i], c, -128);
  }
  uint8_t* triggers[2] = {&s.trigger_l, &s.trigger_r};
  for (int i = 0; i < 2; ++i) {
    const uint8_t v = trig[i] > r.raw_trigger_origin[i] ? uint8_t(trig[i] - r.raw_trigger_origin[i]) : 0;
    *triggers[i] = std::max(*triggers[i], v);
  }
}

void read_standard_axes(const ControllerRecord& r, PadStatusRecord& s) {
  const PadSettingsBlock& set = r.settings;
  auto stick = [&](uint16_t xp, uint16_t xn, uint16_t yp, uint16_t yn, uint16_t dead, int8_t& out_x, int8_t& out_y) {
    const int32_t x = PADAxisValue(r, xp) - PADAxisValue(r, xn);
    int32_t cx = x / 512;
    const int32_t y = (PADAxisValue(r, yn) - PADAxisValue(r, yp)) / 2;
    int32_t cy = int16_t(~y >> 8);
    if (set.use_dead_zones) {
      if (std::abs(x / 2) <= dead) cx = 0;
      if (std::abs(y) <= dead) cy = 0;
    }
    out_x = PADMergeStickValue(out_x, cx, -127);
    out_y = PADMergeStickValue(out_y, cy, -127);
  };
  stick(PAD_AXIS_LEFT_X_POS, PAD_AXIS_LEFT_X_NEG, PAD_AXIS_LEFT_Y_POS, PAD_AXIS_LEFT_Y_NEG, set.stick_dead_zone,
        s.stick_x, s.stick_y);
  stick(PAD_AXIS_RIGHT_X_POS, PAD_AXIS_RIGHT_X_NEG, PAD_AXIS_RIGHT_Y_POS, PAD_AXIS_RIGHT_Y_NEG, set.substick_dead_zone,
        s.substick_x, s.substick_y);

  auto trigger = [&](uint16_t axis, uint16_t button, uint16_t threshold, uint8_t& out) {
    int32_t v = PADAxisValue(r, axis);
    if (v < 0) v = 0;
    if (PADTriggerUsedAsButton(r, axis)) v = 0;
    if (set.emulate_triggers && !has_native_source(r, button) && v > threshold) s.buttons |= button;
    out = std::max<uint8_t>(out, uint8_t(v >> 7));
  };
  trigger(PAD_AXIS_TRIGGER_L, PAD_TRIGGER_L, set.left_trigger_activation, s.trigger_l);
  trigger(PAD_AXIS_TRIGGER_R, PAD_TRIGGER_R, set.right_trigger_activation, s.trigger_r);
}

void send_light(ControllerRecord& r) {
  if (r.led_dirty && r.has_rgb_led) {
    SDL_SetGamepadLED(r.gamepad, r.led_red, r.led_green, r.led_blue);
    r.led_dirty = 0;
  }
}

// Returns whether the port's result bit is due.
bool read_gamepad(ControllerRecord& r, PadStatusRecord& s) {
  PADEnsureMappingLoaded(&r);
  s.extension |= extension_bits(r.gamepad);
  for (const PadButtonMapping& m : r.button_mappings)
    if (PADNativeButtonPressed(r.gamepad, m.native_button)) s.buttons |= m.pad_button;
  if (raw_axes_path(r))
    read_raw_axes(r, s);
  else
    read_standard_axes(r, s);
  if (s.buttons & PAD_TRIGGER_L) s.trigger_l = 180;
  if (s.buttons & PAD_TRIGGER_R) s.trigger_r = 180;
  send_light(r);
  return r.has_rumble != 0;
}

void apply_latch(PortState& p, PadStatusRecord& s, bool reset) {
  if (reset) {
    p.latch_l = s.trigger_l > 30;
    p.latch_r = s.trigger_r > 30;
    p.latch_mask = s.buttons;
    s.buttons = 0;
  } else {
    p.latch_mask &= s.buttons;
    s.buttons &= uint16_t(~p.latch_mask);
  }
  auto release = [](bool& latched, uint8_t& trigger) {
    if (!latched) return;
    if (trigger > 30)
      trigger = 0;
    else
      latched = false;
  };
  release(p.latch_l, s.trigger_l);
  release(p.latch_r, s.trigger_r);
}

void merge_injected(const PadStatusRecord& in, PadStatusRecord& s) {
  s.buttons |= in.buttons;
  s.extension |= in.extension;
  s.stick_x = PADMergeStickValue(s.stick_x, in.stick_x, -127);
  s.stick_y = PADMergeStickValue(s.stick_y, in.stick_y, -127);
  s.substick_x = PADMergeStickValue(s.substick_x, in.substick_x, -127);
  s.substick_y = PADMergeStickValue(s.substick_y, in.substick_y, -127);
  s.trigger_l = std::max(s.trigger_l, in.trigger_l);
  s.trigger_r = std::max(s.trigger_r, in.trigger_r);
  s.analog_a = std::max(s.analog_a, in.analog_a);
  s.analog_b = std::max(s.analog_b, in.analog_b);
}

void clamp_triggers(PadStatusRecord& s) {
  for (uint8_t* t : {&s.trigger_l, &s.trigger_r}) *t = *t > 30 ? uint8_t(std::min<int>(*t, 180) - 30) : 0;
}

}  // namespace

int8_t PADMergeStickValue(int8_t current, int32_t candidate, int32_t lower_bound) {
  int32_t v = std::abs(candidate) > std::abs(int32_t(current)) ? candidate : current;
  if (v >= 128) v = 127;
  if (v < lower_bound) v = lower_bound;
  return int8_t(v);
}

void PADClampOctagon(int8_t& x, int8_t& y, int32_t max, int32_t diagonal, int32_t dead_zone) {
  const int32_t ax = std::abs(int32_t(x)), ay = std::abs(int32_t(y));
  if (ax <= dead_zone && ay <= dead_zone) {
    x = y = 0;
    return;
  }
  int32_t m = (ax > dead_zone ? ax - dead_zone : 0) * max / (127 - dead_zone);
  int32_t n = (ay > dead_zone ? ay - dead_zone : 0) * max / (127 - dead_zone);
  const int32_t d = diagonal * std::max(m, n) + (max - diagonal) * std::min(m, n);
  if (diagonal * max < d) {
    m = m * diagonal * max / d;
    n = n * diagonal * max / d;
  }
  x = int8_t(x < 0 ? -m : m);
  y = int8_t(y < 0 ? -n : n);
}

namespace {

// PADClampOctagon for one fixed stick, per tick: each raw byte's signed value past the dead zone,
// scaled to the stick's range, comes from a table. Inside the dead zone both values are 0, which
// the general step also gives, so it needs no branch of its own; the octagon's edge is only
// computed (and the rare division made) outside it. Truncation toward zero keeps the signs.
template <int32_t Max, int32_t Diagonal, int32_t DeadZone>
struct OctagonClamp {
  int8_t scaled[256];
  constexpr OctagonClamp() : scaled{} {
    for (int raw = -128; raw < 128; ++raw) {
      const int32_t a = raw < 0 ? -raw : raw;
      const int32_t m = (a > DeadZone ? a - DeadZone : 0) * Max / (127 - DeadZone);
      scaled[uint8_t(raw)] = int8_t(raw < 0 ? -m : m);
    }
  }
  void operator()(int8_t& x, int8_t& y) const {
    int32_t sx = scaled[uint8_t(x)], sy = scaled[uint8_t(y)];
    const int32_t m = std::abs(sx), n = std::abs(sy);
    const int32_t d = Diagonal * std::max(m, n) + (Max - Diagonal) * std::min(m, n);
    if (Diagonal * Max < d) {
      sx = sx * Diagonal * Max / d;
      sy = sy * Diagonal * Max / d;
    }
    x = int8_t(sx);
    y = int8_t(sy);
  }
};
constexpr OctagonClamp<72, 40, 15> kMainStickClamp;
constexpr OctagonClamp<59, 31, 15> kCStickClamp;

// The triggers' dead zone and range, per raw byte.
struct TriggerClamp {
  uint8_t value[256];
  constexpr TriggerClamp() : value{} {
    for (int raw = 0; raw < 256; ++raw) value[raw] = raw > 30 ? uint8_t(std::min(raw, 180) - 30) : 0;
  }
};
constexpr TriggerClamp kTriggerClamp;

}  // namespace

void PADClampCircle(int8_t& x, int8_t& y, int32_t radius, int32_t dead_zone) {
  auto shrink = [&](int32_t v) { return (v > -dead_zone && v < dead_zone) ? 0 : v > 0 ? v - dead_zone : v + dead_zone; };
  int32_t cx = shrink(x), cy = shrink(y);
  const int32_t sq = cx * cx + cy * cy;
  if (sq > radius * radius) {
    const int32_t s = int32_t(std::sqrt(double(sq)));
    cx = cx * radius / s;
    cy = cy * radius / s;
  }
  x = int8_t(cx);
  y = int8_t(cy);
}

bool PADNativeButtonPressed(SDL_Gamepad* pad, int32_t native_button) {
  if (native_button >= 0 && native_button <= 25) return SDL_GetGamepadButton(pad, SDL_GamepadButton(native_button));
  if (native_button == PAD_NATIVE_LEFT_TRIGGER) return SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER) > 16383;
  if (native_button == PAD_NATIVE_RIGHT_TRIGGER) return SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER) > 16383;
  return false;
}

int32_t PADAxisValue(const ControllerRecord& r, uint16_t pad_axis) {
  for (const PadAxisMapping& m : r.axis_mappings) {
    if (m.pad_axis != pad_axis) continue;
    if (m.native_axis == -1) return PADNativeButtonPressed(r.gamepad, m.native_button) ? 32767 : 0;
    // The loader admits only signs of +1 and -1; a record changed in memory still cannot overflow,
    // and both ends stay within SDL's range so that the differences of two values fit.
    const int64_t v = int64_t(m.sign) * SDL_GetGamepadAxis(r.gamepad, SDL_GamepadAxis(m.native_axis));
    return int32_t(std::clamp<int64_t>(v, -32768, 32767));
  }
  return 0;
}

bool PADTriggerUsedAsButton(const ControllerRecord& r, uint16_t pad_axis) {
  int32_t source = -1;
  for (const PadAxisMapping& m : r.axis_mappings) {
    if (m.pad_axis != pad_axis) continue;
    if (m.native_axis == SDL_GAMEPAD_AXIS_LEFT_TRIGGER) source = PAD_NATIVE_LEFT_TRIGGER;
    else if (m.native_axis == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER) source = PAD_NATIVE_RIGHT_TRIGGER;
    else if (m.native_axis == -1) source = m.native_button;
    break;
  }
  if (source == -1) return false;
  bool used = false;
  for (const PadButtonMapping& b : r.button_mappings) {
    if (b.native_button != source) continue;
    if (b.pad_button == PAD_TRIGGER_L || b.pad_button == PAD_TRIGGER_R) return false;
    used = true;
  }
  return used;
}

void set_keyboard_state_source(KeyboardStateSource source) { g_keyboard_source = source; }

namespace detail {
void reset_pad_state() {
  g_initialised = false;
  g_blocked = false;
  g_block_ended = false;
  for (PortState& p : g_ports) p = PortState{};
  g_rumble_hook = nullptr;
  reset_keyboard_bindings();
  reset_mapping_state();
}
}  // namespace detail

}  // namespace ruvive::pad

using namespace ruvive::pad;

extern "C" int32_t PADInit(void) {
  if (g_initialised) return 1;
  g_initialised = true;
  set_mapping_tables_locked(true);
  reset_keyboard_slots_to_defaults();
  PADReadKeyboardBindings();
  return 1;
}

extern "C" uint32_t PADRead(PadStatusRecord* status) {
  if (!g_initialised) kInputLog.fatal("PADRead called before PADInit()!");
  const bool reset = !g_blocked && g_block_ended;
  g_block_ended = false;
  const KeyboardState keys = g_keyboard_source ? g_keyboard_source() : sdl_keyboard_state();
  uint32_t result = 0;
  for (int port = 0; port < 4; ++port) {
    PadStatusRecord& s = status[port];
    PortState& p = g_ports[port];
    std::memset(&s, 0, sizeof s);
    const bool one_shot = p.one_shot_pending;
    p.one_shot_pending = false;
    ControllerRecord* r = ruvive::input::controller_for_port(port);
    const KeyboardPortBindings& kb = keyboard_port_bindings(port);

    if (!r && !kb.enabled && !p.injected_active) {
      if (one_shot && p.one_shot.err == 0) {
        s = p.one_shot;
        s.err = 0;
      } else {
        s.err = PAD_ERR_NO_CONTROLLER;
        p.latch_mask = 0;
        p.latch_l = p.latch_r = false;
        continue;
      }
    } else if (one_shot) {
      s = p.one_shot;
      s.err = 0;
      if (r) send_light(*r);
    } else {
      s.err = 0;
      if (kb.enabled) read_keyboard(keys, kb, s);
      if (r && read_gamepad(*r, s)) result |= 0x80000000u >> port;
    }

    if (g_blocked) {
      s.buttons = 0;
      s.stick_x = s.stick_y = s.substick_x = s.substick_y = 0;
      s.trigger_l = s.trigger_r = 0;
      s.analog_a = s.analog_b = 0;
      continue;
    }
    apply_latch(p, s, reset);
    if (p.injected_active) {
      if (p.injected_replaces)
        s = p.injected;
      else
        merge_injected(p.injected, s);
    }
  }
  return result;
}

extern "C" void PADClampValues(PadStatusRecord* status) {
  for (int i = 0; i < 4; ++i) {
    PadStatusRecord& s = status[i];
    if (s.err != 0) continue;
    kMainStickClamp(s.stick_x, s.stick_y);
    kCStickClamp(s.substick_x, s.substick_y);
    s.trigger_l = kTriggerClamp.value[s.trigger_l];
    s.trigger_r = kTriggerClamp.value[s.trigger_r];
  }
}

extern "C" void PADClampValuesCircle(PadStatusRecord* status) {
  for (int i = 0; i < 4; ++i) {
    PadStatusRecord& s = status[i];
    if (s.err != 0) continue;
    PADClampCircle(s.stick_x, s.stick_y, 56, 15);
    PADClampCircle(s.substick_x, s.substick_y, 44, 15);
    clamp_triggers(s);
  }
}

extern "C" void PADSuspendInput(bool block) {
  if (!block && g_blocked) g_block_ended = true;
  g_blocked = block;
}

extern "C" void PADSetRumble(int32_t port, uint32_t command) {
  if (PadRumbleHook hook = g_rumble_hook.load(); hook && hook(port, command) != 0) return;
  ControllerRecord* r = record_of_port(port);
  if (!r) return;
  uint16_t low, high, ms;
  if (r->is_adapter) {
    switch (command) {
      case PAD_MOTOR_STOP: low = 0, high = 1, ms = 0; break;
      case PAD_MOTOR_RUMBLE: low = 1, high = 1, ms = 0; break;
      case PAD_MOTOR_STOP_HARD: low = 0, high = 0, ms = 0; break;
      default: return;
    }
  } else {
    switch (command) {
      case PAD_MOTOR_STOP_HARD: low = 0, high = 0, ms = 0; break;
      case PAD_MOTOR_RUMBLE: low = r->rumble_low, high = r->rumble_high, ms = 0; break;
      case PAD_MOTOR_STOP: low = 0, high = 0, ms = 1; break;
      default: return;
    }
  }
  ruvive::input::rumble(r->instance, low, high, ms);
}

extern "C" void PADSetRumbleAll(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
  PADSetRumble(0, c0);
  PADSetRumble(1, c1);
  PADSetRumble(2, c2);
  PADSetRumble(3, c3);
}

extern "C" PadRumbleHook PADSetRumbleHook(PadRumbleHook hook) { return g_rumble_hook.exchange(hook); }

// ---- injection ----

extern "C" void PADInjectStatus(int32_t port, const PadStatusRecord* status) {
  if (!valid_port(port) || !status) return;
  g_ports[port].injected = *status;
  g_ports[port].injected.err = 0;
  g_ports[port].injected_active = true;
}

extern "C" void PADInjectNextStatus(int32_t port, const PadStatusRecord* status) {
  if (!valid_port(port)) return;
  g_ports[port].one_shot_pending = status != nullptr;
  if (status) g_ports[port].one_shot = *status;
}

extern "C" void PADSetInjectedStatusReplaces(int32_t port, bool replaces) {
  if (valid_port(port)) g_ports[port].injected_replaces = replaces;
}

extern "C" void PADClearInjectedStatus(int32_t port) {
  if (!valid_port(port)) return;
  g_ports[port].injected_active = false;
  g_ports[port].injected_replaces = false;
  std::memset(&g_ports[port].injected, 0, sizeof(PadStatusRecord));
}

extern "C" void PADClearAllInjectedStatuses(void) {
  for (int port = 0; port < 4; ++port) PADClearInjectedStatus(port);
}

// ---- controllers and ports ----

extern "C" uint32_t PADControllerCount(void) { return uint32_t(ruvive::input::controller_count()); }

extern "C" const char* PADControllerName(uint32_t index) {
  ControllerRecord* r = ruvive::input::controller_at(index);
  return r ? SDL_GetGamepadName(r->gamepad) : nullptr;
}

extern "C" SDL_Gamepad* PADControllerOfPort(uint32_t index) {
  ControllerRecord* r = ruvive::input::controller_at(index);
  return r ? r->gamepad : nullptr;
}

extern "C" int32_t PADLayoutTypeOfIndex(uint32_t index) {
  ControllerRecord* r = ruvive::input::controller_at(index);
  return r ? layout_type_of(*r) : 0;
}

extern "C" int32_t PADIndexOfPort(int32_t port) {
  if (!valid_port(port)) return -1;
  for (size_t i = 0; i < ruvive::input::controller_count(); ++i)
    if (SDL_GetGamepadPlayerIndex(ruvive::input::controller_at(i)->gamepad) == port) return int32_t(i);
  return -1;
}

extern "C" void PADAssignControllerToPort(uint32_t index, int32_t port) {
  ControllerRecord* chosen = ruvive::input::controller_at(index);
  if (!chosen || !valid_port(port)) return;
  if (ControllerRecord* current = ruvive::input::controller_for_port(port); current && current != chosen)
    SDL_SetGamepadPlayerIndex(current->gamepad, -1);
  const int old_port = SDL_GetGamepadPlayerIndex(chosen->gamepad);
  if (old_port >= 0 && old_port != port) ruvive::input::set_port_preference(old_port, nullptr);
  SDL_SetGamepadPlayerIndex(chosen->gamepad, port);
  ruvive::input::set_port_preference(port, chosen->gamepad);
}

extern "C" void PADReleasePort(int32_t port) {
  if (!valid_port(port)) return;
  ruvive::input::set_port_preference(port, nullptr);
  if (ControllerRecord* r = ruvive::input::controller_for_port(port)) SDL_SetGamepadPlayerIndex(r->gamepad, -1);
}

extern "C" void PADVendorProductOfPort(int32_t port, uint16_t* vendor, uint16_t* product) {
  ControllerRecord* r = record_of_port(port);
  if (vendor) *vendor = r ? r->vendor_id : 0;
  if (product) *product = r ? r->product_id : 0;
}

extern "C" int32_t PADGamepadTypeOfPort(int32_t port) {
  ControllerRecord* r = record_of_port(port);
  return r ? int32_t(SDL_GetGamepadType(r->gamepad)) : -1;
}

extern "C" bool PADIsNativeAdapter(int32_t port) {
  ControllerRecord* r = record_of_port(port);
  return r && r->is_adapter;
}

extern "C" int32_t PADBatteryLevel(int32_t port, float* level) {
  if (level) *level = -1.0f;
  ControllerRecord* r = record_of_port(port);
  if (!r) return -1;
  int percent = -1;
  const SDL_PowerState state = SDL_GetGamepadPowerInfo(r->gamepad, &percent);
  if (level) *level = percent >= 0 ? float(percent) / 100.0f : -1.0f;
  return int32_t(state);
}

extern "C" uint32_t PADDeviceTypeOfPort(int32_t port) {
  ControllerRecord* r = record_of_port(port);
  if (!r) return 8;
  if (r->is_adapter && SDL_GetJoystickPowerInfo(SDL_GetGamepadJoystick(r->gamepad), nullptr) == 0)
    return 0x8B100000u;
  return 0x09000000u;
}

extern "C" int32_t PADSetLightColor(int32_t port, uint8_t red, uint8_t green, uint8_t blue) {
  ControllerRecord* r = record_of_port(port);
  if (!r) return 0;
  r->led_red = red;
  r->led_green = green;
  r->led_blue = blue;
  r->led_dirty = 1;
  return 1;
}

extern "C" bool PADGetLightColor(int32_t port, uint8_t* red, uint8_t* green, uint8_t* blue) {
  ControllerRecord* r = record_of_port(port);
  if (!r) return false;
  if (red) *red = r->led_red;
  if (green) *green = r->led_green;
  if (blue) *blue = r->led_blue;
  return true;
}

extern "C" bool PADHasLight(int32_t port) {
  ControllerRecord* r = record_of_port(port);
  return r && r->has_rgb_led;
}

namespace {
bool own_sensor(ControllerRecord* r, int32_t type) {
  return r && SDL_GamepadHasSensor(r->gamepad, SDL_SensorType(type));
}
}  // namespace

extern "C" bool PADHasSensor(int32_t port, int32_t type) {
  if (!valid_port(port) || (type != 1 && type != 2)) return false;
  ControllerRecord* r = record_of_port(port);
  if (own_sensor(r, type)) return true;
  return port == 0 && (type == 2 ? ruvive::input::open_gyro() : ruvive::input::open_accelerometer());
}

extern "C" bool PADEnableSensor(int32_t port, int32_t type, bool enable) {
  if (!valid_port(port) || (type != 1 && type != 2)) return false;
  ControllerRecord* r = record_of_port(port);
  if (own_sensor(r, type)) return SDL_SetGamepadSensorEnabled(r->gamepad, SDL_SensorType(type), enable);
  return port == 0 && (type == 2 ? ruvive::input::open_gyro() : ruvive::input::open_accelerometer());
}

extern "C" bool PADReadSensor(int32_t port, int32_t type, float* data, int32_t count) {
  if (!valid_port(port) || (type != 1 && type != 2) || !data || count <= 0) return false;
  ControllerRecord* r = record_of_port(port);
  if (own_sensor(r, type)) return SDL_GetGamepadSensorData(r->gamepad, SDL_SensorType(type), data, count);
  return port == 0 && ruvive::input::read_motion_sensor(type, data, count);
}

extern "C" bool PADCanSetRumbleStrength(int32_t port) {
  ControllerRecord* r = record_of_port(port);
  return r && !r->is_adapter && r->has_rumble;
}

extern "C" bool PADSetRumbleStrength(int32_t port, uint16_t low, uint16_t high) {
  if (!PADCanSetRumbleStrength(port)) return false;
  ControllerRecord* r = record_of_port(port);
  PADEnsureMappingLoaded(r);
  r->rumble_low = low;
  r->rumble_high = high;
  return true;
}

extern "C" bool PADGetRumbleStrength(int32_t port, uint16_t* low, uint16_t* high) {
  if (!PADCanSetRumbleStrength(port)) return false;
  ControllerRecord* r = record_of_port(port);
  PADEnsureMappingLoaded(r);
  if (low) *low = r->rumble_low;
  if (high) *high = r->rumble_high;
  return true;
}

extern "C" int32_t PADReadNativeState(int32_t port, PadNativeState* state) {
  if (!state) return 0;
  std::memset(state, 0, sizeof *state);
  ControllerRecord* r = record_of_port(port);
  if (!r) return 0;
  PADEnsureMappingLoaded(r);
  for (int b = 0; b <= 25; ++b)
    if (SDL_GetGamepadButton(r->gamepad, SDL_GamepadButton(b))) state->buttons |= 1u << b;
  for (int a = 0; a < 6; ++a) state->axes[a] = SDL_GetGamepadAxis(r->gamepad, SDL_GamepadAxis(a));
  const int16_t l = state->axes[SDL_GAMEPAD_AXIS_LEFT_TRIGGER], rt = state->axes[SDL_GAMEPAD_AXIS_RIGHT_TRIGGER];
  if (l > 0x3FFF) state->buttons |= 1u << 26;
  if (rt > 0x3FFF) state->buttons |= 1u << 27;
  if (l > r->settings.left_trigger_activation) state->buttons |= 1u << 28;
  if (rt > r->settings.right_trigger_activation) state->buttons |= 1u << 29;
  return 1;
}

extern "C" bool PADGetControllerFlag(int32_t, uint8_t*) { return false; }
extern "C" bool PADSetControllerFlag(int32_t, uint8_t) { return false; }
