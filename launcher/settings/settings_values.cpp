#include "launcher/settings/settings_values.hpp"

namespace SkyharrowLauncher {

SettingsValues::SettingsValues() {
  for (const SettingSpec& spec : SettingSpecs()) saved[spec.key] = spec.defaultText;
  current = saved;
}

void SettingsValues::LoadFrom(const SettingsFile& file) {
  for (const SettingSpec& spec : SettingSpecs()) {
    const std::optional<std::string> value = file.Get(spec.key);
    saved[spec.key] = value ? NormalizeSettingValue(spec, *value) : std::string(spec.defaultText);
  }
  current = saved;
}

void SettingsValues::ReloadKeepingEdits(const SettingsFile& file) {
  const auto edits = Changes();
  LoadFrom(file);
  for (const auto& [key, text] : edits) current[key] = text;
}

std::vector<std::pair<std::string, std::string>> SettingsValues::Changes() const {
  std::vector<std::pair<std::string, std::string>> changes;
  for (const auto& [key, text] : current) {
    const auto it = saved.find(key);
    if (it == saved.end() || it->second != text) changes.emplace_back(key, text);
  }
  return changes;
}

void SettingsValues::ApplyTo(SettingsFile& file) const {
  for (const auto& [key, text] : Changes()) file.Set(key, text);
}

bool SettingsValues::IsDirty() const { return current != saved; }

void SettingsValues::MarkSaved() { saved = current; }

void SettingsValues::CommitKey(std::string_view key) {
  const auto it = current.find(key);
  if (it != current.end()) saved[it->first] = it->second;
}

std::string SettingsValues::GetText(std::string_view key) const {
  const auto it = current.find(key);
  return it == current.end() ? std::string() : it->second;
}

bool SettingsValues::GetBool(std::string_view key) const {
  const std::string text = GetText(key);
  return text == "1" || text == "on" || text == "yes" || text == "true";
}

float SettingsValues::GetFloat(std::string_view key) const {
  double value = 0;
  return ReadLeadingFloat(GetText(key), value) ? static_cast<float>(value) : 0.0f;
}

int SettingsValues::GetInt(std::string_view key) const {
  int value = 0;
  return ReadLeadingInt(GetText(key), value) ? value : 0;
}

void SettingsValues::SetValue(std::string_view key, std::string_view text) {
  const SettingSpec* spec = FindSettingSpec(key);
  if (!spec) return;
  current[spec->key] = NormalizeSettingValue(*spec, text);
}

void SettingsValues::SetBool(std::string_view key, bool value) { SetValue(key, value ? "1" : "0"); }
void SettingsValues::SetFloat(std::string_view key, float value) { SetValue(key, FormatSettingFloat(value)); }
void SettingsValues::SetInt(std::string_view key, int value) { SetValue(key, std::to_string(value)); }

void SettingsValues::ResetKey(std::string_view key) {
  if (const SettingSpec* spec = FindSettingSpec(key)) current[spec->key] = spec->defaultText;
}

void SettingsValues::ResetToDefaults() {
  for (const SettingSpec& spec : SettingSpecs())
    if (spec.resetAll) current[spec.key] = spec.defaultText;
}

}  // namespace SkyharrowLauncher
