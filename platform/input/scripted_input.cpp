#include "platform/input/scripted_input.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "pad/pad.hpp"
#include "platform/harness.hpp"
#include "platform/warp_requests.hpp"

namespace {

constexpr std::uint32_t kDefaultDuration = 8;

struct ButtonName {
  std::string_view name;
  std::uint16_t bit;
};
constexpr ButtonName kButtonNames[] = {
    {"START", PAD_BUTTON_START}, {"A", PAD_BUTTON_A},     {"B", PAD_BUTTON_B},       {"X", PAD_BUTTON_X},
    {"Y", PAD_BUTTON_Y},         {"Z", PAD_TRIGGER_Z},    {"L", PAD_TRIGGER_L},      {"R", PAD_TRIGGER_R},
    {"UP", PAD_BUTTON_UP},       {"DOWN", PAD_BUTTON_DOWN}, {"LEFT", PAD_BUTTON_LEFT}, {"RIGHT", PAD_BUTTON_RIGHT},
};

struct StickName {
  std::string_view name;
  int axis;  // 0 main x, 1 main y, 2 c-stick x, 3 c-stick y
  int amount;
};
constexpr StickName kStickNames[] = {
    {"SUP", 1, 127},  {"SDOWN", 1, -127}, {"SLEFT", 0, -127}, {"SRIGHT", 0, 127},
    {"CUP", 3, 127},  {"CDOWN", 3, -127}, {"CLEFT", 2, -127}, {"CRIGHT", 2, 127},
};

// Main thread only: the parsed ZK2_INPUT list, the console hold and the clocks.
struct ScriptedInputState {
  bool parsed = false;
  std::vector<ScriptedToken> tokens;
  std::uint16_t holdButtons = 0;
  std::int8_t holdStick[4]{};
  bool holdForever = false;
  std::uint64_t holdStart = 0;
  std::uint64_t holdEnd = 0;
  bool holdPending = false;
  ScriptedFrameClock frameClock;
  std::optional<std::chrono::steady_clock::time_point> secondsStart;
};
ScriptedInputState g_scripted;

// A decimal number as far as it goes; beyond 32 bits it reads as the largest value.
std::uint32_t ReadNumber(std::string_view text, std::size_t& pos) {
  std::uint64_t value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + static_cast<std::uint64_t>(text[pos] - '0');
    if (value > 0xFFFFFFFFull) value = 0x1'0000'0000ull;
    ++pos;
  }
  return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
}

bool RunScriptedAction(const ScriptedToken& token, std::uint32_t frame, double seconds) {
  const std::string_view t = token.text;
  if (t == "NEXTAREA") RequestAdjacentArea(1);
  else if (t == "PREVAREA") RequestAdjacentArea(-1);
  else if (t == "ATDOOR") RequestWarpToDock();
  else if (t == "DOOR") RequestWarpToDoor();
  else if (t == "STATION") RequestWarpToSaveStation();
  else if (t == "WORLDPORTAL") RequestWarpThroughElevator();
  else if (t == "KILL") RequestKillPlayer();
  else if (t == "HEAL") RequestRefillEnergy();
  else if (t.size() > 5 && t.starts_with("LAYER")) RequestLayerActivation(std::atoi(std::string(t.substr(5)).c_str()));
  else if (t == "NEXTWORLD") RequestAdjacentWorld(1);
  else if (t == "PREVWORLD") RequestAdjacentWorld(-1);
  else return false;
  std::fprintf(stderr, "[input] %.*s at frame %u (%.1f s)\n", static_cast<int>(t.size()), t.data(), frame, seconds);
  return true;
}

}  // namespace

void ParseScriptedTokenText(std::string_view value, std::string_view variable, char letter,
                            std::vector<ScriptedToken>& out) {
  std::size_t pos = 0;
  while (pos < value.size()) {
    const std::size_t at = value.find('@', pos);
    if (at == std::string_view::npos) break;
    std::string_view text = value.substr(pos, at - pos);
    std::size_t cursor = at + 1;
    const std::uint32_t frame = ReadNumber(value, cursor);
    std::uint32_t duration = kDefaultDuration;
    if (cursor < value.size() && value[cursor] == '+') {
      ++cursor;
      duration = ReadNumber(value, cursor);
    }
    if (out.size() >= kMaxScriptedTokens) {
      std::fprintf(stderr, "[input] %.*s holds more than %zu tokens; the rest are ignored\n",
                   static_cast<int>(variable.size()), variable.data(), kMaxScriptedTokens);
      break;
    }
    ScriptedToken token;
    const char lower = static_cast<char>(letter | 0x20);
    if (text.size() >= 4 && static_cast<char>(text[0] | 0x20) == lower && text[1] >= '0' && text[1] <= '3' &&
        (text[2] == ':' || text[2] == '.')) {
      token.port = static_cast<std::uint8_t>(text[1] - '0');
      text.remove_prefix(3);
    }
    token.text = std::string(text);
    token.startFrame = frame;
    token.duration = duration;
    out.push_back(std::move(token));
    pos = cursor;
    if (pos < value.size() && value[pos] == ',') ++pos;
  }
}

void ParseScriptedTokens(const char* variable, char letter, std::vector<ScriptedToken>& out) {
  const char* value = std::getenv(variable);
  if (!value || !*value) return;
  ParseScriptedTokenText(value, variable, letter, out);
}

TokenStep StepScriptedToken(ScriptedToken& token, std::uint32_t frame) {
  const std::uint64_t start = token.startFrame == 0 ? 1 : token.startFrame;
  TokenStep step;
  step.reached = frame >= start;
  if (!step.reached) return step;
  // The end is worked out in 64 bits: a late start with a long duration must not wrap round.
  step.active = frame < start + token.duration;
  step.firstTime = !token.fired;
  token.fired = true;
  return step;
}

std::uint32_t ScriptedFrameClock::Next(std::uint32_t count) {
  if (count == 0) return scriptFrame;
  if (count == lastUpdateSeen) return ++scriptFrame;
  lastUpdateSeen = count;
  scriptFrame = count + 1;
  return scriptFrame;
}

std::uint32_t NextScriptedInputFrame() { return g_scripted.frameClock.Next(GetFrameCounter()); }

double ScriptedInputSeconds() {
  const auto now = std::chrono::steady_clock::now();
  if (!g_scripted.secondsStart) g_scripted.secondsStart = now;
  return std::chrono::duration<double>(now - *g_scripted.secondsStart).count();
}

void HoldConsoleInput(std::uint16_t buttons, std::int8_t stickX, std::int8_t stickY, std::int8_t cstickX,
                      std::int8_t cstickY, std::uint32_t updates, std::uint32_t delay) {
  ScriptedInputState& s = g_scripted;
  s.holdButtons = buttons;
  s.holdStick[0] = stickX;
  s.holdStick[1] = stickY;
  s.holdStick[2] = cstickX;
  s.holdStick[3] = cstickY;
  s.holdForever = updates == 0;
  const std::uint64_t now = GetFrameCounter();
  s.holdStart = now + delay;
  s.holdEnd = now + delay + updates + 1;
  s.holdPending = true;
  std::fprintf(stderr, "[input] console holds 0x%x stick %d,%d c-stick %d,%d for %u updates (in %u)\n", buttons,
               stickX, stickY, cstickX, cstickY, updates, delay);
}

bool ConsoleHoldActive() {
  const ScriptedInputState& s = g_scripted;
  const std::uint64_t count = GetFrameCounter();
  if (!s.holdPending || count < s.holdStart) return false;
  return s.holdForever || count < s.holdEnd;
}

void RunScriptedInput(std::uint32_t frame) {
  ScriptedInputState& s = g_scripted;
  if (!s.parsed) {
    s.parsed = true;
    ParseScriptedTokens("ZK2_INPUT", 'p', s.tokens);
  }
  if (s.tokens.empty() && !s.holdPending) return;
  const double seconds = ScriptedInputSeconds();
  PadStatusRecord status[4]{};
  int stick[4][4]{};
  bool named[4] = {true, false, false, false};
  if (ConsoleHoldActive()) {
    status[0].buttons = s.holdButtons;
    for (int i = 0; i < 4; ++i) stick[0][i] = s.holdStick[i];
  }
  for (ScriptedToken& token : s.tokens) {
    named[token.port] = true;
    const TokenStep step = StepScriptedToken(token, frame);
    if (!step.reached) continue;
    if (step.firstTime && token.port == 0) RunScriptedAction(token, frame, seconds);
    bool known = false;
    for (const ButtonName& b : kButtonNames) {
      if (token.text != b.name) continue;
      known = true;
      if (step.active) status[token.port].buttons |= b.bit;
    }
    for (const StickName& n : kStickNames) {
      if (token.text != n.name) continue;
      known = true;
      if (step.active) stick[token.port][n.axis] += n.amount;
    }
    if (known && step.firstTime) std::fprintf(stderr, "[input] %s at frame %u (%.1f s)\n", token.text.c_str(), frame, seconds);
  }
  for (int port = 0; port < 4; ++port) {
    if (!named[port]) continue;
    PadStatusRecord& st = status[port];
    int8_t* axes[4] = {&st.stick_x, &st.stick_y, &st.substick_x, &st.substick_y};
    for (int i = 0; i < 4; ++i) *axes[i] = static_cast<std::int8_t>(stick[port][i] > 127 ? 127 : stick[port][i] < -127 ? -127 : stick[port][i]);
    st.trigger_l = (st.buttons & PAD_TRIGGER_L) ? 255 : 0;
    st.trigger_r = (st.buttons & PAD_TRIGGER_R) ? 255 : 0;
    st.err = 0;
    PADInjectStatus(port, &st);
  }
}

void ResetScriptedInputForTest() { g_scripted = ScriptedInputState{}; }
