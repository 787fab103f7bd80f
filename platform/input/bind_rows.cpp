#include "platform/input/bind_rows.hpp"

#include <atomic>

const std::string_view kMouseButtonNames[5] = {"left", "middle", "right", "x1", "x2"};

const std::string_view kPadButtonNames[32] = {
    "a",        "b",        "x",      "y",          "back",       "guide",        "start",
    "leftstick", "rightstick", "leftshoulder", "rightshoulder", "dpup", "dpdown", "dpleft",
    "dpright",  "misc1",    "paddle1", "paddle2",   "paddle3",    "paddle4",      "touchpad",
    "misc2",    "misc3",    "misc4",  "misc5",      "misc6"};

const std::string_view kPadAxisNames[8] = {"leftx", "lefty", "rightx", "righty", "lefttrigger", "righttrigger"};

const std::string_view kGyroAxisNames[3] = {"pitch", "yaw", "roll"};

// Index = code; codes 64 to 127 are the custom touch keys.
const std::string_view kTouchControlNames[128] = {
    "lstick", "cstick", "dpad", "a", "b", "x", "y", "l",
    "r", "z", "visor", "beam", "start", "menu", "map", "eye",
    "rstick", "jump", "fire", "morph", "missile", "lt", "lb", "rt",
    "rb", "tz", "tr", "turbo", "tturbo", "", "", "",
    "beam_shift", "turbo_held", "map_tap", "", "", "", "", "",
    "bbomb", "bboost", "bpbomb", "bspider", "bunmorph", "", "", "",
    "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "",
    "k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7",
    "k8", "k9", "k10", "k11", "k12", "k13", "k14", "k15",
    "k16", "k17", "k18", "k19", "k20", "k21", "k22", "k23",
    "k24", "k25", "k26", "k27", "k28", "k29", "k30", "k31",
    "k32", "k33", "k34", "k35", "k36", "k37", "k38", "k39",
    "k40", "k41", "k42", "k43", "k44", "k45", "k46", "k47",
    "k48", "k49", "k50", "k51", "k52", "k53", "k54", "k55",
    "k56", "k57", "k58", "k59", "k60", "k61", "k62", "k63",
};


namespace {

std::atomic<KeyCodeToNameFn> gKeyToName{nullptr};
std::atomic<KeyNameToCodeFn> gNameToKey{nullptr};

constexpr std::string_view kUnnamedKeyPrefix = "scancode:";

// 1 to 9 decimal digits.
bool ReadDigits(std::string_view text, std::uint32_t& out) {
  if (text.empty() || text.size() > 9) return false;
  std::uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  out = v;
  return true;
}

int FindName(const std::string_view* names, int count, std::string_view text) {
  if (text.empty()) return -1;
  for (int i = 0; i < count; ++i) {
    if (!names[i].empty() && names[i] == text) return i;
  }
  return -1;
}

// A name of the table, else digits.
bool ReadNameOrDigits(const std::string_view* names, int count, std::string_view body, std::uint32_t& code) {
  const int index = FindName(names, count, body);
  if (index >= 0) {
    code = static_cast<std::uint32_t>(index);
    return true;
  }
  return ReadDigits(body, code);
}

void TakeSignSuffix(std::string_view& body, std::int8_t& sign) {
  if (body.empty()) return;
  if (body.back() == '+') {
    sign = 1;
    body.remove_suffix(1);
  } else if (body.back() == '-') {
    sign = -1;
    body.remove_suffix(1);
  }
}

const char* SignSuffix(std::int8_t sign) { return sign > 0 ? "+" : sign < 0 ? "-" : ""; }

std::string NameOrNumber(const std::string_view* names, int count, std::uint16_t code) {
  if (code < count && !names[code].empty()) return std::string(names[code]);
  return std::to_string(code);
}

bool ParseBody(std::string_view prefix, std::string_view body, BindInput& out) {
  std::uint32_t code = 0;
  std::int8_t sign = 0;
  InputKind kind;
  if (prefix == "key") {
    kind = InputKind::Key;
    if (body.starts_with(kUnnamedKeyPrefix)) {
      if (!ReadDigits(body.substr(kUnnamedKeyPrefix.size()), code)) return false;
    } else {
      const KeyNameToCodeFn toCode = gNameToKey.load(std::memory_order_acquire);
      const int named = toCode ? toCode(body) : -1;
      if (named >= 0) {
        code = static_cast<std::uint32_t>(named);
      } else if (!ReadDigits(body, code)) {
        return false;
      }
    }
  } else if (prefix == "pad") {
    kind = InputKind::PadButton;
    if (!ReadNameOrDigits(kPadButtonNames, 32, body, code)) return false;
  } else if (prefix == "axis" || prefix == "gyro") {
    const bool axis = prefix == "axis";
    kind = axis ? InputKind::PadAxis : InputKind::Gyro;
    TakeSignSuffix(body, sign);
    if (!ReadNameOrDigits(axis ? kPadAxisNames : kGyroAxisNames, axis ? 8 : 3, body, code)) return false;
  } else if (prefix == "mouse") {
    kind = InputKind::Mouse;
    std::uint32_t base = 8;
    if (body.starts_with("aim:")) {
      base = 0;
      body.remove_prefix(4);
    } else if (body.starts_with("menu:")) {
      base = 16;
      body.remove_prefix(5);
    } else if (body.starts_with("held:")) {
      base = 24;
      body.remove_prefix(5);
    } else if (ReadDigits(body, code)) {
      base = 32;  // a number: taken as it is
    }
    if (base != 32) {
      const int button = FindName(kMouseButtonNames, 5, body);
      if (button < 0) return false;
      code = base + static_cast<std::uint32_t>(button);
    }
  } else if (prefix == "wheel") {
    kind = InputKind::Wheel;
    if (body == "up") {
      code = 0, sign = 1;
    } else if (body == "down") {
      code = 0, sign = -1;
    } else if (body == "right") {
      code = 1, sign = 1;
    } else if (body == "left") {
      code = 1, sign = -1;
    } else {
      TakeSignSuffix(body, sign);
      if (!ReadDigits(body, code)) return false;
    }
  } else if (prefix == "touch") {
    kind = InputKind::Touch;
    if (!ReadNameOrDigits(kTouchControlNames, 128, body, code)) return false;
  } else if (prefix == "motion") {
    kind = InputKind::Motion;
    TakeSignSuffix(body, sign);
    if (body == "x") {
      code = 0;
    } else if (body == "y") {
      code = 1;
    } else if (!ReadDigits(body, code)) {
      return false;
    }
  } else if (prefix == "touchaxis") {
    kind = InputKind::TouchAxis;
    TakeSignSuffix(body, sign);
    if (!ReadDigits(body, code)) return false;
  } else {
    return false;
  }
  if (code >= kInputCodeLimits[static_cast<int>(kind)]) return false;
  out.kind = kind;
  out.sign = sign;
  out.code = static_cast<std::uint16_t>(code);
  return true;
}

}  // namespace


const std::string_view kContextNames[16] = {"gameplay", "morphball", "map",    "menu",   "scan", "",
                                            "lockon",   "",          "layer1", "layer2", "layer3", "layer4"};

InputDevice InputDeviceOfKind(InputKind kind) {
  switch (kind) {
    case InputKind::PadButton:
    case InputKind::PadAxis:
    case InputKind::Gyro:
      return InputDevice::Pad;
    case InputKind::Touch:
    case InputKind::TouchAxis:
      return InputDevice::Touch;
    default:
      return InputDevice::Keyboard;
  }
}

void SetKeyNameTranslators(KeyCodeToNameFn toName, KeyNameToCodeFn toCode) {
  gKeyToName.store(toName, std::memory_order_release);
  gNameToKey.store(toCode, std::memory_order_release);
}

std::string_view TrimControlsText(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

bool ParseInputToken(std::string_view text, BindInput& out) {
  text = TrimControlsText(text);
  if (text.empty()) return false;
  std::uint32_t threshold = 50;
  const std::size_t at = text.rfind('@');
  if (at != std::string_view::npos) {
    std::uint32_t value = 0;
    if (ReadDigits(text.substr(at + 1), value)) {
      if (value > 100) return false;
      threshold = value;
      text = text.substr(0, at);
    }
  }
  if (text.empty()) return false;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon + 1 == text.size()) return false;
  BindInput input;
  if (!ParseBody(text.substr(0, colon), text.substr(colon + 1), input)) return false;
  input.threshold = static_cast<std::uint8_t>(threshold);
  out = input;
  return true;
}

std::string FormatInputToken(const BindInput& input) {
  std::string text;
  const std::uint16_t code = input.code;
  switch (input.kind) {
    case InputKind::None:
      return "none";
    case InputKind::Key: {
      const KeyCodeToNameFn toName = gKeyToName.load(std::memory_order_acquire);
      const KeyNameToCodeFn toCode = gNameToKey.load(std::memory_order_acquire);
      std::string name = toName && toCode ? toName(code) : std::string();
      // A name that reads back as another key (two keys may share one) is not used.
      if (!name.empty()) {
        BindInput back;
        if (!ParseBody("key", name, back) || back.code != code) name.clear();
      }
      text = name.empty() ? "key:" + std::string(kUnnamedKeyPrefix) + std::to_string(code) : "key:" + name;
      break;
    }
    case InputKind::Mouse: {
      text = "mouse:";
      const int button = code & 7;
      if (button < 5 && code < 29) {
        const int variant = code >> 3;
        constexpr const char* kVariants[4] = {"aim:", "", "menu:", "held:"};
        text += kVariants[variant];
        text += kMouseButtonNames[button];
      } else {
        text += std::to_string(code);
      }
      break;
    }
    case InputKind::Wheel:
      if (code <= 1 && input.sign != 0) {
        text = code == 0 ? (input.sign > 0 ? "wheel:up" : "wheel:down") : (input.sign > 0 ? "wheel:right" : "wheel:left");
      } else {
        text = "wheel:" + std::to_string(code) + SignSuffix(input.sign);
      }
      break;
    case InputKind::Motion:
      text = "motion:" + (code == 0 ? std::string("x") : code == 1 ? std::string("y") : std::to_string(code)) +
             SignSuffix(input.sign);
      break;
    case InputKind::PadButton:
      text = "pad:" + NameOrNumber(kPadButtonNames, 32, code);
      break;
    case InputKind::PadAxis:
      text = "axis:" + NameOrNumber(kPadAxisNames, 8, code) + SignSuffix(input.sign);
      break;
    case InputKind::Touch:
      text = "touch:" + NameOrNumber(kTouchControlNames, 128, code);
      break;
    case InputKind::TouchAxis:
      text = "touchaxis:" + std::to_string(code) + SignSuffix(input.sign);
      break;
    case InputKind::Gyro:
      text = "gyro:" + NameOrNumber(kGyroAxisNames, 3, code) + SignSuffix(input.sign);
      break;
    default:
      text = "none";
      return text;
  }
  if (input.threshold != 50) text += "@" + std::to_string(input.threshold);
  return text;
}

int ContextBitFromName(std::string_view name) { return FindName(kContextNames, 16, name); }

bool ParseContextItem(std::string_view item, ContextMask& out) {
  item = TrimControlsText(item);
  if (item == "all") {
    out = kAllContexts;
    return true;
  }
  if (item.starts_with("bit")) {
    std::uint32_t bit = 0;
    if (!ReadDigits(item.substr(3), bit) || bit >= 16) return false;
    out = static_cast<ContextMask>(1u << bit);
    return true;
  }
  const int bit = ContextBitFromName(item);
  if (bit < 0) return false;
  out = static_cast<ContextMask>(1u << bit);
  return true;
}

std::string ContextMaskToString(ContextMask mask) {
  if (mask == kAllContexts) return "all";
  std::string text;
  for (int bit = 0; bit < 16; ++bit) {
    if (!(mask & (1u << bit))) continue;
    if (!text.empty()) text += ',';
    text += kContextNames[bit].empty() ? "bit" + std::to_string(bit) : std::string(kContextNames[bit]);
  }
  return text;
}
