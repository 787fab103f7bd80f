#pragma once
// The controls file: one port's bindings (custom actions and profiles of bind rows) in a small
// line-based subset of TOML, with its reader and writer. A text is taken whole or not at all.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input/bind_rows.hpp"

struct UnbindEntry {
  std::uint16_t action = 0;
  InputDevice device = InputDevice::Keyboard;
  bool operator==(const UnbindEntry&) const = default;
};

struct CustomAction {
  std::uint16_t id = 0;  // 1 to 61439; its action identifier is 4096 + id
  std::string name;
  bool renamed = false;
  std::string preset;
  std::string arg;
  std::string mode;
  std::string command;
  bool operator==(const CustomAction&) const = default;
};

struct BindingProfile {
  std::string name;
  std::string match;  // empty for the default profile, else "guid:..." or "type:..."
  bool replace = false;
  std::uint16_t chordWindowMs = 0;  // 0: not set
  std::vector<UnbindEntry> unbind;
  std::vector<BindRow> binds;
};

namespace PortInput {
struct UserBindings {
  std::vector<CustomAction> customActions;
  std::vector<BindingProfile> profiles;
};
}  // namespace PortInput

// One value after the "=" of a key line.
struct ControlsValue {
  enum Kind : std::uint8_t { String = 0, Integer = 1, Float = 2, Boolean = 3, Array = 4 };
  Kind kind = String;
  std::string text;
  std::int64_t integer = 0;
  double number = 0;
  bool flag = false;
  std::vector<std::string> items;
};

bool ParseQuotedString(std::string_view text, std::size_t& pos, std::string& out);
bool ParseControlsValue(std::string_view text, ControlsValue& out);
bool ParseUnbindEntry(std::string_view text, UnbindEntry& out);

// On success the bindings are replaced and the counter (when given) holds the number of
// beam_shift rows and unbind elements skipped; on failure the error is "line N: message" and the
// outputs are untouched.
bool ParseControlsFile(std::string_view text, PortInput::UserBindings& out, std::string& error,
                       int* skippedBeamShift = nullptr);

std::string QuoteControlsString(std::string_view text);
std::string FormatUnbindEntry(const UnbindEntry& entry);
std::string FormatControlsNumber(float value);
std::string SerializeUserBindings(const PortInput::UserBindings& bindings);

// Equal in everything the file holds (a row's unused input slots and derived exclusions aside).
bool SameUserBindings(const PortInput::UserBindings& a, const PortInput::UserBindings& b);
