#pragma once
// Bind rows: one input with its token text, one row binding up to four inputs to an action, the
// context bits a row applies in, and the trigger modes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class InputKind : std::uint8_t {
  None = 0,
  Key = 1,
  Mouse = 2,
  Wheel = 3,
  Motion = 4,
  PadButton = 5,
  PadAxis = 6,
  Touch = 7,
  TouchAxis = 8,
  Gyro = 9,
};
inline constexpr int kInputKindCount = 10;
// A code must be below its kind's limit.
inline constexpr std::uint16_t kInputCodeLimits[kInputKindCount] = {0, 512, 32, 2, 2, 32, 8, 128, 8, 3};

enum class InputDevice : std::uint8_t { Keyboard = 0, Pad = 1, Touch = 2 };
inline constexpr std::string_view kInputDeviceNames[3] = {"keyboard", "pad", "touch"};

using ContextMask = std::uint16_t;
inline constexpr ContextMask kAllContexts = 0xFFFF;

enum class TriggerMode : std::uint8_t { Press = 0, Tap = 1, Hold = 2, DoubleTap = 3, Toggle = 4 };
inline constexpr std::string_view kTriggerNames[5] = {"press", "tap", "hold", "double_tap", "toggle"};

extern const std::string_view kMouseButtonNames[5];
extern const std::string_view kPadButtonNames[32];
extern const std::string_view kPadAxisNames[8];
extern const std::string_view kGyroAxisNames[3];
extern const std::string_view kTouchControlNames[128];
extern const std::string_view kContextNames[16];

struct BindInput {
  InputKind kind = InputKind::None;
  std::int8_t sign = 0;        // +1 positive half only, -1 negative half (negated), 0 whole value
  std::uint8_t threshold = 50;  // percent; analog inputs are down at threshold / 100
  std::uint16_t code = 0;
  bool operator==(const BindInput&) const = default;
};

struct BindRow {
  std::uint16_t action = 0;
  BindInput inputs[4]{};
  std::uint8_t inputCount = 0;
  bool anyOrder = false;
  TriggerMode trigger = TriggerMode::Press;
  std::uint16_t tapMs = 200;
  std::uint16_t holdMs = 300;
  std::uint16_t doubleMs = 250;
  std::uint16_t turboHz = 0;
  float scale = 1.0f;
  bool invert = false;
  ContextMask contexts = kAllContexts;
  ContextMask excludedContexts = 0;  // set by the compile passes, never stored in the file
};

struct BindRowSet {
  std::vector<BindRow> rows;
  std::uint16_t chordWindowMs = 40;
};

InputDevice InputDeviceOfKind(InputKind kind);

// Key names: code to name (empty when none) and name to code (-1 when unknown). Until installed,
// keys are read and written by number only.
using KeyCodeToNameFn = std::string (*)(std::uint32_t code);
using KeyNameToCodeFn = int (*)(std::string_view name);
void SetKeyNameTranslators(KeyCodeToNameFn toName, KeyNameToCodeFn toCode);

// A key without a name is written "key:scancode:N", which reads back as that code whatever the
// installed names; a bare number after "key:" is looked up as a name first.
bool ParseInputToken(std::string_view text, BindInput& out);
std::string FormatInputToken(const BindInput& input);

int ContextBitFromName(std::string_view name);  // -1 when no bit has the name
bool ParseContextItem(std::string_view item, ContextMask& out);
std::string ContextMaskToString(ContextMask mask);

// Trims spaces, tabs and carriage returns at both ends.
std::string_view TrimControlsText(std::string_view text);
