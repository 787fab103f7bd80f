// The controls-file writer: the whole text of one port's bindings, leaving out each optional key
// whose value is the reader's default.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/input/controls_file.hpp"
#include "platform/input/input_actions.hpp"

namespace {

constexpr std::string_view kHeaderLine =
    "# Zorvani Kavel 2 port controls (F1 > Controls > Remap, or `bind`/`binds` on the console).\n";

void KeyLine(std::string& out, std::string_view key, std::string_view value) {
  out.append(key).append(" = ").append(value).push_back('\n');
}

void QuotedKey(std::string& out, std::string_view key, std::string_view text) {
  KeyLine(out, key, QuoteControlsString(text));
}

void NumberKey(std::string& out, std::string_view key, unsigned value) {
  KeyLine(out, key, std::to_string(value));
}

void WriteRow(std::string& out, const BindRow& row) {
  out += "\n[[profile.bind]]\n";
  QuotedKey(out, "action", ActionIdToString(row.action));
  std::string inputs = "[";
  for (int i = 0; i < row.inputCount && i < 4; ++i) {
    if (i) inputs += ", ";
    inputs += QuoteControlsString(FormatInputToken(row.inputs[i]));
  }
  KeyLine(out, "inputs", inputs + "]");
  if (row.anyOrder) KeyLine(out, "any_order", "true");
  if (row.trigger != TriggerMode::Press) {
    const auto t = static_cast<unsigned>(row.trigger);
    QuotedKey(out, "trigger", t < 5 ? std::string(kTriggerNames[t]) : std::to_string(t));
  }
  if (row.tapMs != 200) NumberKey(out, "tap_ms", row.tapMs);
  if (row.holdMs != 300) NumberKey(out, "hold_ms", row.holdMs);
  if (row.doubleMs != 250) NumberKey(out, "double_ms", row.doubleMs);
  if (row.turboHz != 0) NumberKey(out, "turbo_hz", row.turboHz);
  if (!(row.scale == 1.0f)) KeyLine(out, "scale", FormatControlsNumber(row.scale));
  if (row.invert) KeyLine(out, "invert", "true");
  if (row.contexts != kAllContexts) {
    std::string contexts = "[";
    for (int bit = 0; bit < 16; ++bit) {
      if (!(row.contexts & (1u << bit))) continue;
      if (contexts.size() > 1) contexts += ", ";
      contexts += QuoteControlsString(ContextMaskToString(static_cast<ContextMask>(1u << bit)));
    }
    KeyLine(out, "contexts", contexts + "]");
  }
}

}  // namespace

std::string QuoteControlsString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::string FormatUnbindEntry(const UnbindEntry& entry) {
  const auto device = static_cast<unsigned>(entry.device);
  return ActionIdToString(entry.action) + "@" +
         (device < 3 ? std::string(kInputDeviceNames[device]) : std::to_string(device));
}

std::string FormatControlsNumber(float value) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.9g", std::isfinite(value) ? static_cast<double>(value) : 1.0);
  std::string text = buffer;
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

std::string SerializeUserBindings(const PortInput::UserBindings& bindings) {
  std::string out(kHeaderLine);
  for (const CustomAction& action : bindings.customActions) {
    out += "\n[[custom_action]]\n";
    NumberKey(out, "id", action.id);
    QuotedKey(out, "name", action.name);
    if (action.renamed) KeyLine(out, "renamed", "true");
    if (!action.preset.empty()) QuotedKey(out, "preset", action.preset);
    if (!action.arg.empty()) QuotedKey(out, "arg", action.arg);
    if (!action.mode.empty()) QuotedKey(out, "mode", action.mode);
    if (!action.command.empty()) QuotedKey(out, "command", action.command);
  }
  for (const BindingProfile& profile : bindings.profiles) {
    out += "\n[[profile]]\n";
    QuotedKey(out, "name", profile.name);
    QuotedKey(out, "match", profile.match);
    if (profile.replace) KeyLine(out, "replace", "true");
    if (profile.chordWindowMs != 0) NumberKey(out, "chord_window_ms", profile.chordWindowMs);
    if (!profile.unbind.empty()) {
      std::string list = "[";
      for (std::size_t i = 0; i < profile.unbind.size(); ++i) {
        if (i) list += ", ";
        list += QuoteControlsString(FormatUnbindEntry(profile.unbind[i]));
      }
      KeyLine(out, "unbind", list + "]");
    }
    for (const BindRow& row : profile.binds) WriteRow(out, row);
  }
  return out;
}

namespace {

// The row as the file holds it: the used inputs and every modifier, not the derived exclusions.
// Scales compare as floats, so a NaN equals nothing.
bool SameStoredRow(const BindRow& a, const BindRow& b) {
  if (a.inputCount != b.inputCount || a.inputCount > 4) return false;
  for (int i = 0; i < a.inputCount; ++i) {
    if (!(a.inputs[i] == b.inputs[i])) return false;
  }
  return a.action == b.action && a.anyOrder == b.anyOrder && a.trigger == b.trigger && a.tapMs == b.tapMs &&
         a.holdMs == b.holdMs && a.doubleMs == b.doubleMs && a.turboHz == b.turboHz && a.scale == b.scale &&
         a.invert == b.invert && a.contexts == b.contexts;
}

}  // namespace

bool SameUserBindings(const PortInput::UserBindings& a, const PortInput::UserBindings& b) {
  if (a.customActions != b.customActions || a.profiles.size() != b.profiles.size()) return false;
  for (std::size_t i = 0; i < a.profiles.size(); ++i) {
    const BindingProfile& p = a.profiles[i];
    const BindingProfile& q = b.profiles[i];
    if (p.name != q.name || p.match != q.match || p.replace != q.replace || p.chordWindowMs != q.chordWindowMs ||
        p.unbind != q.unbind || p.binds.size() != q.binds.size()) {
      return false;
    }
    for (std::size_t r = 0; r < p.binds.size(); ++r) {
      if (!SameStoredRow(p.binds[r], q.binds[r])) return false;
    }
  }
  return true;
}
