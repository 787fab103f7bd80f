#pragma once
// The game's "settings.cfg" as the launcher edits it: an ordered list of the file's lines, looked
// up and changed by key, with every line the launcher does not change kept byte for byte, and
// written back atomically through a temporary file.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace SkyharrowLauncher {

// Trims spaces, tabs and carriage returns from both ends.
std::string_view TrimSettingText(std::string_view text);
// True when the key starts with "vr_".
bool IsVrKey(std::string_view key);
// A line to its key and value; both empty when the line is not a setting line.
struct SettingLine {
  std::string_view key;
  std::string_view value;
};
SettingLine ParseSettingLine(std::string_view line);

inline constexpr std::string_view kVrSectionHeader = "# VR (Skyharrow)";

class SettingsFile {
 public:
  // Replaces the lines with the file's; true on success and when nothing exists at the path.
  bool Load(const std::string& path);
  // Parses a whole text (what Load does after reading).
  void Parse(std::string_view text);
  std::optional<std::string> Get(std::string_view key) const;
  void Set(std::string_view key, std::string_view value);
  std::string Text() const;
  // Writes Text() to the path through "<path>.launcher.tmp"; on failure fills error.
  bool Save(const std::string& path, std::string& error) const;

  const std::vector<std::string>& Lines() const { return lines; }
  bool UsesCrlf() const { return crlf; }

 private:
  std::vector<std::string> lines;
  bool crlf = false;
};

// Test seams: how the settings file is opened for reading and the temporary file for writing
// (default fopen), and how the temporary file is renamed (default rename(2)); null restores them.
using SettingsFileOpen = std::FILE* (*)(const char* path, const char* mode);
using SettingsFileRename = int (*)(const char* from, const char* to);
void SetSettingsFileOpenForTest(SettingsFileOpen open);
void SetSettingsFileRenameForTest(SettingsFileRename rename);

}  // namespace SkyharrowLauncher
