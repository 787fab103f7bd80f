#include "platform/input/virtual_pads.hpp"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_joystick.h>
#include <SDL3/SDL_sensor.h>
#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/input/scripted_input.hpp"

namespace {

constexpr int kSlotCount = 4;
constexpr int kScriptControlCount = 16;

struct VirtualPadSlot {
  SDL_JoystickID id = 0;
  SDL_Joystick* joystick = nullptr;
  char name[24] = {};
};

struct ControlName {
  std::string_view name;
  bool axis;
  int index;
};
constexpr ControlName kControls[] = {
    {"a", false, 0},   {"b", false, 1},    {"x", false, 2},    {"y", false, 3},     {"back", false, 4},
    {"guide", false, 5}, {"start", false, 6}, {"ls", false, 7},  {"rs", false, 8},    {"lb", false, 9},
    {"rb", false, 10}, {"up", false, 11},  {"down", false, 12}, {"left", false, 13}, {"right", false, 14},
    {"lx", true, 0},   {"ly", true, 1},    {"rx", true, 2},    {"ry", true, 3},     {"lt", true, 4},
    {"rt", true, 5},
};

// The controls the script sends, in the order it sends them.
constexpr std::string_view kScriptControls[kScriptControlCount] = {
    "a", "b", "x", "y", "start", "rb", "lt", "rt", "up", "down", "left", "right", "lx", "ly", "rx", "ry"};

struct ScriptToken {
  std::string_view token;
  int control;  // index into kScriptControls
  double amount;
};
constexpr ScriptToken kScriptTokens[] = {
    {"A", 0, 1.0},      {"B", 1, 1.0},     {"X", 2, 1.0},      {"Y", 3, 1.0},       {"START", 4, 1.0},
    {"Z", 5, 1.0},      {"L", 6, 1.0},     {"R", 7, 1.0},      {"UP", 8, 1.0},      {"DOWN", 9, 1.0},
    {"LEFT", 10, 1.0},  {"RIGHT", 11, 1.0}, {"SLEFT", 12, -1.0}, {"SRIGHT", 12, 1.0}, {"SUP", 13, -1.0},
    {"SDOWN", 13, 1.0}, {"CLEFT", 14, -1.0}, {"CRIGHT", 14, 1.0}, {"CUP", 15, -1.0},   {"CDOWN", 15, 1.0},
};

const char kUsage[] = "usage: vpad list | attach [n] | detach <i> | <i> <button|axis> <value> | <i> gyro <yaw> <pitch>";

// Main thread only.
VirtualPadSlot g_slots[kSlotCount];
double g_lastSent[kSlotCount][kScriptControlCount]{};
bool g_envAttached = false;
bool g_scriptParsed = false;
std::vector<ScriptedToken> g_script;

bool ValidSlot(int slot) { return slot >= 0 && slot < kSlotCount; }

std::string NotAttached(int slot) { return "vpad " + std::to_string(slot) + " not attached"; }

}  // namespace

bool AttachVirtualPad(int slot, std::string& error) {
  VirtualPadSlot& s = g_slots[slot];
  std::snprintf(s.name, sizeof s.name, "Virtual Pad %d", slot + 1);
  static const SDL_VirtualJoystickSensorDesc kGyro{SDL_SENSOR_GYRO, 250.0f};
  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.vendor_id = 0x5A4B;
  desc.product_id = static_cast<Uint16>(slot + 1);
  desc.naxes = 6;
  desc.nbuttons = 26;
  desc.nsensors = 1;
  desc.sensors = &kGyro;
  desc.name = s.name;
  const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
  if (id == 0) {
    error = std::string("SDL_AttachVirtualJoystick: ") + SDL_GetError();
    return false;
  }
  s.id = id;
  s.joystick = SDL_OpenJoystick(id);
  if (s.joystick) {
    SDL_SetJoystickVirtualAxis(s.joystick, 4, -32768);
    SDL_SetJoystickVirtualAxis(s.joystick, 5, -32768);
  }
  return true;
}

bool AttachVirtualPadSlot(int slot, std::string& error) {
  if (!ValidSlot(slot) || g_slots[slot].id != 0) {
    error = "bad or already attached slot";
    return false;
  }
  return AttachVirtualPad(slot, error);
}

bool DetachVirtualPad(int slot, std::string& error) {
  VirtualPadSlot& s = g_slots[slot];
  if (s.id == 0) {
    error = "pad not attached";
    return false;
  }
  if (s.joystick) SDL_CloseJoystick(s.joystick);
  SDL_DetachVirtualJoystick(s.id);
  s = VirtualPadSlot{};
  return true;
}

bool DetachVirtualPadSlot(int slot, std::string& error) {
  if (!ValidSlot(slot)) {
    error = "bad slot";
    return false;
  }
  return DetachVirtualPad(slot, error);
}

bool IsVirtualPadAttached(int slot) { return ValidSlot(slot) && g_slots[slot].id != 0; }

bool SetVirtualPadInput(int slot, std::string_view control, double value, std::string& error) {
  if (!ValidSlot(slot) || !g_slots[slot].joystick) {
    error = NotAttached(slot);
    return false;
  }
  SDL_Joystick* joystick = g_slots[slot].joystick;
  for (const ControlName& c : kControls) {
    if (c.name != control) continue;
    if (!c.axis) {
      SDL_SetJoystickVirtualButton(joystick, c.index, value != 0.0);
      return true;
    }
    // A value that is not a number leaves the axis as it is.
    if (value != value) return true;
    double scaled;
    if (c.index < 4) {
      scaled = std::clamp(value, -1.0, 1.0) * 32767.0;
    } else {
      scaled = std::clamp(value, 0.0, 1.0) * 65535.0 - 32768.0;
    }
    SDL_SetJoystickVirtualAxis(joystick, c.index, static_cast<Sint16>(static_cast<int>(scaled)));
    return true;
  }
  error = "unknown button/axis '" + std::string(control) + "'";
  return false;
}

bool SetVirtualPadGyro(int slot, double yaw, double pitch, std::string& error) {
  if (!ValidSlot(slot) || !g_slots[slot].joystick) {
    error = NotAttached(slot);
    return false;
  }
  const float data[3] = {static_cast<float>(pitch), static_cast<float>(-yaw), 0.0f};
  if (!SDL_SendJoystickVirtualSensorData(g_slots[slot].joystick, SDL_SENSOR_GYRO, SDL_GetTicksNS(), data, 3)) {
    error = std::string("SDL_SendJoystickVirtualSensorData: ") + SDL_GetError();
    return false;
  }
  return true;
}

void AttachVirtualPadsFromEnv() {
  if (g_envAttached) return;
  g_envAttached = true;
  const char* value = std::getenv("ZK2_VPADS");
  if (!value || !*value) return;
  const long n = std::clamp(std::strtol(value, nullptr, 10), 0L, static_cast<long>(kSlotCount));
  for (int slot = 0; slot < n; ++slot) {
    std::string error;
    if (!AttachVirtualPad(slot, error)) std::fprintf(stderr, "[vpad] %s\n", error.c_str());
  }
  std::fprintf(stderr, "[vpad] attached %d virtual gamepads\n", static_cast<int>(n));
}

void RunVirtualPadScript(std::uint32_t frame) {
  if (!g_scriptParsed) {
    g_scriptParsed = true;
    ParseScriptedTokens("ZK2_VPAD_INPUT", 'v', g_script);
  }
  if (g_script.empty()) return;
  double sum[kSlotCount][kScriptControlCount]{};
  for (ScriptedToken& token : g_script) {
    const int slot = token.port;
    const TokenStep step = StepScriptedToken(token, frame);
    if (!step.active && !step.firstTime) continue;
    if (step.firstTime) {
      std::string error;
      const std::string_view t = token.text;
      if (t == "DETACH") {
        const bool ok = DetachVirtualPadSlot(slot, error);
        std::fprintf(stderr, "[vpad-input] v%d DETACH at frame %u (%s)\n", slot, frame, ok ? "ok" : error.c_str());
      } else if (t == "ATTACH") {
        const bool ok = AttachVirtualPadSlot(slot, error);
        std::fprintf(stderr, "[vpad-input] v%d ATTACH at frame %u (%s)\n", slot, frame, ok ? "ok" : error.c_str());
      } else if (t.starts_with("GYRO=")) {
        const char* text = token.text.c_str() + 5;
        char* end = nullptr;
        const double yaw = std::strtod(text, &end);
        const double pitch = *end == ':' ? std::strtod(end + 1, nullptr) : 0.0;
        const bool ok = SetVirtualPadGyro(slot, yaw, pitch, error);
        std::fprintf(stderr, "[vpad-input] v%d GYRO yaw %.3f pitch %.3f at frame %u (%s)\n", slot, yaw, pitch, frame,
                     ok ? "ok" : error.c_str());
      }
    }
    for (const ScriptToken& s : kScriptTokens) {
      if (token.text != s.token) continue;
      if (step.active) sum[slot][s.control] += s.amount;
      if (step.firstTime) {
        std::fprintf(stderr, "[vpad-input] v%d %s at frame %u (%.1f s)\n", slot, token.text.c_str(), frame,
                     ScriptedInputSeconds());
      }
    }
  }
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (!IsVirtualPadAttached(slot)) {
      std::fill(std::begin(g_lastSent[slot]), std::end(g_lastSent[slot]), 0.0);
      continue;
    }
    for (int c = 0; c < kScriptControlCount; ++c) {
      if (sum[slot][c] == g_lastSent[slot][c]) continue;
      std::string ignored;
      SetVirtualPadInput(slot, kScriptControls[c], sum[slot][c], ignored);
      g_lastSent[slot][c] = sum[slot][c];
    }
  }
}

bool RunVpadCommand(std::string_view line, std::string& out, std::string& error) {
  std::istringstream words{std::string(line)};
  std::string first;
  if (!(words >> first) || first == "list") {
    for (int slot = 0; slot < kSlotCount; ++slot) {
      out += "vpad " + std::to_string(slot) + ": " + (IsVirtualPadAttached(slot) ? "attached" : "none") + "\n";
    }
    return true;
  }
  if (first == "attach") {
    std::string countText;
    long count = kSlotCount;
    if (words >> countText) count = std::strtol(countText.c_str(), nullptr, 10);
    for (int slot = 0; slot < kSlotCount && count > 0; ++slot) {
      if (IsVirtualPadAttached(slot)) continue;
      if (!AttachVirtualPad(slot, error)) return false;
      out += "attached vpad " + std::to_string(slot) + "\n";
      --count;
    }
    return true;
  }
  std::string slotText = first;
  std::string verb;
  if (first == "detach") {
    if (!(words >> slotText)) slotText.clear();
    verb = "detach";
  }
  if (slotText.empty() || slotText[0] < '0' || slotText[0] > '3') {
    error = kUsage;
    return false;
  }
  char* end = nullptr;
  const long slot = std::strtol(slotText.c_str(), &end, 10);
  if (*end != '\0' || slot < 0 || slot > 3) {
    error = kUsage;
    return false;
  }
  if (verb.empty() && !(words >> verb)) {
    error = kUsage;
    return false;
  }
  const int s = static_cast<int>(slot);
  if (verb == "detach") {
    if (!DetachVirtualPad(s, error)) return false;
    out += "detached vpad " + std::to_string(s) + "\n";
    return true;
  }
  auto readNumber = [&words](double fallback) {
    std::string text;
    if (!(words >> text)) return fallback;
    return std::strtod(text.c_str(), nullptr);
  };
  if (verb == "gyro") {
    const double yaw = readNumber(0.0);
    const double pitch = readNumber(0.0);
    if (!SetVirtualPadGyro(s, yaw, pitch, error)) return false;
    out += "ok\n";
    return true;
  }
  const double value = readNumber(1.0);
  if (!SetVirtualPadInput(s, verb, value, error)) return false;
  out += "ok\n";
  return true;
}

void ResetVirtualPadsForTest() {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    std::string ignored;
    if (g_slots[slot].id != 0) DetachVirtualPad(slot, ignored);
  }
  for (auto& row : g_lastSent) std::fill(std::begin(row), std::end(row), 0.0);
  g_envAttached = false;
  g_scriptParsed = false;
  g_script.clear();
}
