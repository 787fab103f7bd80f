// The controls-file reader and its value layer, written by hand: a general TOML library accepts
// texts this format refuses (nested arrays, multi-line values, other escapes).
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "platform/input/controls_file.hpp"
#include "platform/input/input_actions.hpp"

namespace {

void SkipBlanks(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
}

bool RestOfLineIsBlank(std::string_view text, std::size_t pos) {
  SkipBlanks(text, pos);
  return pos == text.size() || text[pos] == '#';
}

int FindNameIndex(const std::string_view* names, int count, std::string_view text) {
  for (int i = 0; i < count; ++i) {
    if (!names[i].empty() && names[i] == text) return i;
  }
  return -1;
}

bool ParseNumber(std::string_view bare, ControlsValue& out) {
  const std::string text(bare);  // strtod and strtoll need a terminated string
  char* end = nullptr;
  errno = 0;
  const bool isFloat = bare.find_first_of(".eE") != std::string_view::npos || bare == "inf" || bare == "nan";
  if (isFloat) {
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v)) return false;
    out.kind = ControlsValue::Float;
    out.number = v;
    return true;
  }
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (end != text.c_str() + text.size() || errno == ERANGE) return false;
  out.kind = ControlsValue::Integer;
  out.integer = v;
  return true;
}

enum class Table : std::uint8_t { None, Profile, Bind, CustomAction };

// The reader's state while it walks the text.
struct Reader {
  PortInput::UserBindings result;
  Table table = Table::None;
  int tableLine = 0;
  bool hasAction = false;
  bool hasInputs = false;
  bool dropRow = false;
  bool hasId = false;
  int skipped = 0;
  int line = 0;
  std::string error;

  bool Fail(std::string_view message) {
    error = "line " + std::to_string(line) + ": " + std::string(message);
    return false;
  }
  bool FailAt(int atLine, std::string_view message) {
    error = "line " + std::to_string(atLine) + ": " + std::string(message);
    return false;
  }

  bool ExpectKind(ControlsValue& v, ControlsValue::Kind kind, std::string_view key) {
    if (v.kind == kind) return true;
    if (kind == ControlsValue::Float && v.kind == ControlsValue::Integer) {
      v.number = static_cast<double>(v.integer);
      return true;
    }
    return Fail(std::string(key) + " has the wrong type");
  }

  bool ReadBounded(ControlsValue& v, std::uint64_t largest, std::string_view key, std::uint16_t& out) {
    if (!ExpectKind(v, ControlsValue::Integer, key)) return false;
    if (static_cast<std::uint64_t>(v.integer) > largest) return Fail(std::string(key) + " out of range");
    out = static_cast<std::uint16_t>(v.integer);
    return true;
  }

  // Ends the open table; true when it is complete.
  bool EndTable() {
    if (table == Table::Bind) {
      if (dropRow) {
        result.profiles.back().binds.pop_back();
        dropRow = false;
        ++skipped;
      } else if (!hasAction) {
        return FailAt(tableLine, "bind without an action");
      } else if (!hasInputs) {
        return FailAt(tableLine, "bind without inputs");
      }
    } else if (table == Table::CustomAction && !hasId) {
      return FailAt(tableLine, "custom_action without an id");
    }
    return true;
  }

  bool Header(std::string_view header) {
    if (!EndTable()) return false;
    if (header == "[[profile]]") {
      result.profiles.emplace_back();
      table = Table::Profile;
    } else if (header == "[[profile.bind]]") {
      if (result.profiles.empty()) return Fail("[[profile.bind]] before any [[profile]]");
      result.profiles.back().binds.emplace_back();
      table = Table::Bind;
      hasAction = hasInputs = dropRow = false;
    } else if (header == "[[custom_action]]") {
      result.customActions.emplace_back();
      table = Table::CustomAction;
      hasId = false;
    } else {
      return Fail("unknown table " + std::string(header));
    }
    tableLine = line;
    return true;
  }

  bool ProfileKey(std::string_view key, ControlsValue& v) {
    BindingProfile& p = result.profiles.back();
    if (key == "name" || key == "match") {
      if (!ExpectKind(v, ControlsValue::String, key)) return false;
      (key == "name" ? p.name : p.match) = v.text;
    } else if (key == "replace") {
      if (!ExpectKind(v, ControlsValue::Boolean, key)) return false;
      p.replace = v.flag;
    } else if (key == "chord_window_ms") {
      return ReadBounded(v, 1000, key, p.chordWindowMs);
    } else if (key == "unbind") {
      if (!ExpectKind(v, ControlsValue::Array, key)) return false;
      std::vector<UnbindEntry> entries;
      for (const std::string& item : v.items) {
        if (item.size() >= 11 && item.starts_with("beam_shift@")) {
          ++skipped;
          continue;
        }
        UnbindEntry e;
        if (!ParseUnbindEntry(item, e)) return Fail("bad unbind " + item);
        entries.push_back(e);
      }
      p.unbind = std::move(entries);
    } else {
      return Fail("unknown profile field " + std::string(key));
    }
    return true;
  }

  bool BindKey(std::string_view key, ControlsValue& v) {
    BindRow& row = result.profiles.back().binds.back();
    if (key == "action") {
      if (!ExpectKind(v, ControlsValue::String, key)) return false;
      row.action = ActionIdFromToken(v.text);
      if (row.action == 0) {
        if (v.text != "beam_shift") return Fail("unknown action " + v.text);
        dropRow = true;
      }
      hasAction = true;
    } else if (key == "inputs") {
      if (!ExpectKind(v, ControlsValue::Array, key)) return false;
      if (v.items.size() > 4) return Fail("more than 4 inputs");
      if (v.items.empty()) return Fail("inputs is empty");
      for (auto& input : row.inputs) input = BindInput{};
      row.inputCount = 0;
      for (const std::string& item : v.items) {
        if (!ParseInputToken(item, row.inputs[row.inputCount])) return Fail("bad input " + item);
        ++row.inputCount;
      }
      hasInputs = true;
    } else if (key == "any_order" || key == "invert") {
      if (!ExpectKind(v, ControlsValue::Boolean, key)) return false;
      (key == "invert" ? row.invert : row.anyOrder) = v.flag;
    } else if (key == "trigger") {
      if (!ExpectKind(v, ControlsValue::String, key)) return false;
      const int index = FindNameIndex(kTriggerNames, 5, v.text);
      if (index < 0) return Fail("unknown trigger " + v.text);
      row.trigger = static_cast<TriggerMode>(index);
    } else if (key == "tap_ms") {
      return ReadBounded(v, 65535, key, row.tapMs);
    } else if (key == "hold_ms") {
      return ReadBounded(v, 65535, key, row.holdMs);
    } else if (key == "double_ms") {
      return ReadBounded(v, 65535, key, row.doubleMs);
    } else if (key == "turbo_hz") {
      return ReadBounded(v, 1000, key, row.turboHz);
    } else if (key == "scale") {
      if (!ExpectKind(v, ControlsValue::Float, key)) return false;
      if (!(std::fabs(v.number) <= 100.0)) return Fail("scale must be within -100..100");
      row.scale = static_cast<float>(v.number);
    } else if (key == "contexts") {
      if (!ExpectKind(v, ControlsValue::Array, key)) return false;
      ContextMask mask = 0;
      for (const std::string& item : v.items) {
        ContextMask bit = 0;
        if (!ParseContextItem(item, bit)) return Fail("unknown context " + item);
        mask |= bit;
      }
      if (mask == 0) return Fail("contexts is empty");
      row.contexts = mask;
    } else {
      return Fail("unknown bind field " + std::string(key));
    }
    return true;
  }

  bool CustomActionKey(std::string_view key, ControlsValue& v) {
    CustomAction& action = result.customActions.back();
    if (key == "id") {
      if (!ExpectKind(v, ControlsValue::Integer, key)) return false;
      if (v.integer < 1 || v.integer > 61439) return Fail("id out of range");
      const auto id = static_cast<std::uint16_t>(v.integer);
      for (const CustomAction& other : result.customActions) {
        if (other.id == id) return Fail("duplicate custom action id " + std::to_string(id));
      }
      action.id = id;
      hasId = true;
    } else if (key == "renamed") {
      if (!ExpectKind(v, ControlsValue::Boolean, key)) return false;
      action.renamed = v.flag;
    } else {
      std::string* field = key == "name"      ? &action.name
                           : key == "preset"  ? &action.preset
                           : key == "arg"     ? &action.arg
                           : key == "mode"    ? &action.mode
                           : key == "command" ? &action.command
                                              : nullptr;
      if (!field) return Fail("unknown custom_action field " + std::string(key));
      if (!ExpectKind(v, ControlsValue::String, key)) return false;
      *field = v.text;
    }
    return true;
  }

  bool KeyLine(std::string_view text, ControlsValue& v) {
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) return Fail("expected key = value");
    const std::string_view key = TrimControlsText(text.substr(0, eq));
    if (!ParseControlsValue(text.substr(eq + 1), v)) return Fail("bad value for " + std::string(key));
    switch (table) {
      case Table::None:
        return Fail(std::string(key) + " outside a table");
      case Table::Profile:
        return ProfileKey(key, v);
      case Table::Bind:
        return BindKey(key, v);
      case Table::CustomAction:
        return CustomActionKey(key, v);
    }
    return false;
  }

  bool Run(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    ControlsValue value;
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      ++line;
      std::string_view l = TrimControlsText(text.substr(start, end - start));
      start = end + 1;
      if (l.empty() || l[0] == '#') continue;
      if (l[0] == '[') {
        const std::size_t hash = l.find('#');
        if (hash != std::string_view::npos) l = TrimControlsText(l.substr(0, hash));
        if (!Header(l)) return false;
      } else if (!KeyLine(l, value)) {
        return false;
      }
    }
    return EndTable();
  }
};

}  // namespace

bool ParseQuotedString(std::string_view text, std::size_t& pos, std::string& out) {
  if (pos >= text.size() || text[pos] != '"') return false;
  std::string s;
  for (std::size_t i = pos + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      out = std::move(s);
      pos = i + 1;
      return true;
    }
    if (c == '\\') {
      if (i + 1 >= text.size() || (text[i + 1] != '\\' && text[i + 1] != '"')) return false;
      s += text[++i];
    } else {
      s += c;
    }
  }
  return false;
}

bool ParseControlsValue(std::string_view text, ControlsValue& out) {
  std::size_t pos = 0;
  SkipBlanks(text, pos);
  if (pos == text.size()) return false;
  if (text[pos] == '[') {
    out.kind = ControlsValue::Array;
    out.items.clear();
    ++pos;
    for (;;) {
      SkipBlanks(text, pos);
      if (pos < text.size() && text[pos] == ']') break;
      std::string item;
      if (!ParseQuotedString(text, pos, item)) return false;
      out.items.push_back(std::move(item));
      SkipBlanks(text, pos);
      if (pos >= text.size()) return false;
      if (text[pos] == ']') break;
      if (text[pos] != ',') return false;
      ++pos;
    }
    return RestOfLineIsBlank(text, pos + 1);
  }
  if (text[pos] == '"') {
    out.kind = ControlsValue::String;
    return ParseQuotedString(text, pos, out.text) && RestOfLineIsBlank(text, pos);
  }
  std::string_view bare = text.substr(pos);
  bare = TrimControlsText(bare.substr(0, bare.find('#')));
  if (bare == "false" || bare == "true") {
    out.kind = ControlsValue::Boolean;
    out.flag = bare == "true";
    return true;
  }
  if (bare.empty()) return false;
  return ParseNumber(bare, out);
}

bool ParseUnbindEntry(std::string_view text, UnbindEntry& out) {
  const std::size_t at = text.rfind('@');
  if (text.empty() || at == std::string_view::npos) return false;
  const std::uint16_t action = ActionIdFromToken(text.substr(0, at));
  const int device = FindNameIndex(kInputDeviceNames, 3, text.substr(at + 1));
  if (action == 0 || device < 0) return false;
  out.action = action;
  out.device = static_cast<InputDevice>(device);
  return true;
}

bool ParseControlsFile(std::string_view text, PortInput::UserBindings& out, std::string& error,
                       int* skippedBeamShift) {
  Reader reader;
  if (!reader.Run(text)) {
    error = std::move(reader.error);
    return false;
  }
  out = std::move(reader.result);
  if (skippedBeamShift) *skippedBeamShift = reader.skipped;
  return true;
}
