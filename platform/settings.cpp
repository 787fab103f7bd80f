// The settings file's grammar: reading lines, the canonical written form, and the parse and
// write routines the table rows share.
#include "platform/settings.hpp"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "platform/settings_record.hpp"
#include "platform/vr/vr_settings_interim.hpp"

namespace {

constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

constexpr std::string_view kHeader =
    "# Zorvani Kavel 2 native port settings: <user>/settings.cfg. Written by the F1 overlay.\n"
    "# Most keys read an ZK2_<KEY> environment variable, which overrides this file for one run;\n"
    "# the file-only keys (mouse_dpi, texture_pack, ...) read none (docs/SETTINGS.md names them).\n";

constexpr const char* kBackendNames[] = {"auto", "d3d12", "vulkan", "d3d11", "opengl"};

std::atomic<int> gSideEffectHolds{0};

// Calls f(line) for every line of the text, split at "\n" (the "\n" itself not included).
// Lines longer than the limit are no setting: they are handed to `overlong` (line number from
// 1, length) instead.
template <typename F, typename G>
void ForEachLine(std::string_view text, F&& f, G&& overlong) {
  std::size_t pos = 0;
  std::size_t number = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    ++number;
    if (end - pos > kSettingsLineLimit) {
      overlong(number, end - pos);
    } else {
      f(text.substr(pos, end - pos));
    }
    pos = end + 1;
  }
}

template <typename F>
void ForEachLine(std::string_view text, F&& f) {
  ForEachLine(text, std::forward<F>(f), [](std::size_t, std::size_t) {});
}

// The reader's view of one line: false for blank lines, comments, lines without "=" and
// lines whose key is empty.
bool SplitSettingLine(std::string_view line, std::string_view& key, std::string_view& value) {
  if (line.empty()) return false;
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos || line[first] == '#') return false;
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = TrimSettingText(line.substr(0, eq));
  value = TrimSettingText(line.substr(eq + 1));
  return !key.empty();
}

// Decimal only: the C library would also read hexadecimal floats.
bool HasHexPrefix(const char* p) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
  if (*p == '+' || *p == '-') ++p;
  return p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
}

}  // namespace

std::string_view TrimSettingText(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kWhiteSpace);
  return text.substr(first, last - first + 1);
}

void ParseSettingsLines(std::string_view text) {
  ForEachLine(
      text,
      [](std::string_view line) {
        std::string_view key, value;
        if (SplitSettingLine(line, key, value)) ApplySettingValue(key, value);
      },
      [](std::size_t number, std::size_t length) {
        std::fprintf(stderr, "port: settings line %zu is %zu bytes long, over the limit of %zu; skipped\n", number,
                     length, kSettingsLineLimit);
      });
}

std::map<std::string, std::string> ParseSettingsFileToMap(std::string_view text) {
  std::map<std::string, std::string> out;
  ForEachLine(text, [&](std::string_view line) {
    std::string_view key, value;
    if (SplitSettingLine(line, key, value)) out[std::string(key)] = std::string(value);
  });
  return out;
}

std::map<std::string, std::string> ParseSettingsToMap(std::string_view text) {
  std::map<std::string, std::string> out;
  ForEachLine(text, [&](std::string_view line) {
    if (line.empty() || line[0] == '#') return;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    out[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
  });
  return out;
}

const SettingEntry* FindSettingEntry(std::string_view key) {
  for (const SettingEntry& row : kSettingsTable) {
    if (row.key && key == row.key) return &row;
  }
  return nullptr;
}

bool ApplySettingValue(std::string_view key, std::string_view value) {
  if (ApplyVrSettingValue(key, value)) return true;
  const SettingEntry* row = FindSettingEntry(key);
  if (!row) return false;
  row->parse(value);
  return true;
}

std::string SerializeSettings() {
  std::string out(kHeader);
  std::string value;
  for (const SettingEntry& row : kSettingsTable) {
    value.clear();
    row.write(value);
    if (row.omitIfEmpty && value.empty()) continue;
    out += row.key;
    out += '=';
    out += value;
    out += '\n';
  }
  WriteVrSettingsSection(out);
  return out;
}

bool ParseLooseBool(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return !(lower.empty() || lower == "0" || lower == "no" || lower == "off" || lower == "false");
}

bool ParseSettingInt(std::string_view text, std::int32_t& out) {
  if (text.empty()) return false;
  const std::string s(text);
  char* end = nullptr;
  errno = 0;
  const long long n = std::strtoll(s.c_str(), &end, 10);
  if (end == s.c_str() || *end != '\0' || errno == ERANGE) return false;
  if (n < INT32_MIN || n > INT32_MAX) return false;
  out = static_cast<std::int32_t>(n);
  return true;
}

bool ParseSettingFloat(std::string_view text, float& out) {
  if (text.empty()) return false;
  const std::string s(text);
  if (HasHexPrefix(s.c_str())) return false;
  char* end = nullptr;
  const float f = std::strtof(s.c_str(), &end);
  if (end == s.c_str() || *end != '\0' || !std::isfinite(f)) return false;
  out = f;
  return true;
}

bool ParseSettingVec3(std::string_view text, std::array<float, 3>& out, float low) {
  const std::string s(text);
  const char* p = s.c_str();
  std::array<float, 3> v{};
  for (int i = 0; i < 3; ++i) {
    if (HasHexPrefix(p)) return false;
    char* end = nullptr;
    const float f = std::strtof(p, &end);
    if (end == p || !std::isfinite(f)) return false;
    v[i] = f;
    p = end;
    if (i < 2) {
      if (*p != ',') return false;
      ++p;
    }
  }
  if (*p != '\0') return false;
  for (int i = 0; i < 3; ++i) out[i] = v[i] < low ? low : v[i] > 1.0f ? 1.0f : v[i];
  return true;
}

bool ParseGraphicsBackendName(std::string_view text, std::int32_t& out) {
  for (int i = 0; i < 5; ++i) {
    if (text == kBackendNames[i]) {
      out = i;
      return true;
    }
  }
  return false;
}

float LeadingSettingFloat(std::string_view text) {
  const std::string s(text);
  return std::strtof(s.c_str(), nullptr);
}

std::int32_t LeadingSettingInt(std::string_view text) {
  const std::string s(text);
  const long long n = std::strtoll(s.c_str(), nullptr, 10);
  return static_cast<std::int32_t>(n < INT32_MIN ? INT32_MIN : n > INT32_MAX ? INT32_MAX : n);
}

std::uint32_t ParseWorkaroundList(std::string_view text) {
  std::uint32_t bits = 0;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view name = text.substr(0, comma);
    for (std::uint32_t bit = 0; bit < 5; ++bit) {
      if (name == kDriverWorkaroundNames[bit]) bits |= 1u << bit;
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return bits;
}

void WriteSettingByte(std::string& out, int value) { out += std::to_string(value); }

void WriteSettingInt(std::string& out, std::int64_t value) { out += std::to_string(value); }

void WriteSettingFloat(std::string& out, float value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(value));
  out += buf;
}

void WriteSettingVec3(std::string& out, const std::array<float, 3>& value) {
  WriteSettingFloat(out, value[0]);
  out += ',';
  WriteSettingFloat(out, value[1]);
  out += ',';
  WriteSettingFloat(out, value[2]);
}

bool SettingSideEffectsHeld() { return gSideEffectHolds.load(std::memory_order_acquire) > 0; }

ScopedSettingSideEffectHold::ScopedSettingSideEffectHold() { gSideEffectHolds.fetch_add(1); }
ScopedSettingSideEffectHold::~ScopedSettingSideEffectHold() { gSideEffectHolds.fetch_sub(1); }
