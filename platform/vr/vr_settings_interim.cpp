#include "platform/vr/vr_settings_interim.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "platform/settings.hpp"

namespace PortVr {
namespace {

enum class Kind { Flag, Float, Int, UInt, Enum, Text };

struct EnumWords {
  const char* words[5];
  int count;
  const char* unknownName;  // written for a number outside the list
};

constexpr EnumWords kEnumWords[] = {
    {{"normal", "both", "left", "right", "none"}, 5, "normal"},
    {{"skyharrow", "gamepad", "none"}, 3, "skyharrow"},
    {{"off", "low", "medium", "high"}, 4, "off"},
    {{"both", "left", "right", "split"}, 4, "right"},
};

constexpr const char* kPerformanceLevels[] = {"boost", "default", "sustained_low", "sustained_high",
                                              "power_savings"};

struct KeyRow {
  const char* key;
  Kind kind;
  void* (*field)(VrSettings& s);
  double low;
  double high;
};

#define ZK2_VR_ROW(kind, key, def, lo, hi)                                                     \
  {#key, Kind::kind, [](VrSettings& s) -> void* { return &s.key; }, static_cast<double>(lo), \
   static_cast<double>(hi)},
const KeyRow kKeyRows[] = {ZK2_VR_SETTING_KEYS(ZK2_VR_ROW)};
#undef ZK2_VR_ROW
static_assert(sizeof(kKeyRows) / sizeof(kKeyRows[0]) == kVrSettingKeyCount);

std::mutex gMutex;
VrSettings gSettings;
std::string gLastPerformanceLevel;
std::string gFolder;
int gApplyCount = 0;

template <typename T>
T& Field(VrSettings& s, const KeyRow& row) {
  return *static_cast<T*>(row.field(s));
}

template <typename T>
const T& Field(const VrSettings& s, const KeyRow& row) {
  return *static_cast<const T*>(row.field(const_cast<VrSettings&>(s)));
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool FlagText(std::string_view v) { return v == "1" || v == "on" || v == "yes" || v == "true"; }

// Parses one value into the record; the caller holds the mutex.
void ParseInto(VrSettings& s, const KeyRow& row, std::string_view value) {
  const std::string text(value);
  switch (row.kind) {
    case Kind::Flag:
      Field<VrFlag>(s, row) = FlagText(value) ? 1 : 0;
      break;
    case Kind::Float: {
      const float f = std::strtof(text.c_str(), nullptr);
      if (!std::isfinite(f)) break;
      Field<VrFloat>(s, row) = std::clamp(f, static_cast<float>(row.low), static_cast<float>(row.high));
      break;
    }
    case Kind::Int:
    case Kind::UInt: {
      const char* begin = text.c_str();
      char* end = nullptr;
      errno = 0;
      long long n = std::strtoll(begin, &end, 10);
      if (end == begin) break;
      const auto lo = static_cast<long long>(row.low);
      const auto hi = static_cast<long long>(row.high);
      n = std::clamp(n, lo, hi);
      if (row.kind == Kind::Int) {
        Field<VrInt>(s, row) = static_cast<VrInt>(n);
      } else {
        Field<VrUInt>(s, row) = static_cast<VrUInt>(n);
      }
      break;
    }
    case Kind::Enum: {
      const EnumWords& words = kEnumWords[static_cast<int>(row.low)];
      const std::string lower = Lower(value);
      for (int i = 0; i < words.count; ++i) {
        const bool digit = &words == &kEnumWords[2] && lower.size() == 1 && lower[0] == '0' + i;
        if (lower == words.words[i] || digit) {
          Field<VrEnum>(s, row) = static_cast<VrEnum>(i);
          break;
        }
      }
      break;
    }
    case Kind::Text: {
      const std::string lower = Lower(value);
      for (const char* level : kPerformanceLevels) {
        if (lower == level) Field<VrText>(s, row) = lower;
      }
      break;
    }
  }
}

void WriteValue(std::string& out, const VrSettings& s, const KeyRow& row) {
  switch (row.kind) {
    case Kind::Flag:
      out += Field<VrFlag>(s, row) ? '1' : '0';
      break;
    case Kind::Float:
      WriteSettingFloat(out, Field<VrFloat>(s, row));
      break;
    case Kind::Int:
      WriteSettingInt(out, Field<VrInt>(s, row));
      break;
    case Kind::UInt:
      WriteSettingInt(out, Field<VrUInt>(s, row));
      break;
    case Kind::Enum: {
      const EnumWords& words = kEnumWords[static_cast<int>(row.low)];
      const int v = Field<VrEnum>(s, row);
      out += v < words.count ? words.words[v] : words.unknownName;
      break;
    }
    case Kind::Text:
      out += Field<VrText>(s, row);
      break;
  }
}

const KeyRow* FindRow(std::string_view key) {
  for (const KeyRow& row : kKeyRows) {
    if (key == row.key) return &row;
  }
  return nullptr;
}

void ApplyEnvValue(VrSettings& s, const char* name, const char* key) {
  const char* v = std::getenv(name);
  if (!v || !*v) return;
  ParseInto(s, *FindRow(key), v);
}

}  // namespace

VrSettings GetSettings() {
  std::lock_guard lock(gMutex);
  return gSettings;
}

void SetSettings(const VrSettings& settings) {
  {
    std::lock_guard lock(gMutex);
    gSettings = settings;
  }
  ApplySettings();
  MarkSettingsDirty();
}

void ApplySettings() {
  if (SettingSideEffectsHeld()) return;
  const VrSettings copy = GetSettings();
  // The kit, the GX emulation and the OpenXR integration take these values once they exist.
  std::lock_guard lock(gMutex);
  if (copy.vr_performance_level != gLastPerformanceLevel) gLastPerformanceLevel = copy.vr_performance_level;
  ++gApplyCount;
}

bool SetSettingFromText(std::string_view key, std::string_view value) {
  if (key.size() < 3 || key.substr(0, 3) != "vr_") return false;
  const KeyRow* row = FindRow(key);
  if (!row) return false;
  {
    std::lock_guard lock(gMutex);
    ParseInto(gSettings, *row, value);
  }
  ApplySettings();
  return true;
}

void WriteSettingsSection(std::string& out) {
  const VrSettings copy = GetSettings();
  out += "# VR (Skyharrow)\n";
  for (const KeyRow& row : kKeyRows) {
    out += row.key;
    out += '=';
    WriteValue(out, copy, row);
    out += '\n';
  }
}

void ApplyEnvironmentOverrides() {
  std::lock_guard lock(gMutex);
  ApplyEnvValue(gSettings, "ZK2_VR", "vr_enabled");
  ApplyEnvValue(gSettings, "ZK2_VR_MIRROR", "vr_mirror_view");
  ApplyEnvValue(gSettings, "ZK2_VR_LOG", "vr_diagnostics_logging");
  ApplyEnvValue(gSettings, "ZK2_FOVEATION", "vr_foveation");
}

int ApplyCountForTest() {
  std::lock_guard lock(gMutex);
  return gApplyCount;
}

void ResetSettingsForTest() {
  std::lock_guard lock(gMutex);
  gSettings = VrSettings{};
  gLastPerformanceLevel.clear();
  gApplyCount = 0;
}

}  // namespace PortVr

void SetVrSettingsFolder(const std::string& folder) {
  std::lock_guard lock(PortVr::gMutex);
  PortVr::gFolder = folder;
}

std::string VrSettingsFolder() {
  std::lock_guard lock(PortVr::gMutex);
  return PortVr::gFolder;
}
