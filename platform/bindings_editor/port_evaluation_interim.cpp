#include "platform/bindings_editor/port_evaluation_interim.hpp"

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_mouse.h>
#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <cmath>

#include "platform/harness.hpp"
#include "platform/input/bind_row_assembly.hpp"
#include "platform/input/bind_rows.hpp"
#include "platform/input/bindings_model.hpp"
#include "platform/input/controls_store.hpp"

namespace {

constexpr int kPortCount = 4;
constexpr std::uint16_t kChordWindowMs = 40;

// The pad's actions: pad buttons 1 to 12, sticks 13 to 20, the analog triggers 21 and 22.
constexpr std::uint16_t kPadButtonActions[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
constexpr std::uint16_t kPadButtonBits[12] = {PAD_BUTTON_A,  PAD_BUTTON_B,    PAD_BUTTON_X,  PAD_BUTTON_Y,
                                              PAD_TRIGGER_Z, PAD_BUTTON_START, PAD_TRIGGER_L, PAD_TRIGGER_R,
                                              PAD_BUTTON_UP, PAD_BUTTON_DOWN,  PAD_BUTTON_LEFT, PAD_BUTTON_RIGHT};
// The action of each of the PAD's ten axis ids (left x+, x-, y+, y-, right x+, x-, y+, y-, L, R).
constexpr std::uint16_t kPadAxisActions[10] = {16, 15, 13, 14, 20, 19, 17, 18, 21, 22};
constexpr std::uint16_t kStickUp = 13, kStickDown = 14, kStickLeft = 15, kStickRight = 16;
constexpr std::uint16_t kCstickUp = 17, kCstickDown = 18, kCstickLeft = 19, kCstickRight = 20;
constexpr std::uint16_t kLAnalog = 21, kRAnalog = 22;
constexpr std::uint16_t kPadL = 7, kPadR = 8;

// The built-in keys of the first player: {action, SDL scancode}.
struct DefaultKey {
  std::uint16_t action;
  std::uint16_t scancode;
};
constexpr DefaultKey kDefaultKeys[] = {
    {1, SDL_SCANCODE_E},      {2, SDL_SCANCODE_SPACE}, {3, SDL_SCANCODE_C},      {4, SDL_SCANCODE_F},
    {5, SDL_SCANCODE_TAB},    {6, SDL_SCANCODE_RETURN}, {7, SDL_SCANCODE_Q},     {8, SDL_SCANCODE_R},
    {9, SDL_SCANCODE_UP},     {10, SDL_SCANCODE_DOWN}, {11, SDL_SCANCODE_LEFT},  {12, SDL_SCANCODE_RIGHT},
    {13, SDL_SCANCODE_W},     {14, SDL_SCANCODE_S},    {15, SDL_SCANCODE_A},     {16, SDL_SCANCODE_D},
    {17, SDL_SCANCODE_I},     {18, SDL_SCANCODE_K},    {19, SDL_SCANCODE_J},     {20, SDL_SCANCODE_L},
    {21, SDL_SCANCODE_Q},     {22, SDL_SCANCODE_R},
};

// The morph-ball touch controls: bbomb, bboost, bpbomb, bspider, bunmorph.
constexpr BuiltinTouchBinding kBallTouchRows[] = {{40, 66}, {41, 68}, {42, 67}, {43, 69}, {44, 70}};

// The actions the port's own functions act on (besides the custom actions).
constexpr std::uint16_t kPortFunctionActions[] = {46, 47, 48, 49, 51, 52, 53, 73, 74, 75};

BindRow OneInputRow(std::uint16_t action, InputKind kind, std::int8_t sign, std::uint16_t code) {
  BindRow row;
  row.action = action;
  row.inputs[0] = {kind, sign, 50, code};
  row.inputCount = 1;
  return row;
}

// Main thread only: each port's rows and evaluator, and the port functions' own.
struct PortEvaluation {
  BindRowSet rows;
  BindingEvaluator evaluator;
  bool hasRows = false;
};
PortEvaluation g_ports[kPortCount];
PortEvaluation g_hotkeys;
PortKeyboardSource g_keyboardSource = nullptr;

PortKeyboardState SdlKeyboardState() {
  int count = 0;
  const bool* keys = SDL_GetKeyboardState(&count);
  return {keys, count, static_cast<std::uint32_t>(SDL_GetMouseState(nullptr, nullptr))};
}

SDL_Gamepad* GamepadOfPort(int port) {
  const std::int32_t index = PADIndexOfPort(port);
  return index < 0 ? nullptr : PADControllerOfPort(static_cast<std::uint32_t>(index));
}

bool SameRows(const BindRowSet& a, const BindRowSet& b) {
  return a.chordWindowMs == b.chordWindowMs &&
         std::ranges::equal(a.rows, b.rows, [](const BindRow& x, const BindRow& y) { return BindRowsEqual(x, y); });
}

void AppendPadMappingRows(BindRowSet& set, int port) {
  PadDefaultMapping defaults;
  PADGetDefaultMapping(&defaults, 1);
  std::uint32_t buttonCount = 0, axisCount = 0;
  const PadButtonMapping* buttons = GamepadOfPort(port) ? PADButtonMapOfPort(port, &buttonCount) : nullptr;
  const PadAxisMapping* axes = GamepadOfPort(port) ? PADAxisMapOfPort(port, &axisCount) : nullptr;
  if (!buttons) buttons = defaults.buttons, buttonCount = kPadButtonMappingCount;
  if (!axes) axes = defaults.axes, axisCount = kPadAxisMappingCount;
  auto nativeButtonRow = [&set](std::uint16_t action, std::int32_t native) {
    if (native >= 0 && native < 32) {
      set.rows.push_back(OneInputRow(action, InputKind::PadButton, 0, static_cast<std::uint16_t>(native)));
    } else if (native == PAD_NATIVE_LEFT_TRIGGER || native == PAD_NATIVE_RIGHT_TRIGGER) {
      const auto code = static_cast<std::uint16_t>(native == PAD_NATIVE_LEFT_TRIGGER ? 4 : 5);
      set.rows.push_back(OneInputRow(action, InputKind::PadAxis, 1, code));
    }
  };
  for (std::uint32_t i = 0; i < buttonCount; ++i) {
    for (int b = 0; b < 12; ++b) {
      if (buttons[i].pad_button == kPadButtonBits[b]) nativeButtonRow(kPadButtonActions[b], buttons[i].native_button);
    }
  }
  for (std::uint32_t i = 0; i < axisCount; ++i) {
    const PadAxisMapping& a = axes[i];
    if (a.pad_axis >= 10) continue;
    const std::uint16_t action = kPadAxisActions[a.pad_axis];
    if (a.native_axis >= 0 && a.native_axis < 6) {
      set.rows.push_back(OneInputRow(action, InputKind::PadAxis, a.sign < 0 ? -1 : 1,
                                     static_cast<std::uint16_t>(a.native_axis)));
    } else {
      nativeButtonRow(action, a.native_button);
    }
  }
}

void GamepadIdentity(int port, std::string& guid, std::string& typeName) {
  SDL_Gamepad* pad = GamepadOfPort(port);
  if (!pad) return;
  char text[33] = {};
  SDL_GUIDToString(SDL_GetGamepadGUIDForID(SDL_GetGamepadID(pad)), text, sizeof text);
  guid = text;
  const char* type = SDL_GetGamepadStringForType(SDL_GetGamepadType(pad));
  typeName = type ? type : "";
}

// Rebuilds the port's rows and hands them to its evaluator when they changed.
void RefreshRows(PortEvaluation& p, BindRowSet&& fresh) {
  if (p.hasRows && SameRows(p.rows, fresh)) return;
  p.rows = std::move(fresh);
  p.hasRows = true;
  SetEvaluatorRows(p.evaluator, &p.rows);
}

const ActionFrame& Evaluate(PortEvaluation& p, const InputSnapshot& snapshot, int port) {
  const double nowMs = static_cast<double>(SDL_GetTicksNS()) / 1'000'000.0;
  return UpdateEvaluator(p.evaluator, snapshot, ComputePortContexts(port), nowMs, 0);
}

BindRowSet CompiledPortRows(int port) {
  BindRowSet set;
  BuildPortRowSet(set, port);
  ApplyMorphBallContext(set);
  ApplyMapContext(set);
  ApplyLockOnContext(set);
  return set;
}

std::int8_t StickValue(const ActionFrame& f, std::uint16_t positive, std::uint16_t negative) {
  const float v = std::clamp(f.values[positive], 0.0f, 1.0f) - std::clamp(f.values[negative], 0.0f, 1.0f);
  return static_cast<std::int8_t>(std::lround(v * 127.0f));
}

std::uint8_t TriggerValue(const ActionFrame& f, std::uint16_t action) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(f.values[action], 0.0f, 1.0f) * 255.0f));
}

}  // namespace

std::string KeyCodeToName(std::uint32_t code) {
  if (code >= SDL_SCANCODE_COUNT) return {};
  const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
  return name ? std::string(name) : std::string();
}

int KeyNameToCode(std::string_view name) {
  const std::string terminated(name);
  const SDL_Scancode code = SDL_GetScancodeFromName(terminated.c_str());
  return code == SDL_SCANCODE_UNKNOWN ? -1 : static_cast<int>(code);
}

void InstallKeyNameTranslators() { SetKeyNameTranslators(KeyCodeToName, KeyNameToCode); }

const BindRowSet& DefaultKeyboardRows() {
  static const BindRowSet rows = [] {
    BindRowSet set;
    for (const DefaultKey& k : kDefaultKeys) set.rows.push_back(OneInputRow(k.action, InputKind::Key, 0, k.scancode));
    return set;
  }();
  return rows;
}

void BuildPortDefaultRows(BindRowSet& set, int port) {
  set.rows.clear();
  set.chordWindowMs = kChordWindowMs;
  if (port == 0) set.rows = DefaultKeyboardRows().rows;
  AppendPadMappingRows(set, port);
  if (port == 0) {
    for (const BuiltinTouchBinding& b : kBallTouchRows) {
      set.rows.push_back(OneInputRow(b.action, InputKind::Touch, 0, b.touchCode));
    }
  }
}

void BuildPortRowSet(BindRowSet& set, int port) {
  BuildPortDefaultRows(set, port);
  const UserBindingsPtr bindings = CurrentUserBindings(port);
  if (!bindings) {
    if (port == 0) AppendBuiltinTouchRows(set);
    return;
  }
  std::string guid, typeName;
  GamepadIdentity(port, guid, typeName);
  const auto [defaultProfile, deviceProfile] = MatchProfiles(*bindings, guid, typeName);
  if (port == 0) {
    if (defaultProfile) ApplyProfile(set, CopyProfileWithoutBuiltinTouch(*defaultProfile));
    if (deviceProfile) ApplyProfile(set, CopyProfileWithoutBuiltinTouch(*deviceProfile));
    AppendBuiltinTouchRows(set);
    return;
  }
  if (defaultProfile) ApplyProfile(set, *defaultProfile);
  if (deviceProfile) ApplyProfile(set, *deviceProfile);
  std::erase_if(set.rows, [](const BindRow& r) {
    if (r.action >= kCustomActionIdBase) return true;
    if (std::ranges::find(kPortFunctionActions, r.action) != std::end(kPortFunctionActions)) return true;
    return !BindRowIsOnDevice(r, InputDevice::Pad);
  });
}

ContextMask ComputePortContexts(int) { return 0x0001; }

void FillPadSnapshot(InputSnapshot& snapshot, int port) {
  SDL_Gamepad* pad = GamepadOfPort(port);
  if (!pad) return;
  for (int b = 0; b < SDL_GAMEPAD_BUTTON_COUNT && b < 32; ++b) {
    if (SDL_GetGamepadButton(pad, static_cast<SDL_GamepadButton>(b))) snapshot.padButtons |= 1u << b;
  }
  for (int a = 0; a < SDL_GAMEPAD_AXIS_COUNT && a < 8; ++a) {
    const float v = static_cast<float>(SDL_GetGamepadAxis(pad, static_cast<SDL_GamepadAxis>(a))) / 32767.0f;
    snapshot.padAxes[a] = std::clamp(v, -1.0f, 1.0f);
  }
}

void FillFirstPortSnapshot(InputSnapshot& snapshot) {
  const PortKeyboardState state = g_keyboardSource ? g_keyboardSource() : SdlKeyboardState();
  const int keyCount = std::min(state.keyCount, 512);
  for (int k = 0; k < keyCount; ++k) {
    if (state.keys[k]) snapshot.keys[k >> 6] |= std::uint64_t{1} << (k & 63);
  }
  // Mouse buttons as they are: bits 8 to 12.
  snapshot.mouseButtons |= (state.mouseButtons & 0x1F) << 8;
  FillPadSnapshot(snapshot, 0);
}

void ActionFrameToPadStatus(const ActionFrame& f, PadStatusRecord& s) {
  s.buttons = 0;
  for (int b = 0; b < 12; ++b) {
    if (ActionBit(f.held, kPadButtonActions[b])) s.buttons |= kPadButtonBits[b];
  }
  s.stick_x = StickValue(f, kStickRight, kStickLeft);
  s.stick_y = StickValue(f, kStickUp, kStickDown);
  s.substick_x = StickValue(f, kCstickRight, kCstickLeft);
  s.substick_y = StickValue(f, kCstickUp, kCstickDown);
  s.trigger_l = TriggerValue(f, kLAnalog);
  s.trigger_r = TriggerValue(f, kRAnalog);
  if (ActionBit(f.held, kPadL)) s.trigger_l = std::max<std::uint8_t>(s.trigger_l, 180);
  if (ActionBit(f.held, kPadR)) s.trigger_r = std::max<std::uint8_t>(s.trigger_r, 180);
  s.analog_a = 0;
  s.analog_b = 0;
  s.err = 0;
}

void BuildPort1Status(PadStatusRecord& status) {
  status = PadStatusRecord{};
  PortEvaluation& p = g_ports[0];
  RefreshRows(p, CompiledPortRows(0));
  InputSnapshot snapshot;
  FillFirstPortSnapshot(snapshot);
  ActionFrameToPadStatus(Evaluate(p, snapshot, 0), status);
}

bool BuildPortStatus(int port, PadStatusRecord& status) {
  status = PadStatusRecord{};
  if (port < 1 || port >= kPortCount || !GamepadOfPort(port) || GameFlowState() < 0) return false;
  PortEvaluation& p = g_ports[port];
  RefreshRows(p, CompiledPortRows(port));
  InputSnapshot snapshot;
  FillPadSnapshot(snapshot, port);
  ActionFrameToPadStatus(Evaluate(p, snapshot, port), status);
  return true;
}

void RunGlobalHotkeys() {
  BindRowSet set = CompiledPortRows(0);
  std::erase_if(set.rows, [](const BindRow& r) {
    return r.action < kCustomActionIdBase &&
           std::ranges::find(kPortFunctionActions, r.action) == std::end(kPortFunctionActions);
  });
  RefreshRows(g_hotkeys, std::move(set));
  InputSnapshot snapshot;
  FillFirstPortSnapshot(snapshot);
  // The port's functions (savestate slots, screenshots, custom actions) take this frame once
  // they exist.
  Evaluate(g_hotkeys, snapshot, 0);
}

void UpdatePortAssignments() {}

void SetPortKeyboardSource(PortKeyboardSource source) { g_keyboardSource = source; }

void ResetPortEvaluationForTest() {
  for (PortEvaluation& p : g_ports) p = PortEvaluation{};
  g_hotkeys = PortEvaluation{};
}
