#pragma once
// The launcher's in-memory settings: for every key of the key schema the text last loaded or
// saved and the text as the player edited it, in the form the game reads.
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/settings/settings_file.hpp"

namespace SkyharrowLauncher {

enum SettingKind { KindBool, KindFloat, KindInt, KindChoice };

struct SettingSpec {
  const char* key;
  SettingKind kind;
  const char* defaultText;
  float minimum;
  float maximum;
  float step;
  bool active;
  bool resetAll;
  const char* choices;  // "a,b,c" for Choice rows, "" otherwise
};

std::span<const SettingSpec> SettingSpecs();
const SettingSpec* FindSettingSpec(std::string_view key);
std::string NormalizeSettingValue(const SettingSpec& spec, std::string_view text);
// "%g" in the C locale: 6 significant digits, no trailing zeros, a point as separator.
std::string FormatSettingFloat(float value);
// The C library's readings of a text's leading number, independent of the locale.
bool ReadLeadingFloat(std::string_view text, double& out);
bool ReadLeadingInt(std::string_view text, int& out);

class SettingsValues {
 public:
  SettingsValues();

  void LoadFrom(const SettingsFile& file);
  void ReloadKeepingEdits(const SettingsFile& file);
  std::vector<std::pair<std::string, std::string>> Changes() const;
  void ApplyTo(SettingsFile& file) const;
  bool IsDirty() const;
  void MarkSaved();
  void CommitKey(std::string_view key);

  std::string GetText(std::string_view key) const;
  bool GetBool(std::string_view key) const;
  float GetFloat(std::string_view key) const;
  int GetInt(std::string_view key) const;

  void SetValue(std::string_view key, std::string_view text);
  void SetBool(std::string_view key, bool value);
  void SetFloat(std::string_view key, float value);
  void SetInt(std::string_view key, int value);
  void ResetKey(std::string_view key);
  void ResetToDefaults();

 private:
  std::map<std::string, std::string, std::less<>> saved;
  std::map<std::string, std::string, std::less<>> current;
};

}  // namespace SkyharrowLauncher
