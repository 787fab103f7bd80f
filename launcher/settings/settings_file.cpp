#include "launcher/settings/settings_file.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/settings.hpp"

namespace SkyharrowLauncher {
namespace {

SettingsFileOpen g_open = nullptr;      // UI thread only (tests set it before use)
SettingsFileRename g_rename = nullptr;  // UI thread only

std::FILE* OpenFile(const char* path, const char* mode) { return g_open ? g_open(path, mode) : std::fopen(path, mode); }
int RenameFile(const char* from, const char* to) { return g_rename ? g_rename(from, to) : std::rename(from, to); }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The index of the VR section header, or the number of lines when there is none.
size_t VrHeaderIndex(const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (TrimSettingText(lines[i]) == kVrSectionHeader) return i;
  return lines.size();
}

}  // namespace

void SetSettingsFileOpenForTest(SettingsFileOpen open) { g_open = open; }
void SetSettingsFileRenameForTest(SettingsFileRename rename) { g_rename = rename; }

std::string_view TrimSettingText(std::string_view text) {
  auto trimmed = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && trimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && trimmed(text.back())) text.remove_suffix(1);
  return text;
}

bool IsVrKey(std::string_view key) { return key.substr(0, 3) == "vr_"; }

SettingLine ParseSettingLine(std::string_view line) {
  size_t first = 0;
  while (first < line.size() && IsBlank(line[first])) ++first;
  if (first == line.size() || line[first] == '#') return {};
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  const std::string_view key = TrimSettingText(line.substr(0, eq));
  if (key.empty()) return {};
  return {key, TrimSettingText(line.substr(eq + 1))};
}

bool SettingsFile::Load(const std::string& path) {
  lines.clear();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Nothing there is an empty file; a status that cannot be read is a read failure, so that a
    // later save never replaces a file it could not see.
    return errno == ENOENT;
  }
  std::FILE* f = OpenFile(path.c_str(), "rb");
  if (!f) return false;
  std::string bytes;
  char buffer[16384];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return false;
  Parse(bytes);
  return true;
}

void SettingsFile::Parse(std::string_view text) {
  lines.clear();
  if (text.empty()) return;
  if (text.find('\n') != std::string_view::npos) crlf = text.size() >= 2 && text.find("\r\n") != std::string_view::npos;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
}

std::optional<std::string> SettingsFile::Get(std::string_view key) const {
  std::optional<std::string> result;
  if (key.empty()) return result;
  for (const std::string& line : lines) {
    const SettingLine parsed = ParseSettingLine(line);
    if (!parsed.key.empty() && parsed.key == key) result = std::string(parsed.value);
  }
  return result;
}

void SettingsFile::Set(std::string_view key, std::string_view value) {
  std::string entry;
  entry.reserve(key.size() + 1 + value.size());
  entry.append(key).append("=").append(value);
  for (size_t i = lines.size(); i-- > 0;) {
    const SettingLine parsed = ParseSettingLine(lines[i]);
    if (!parsed.key.empty() && parsed.key == key) {
      lines[i] = std::move(entry);
      return;
    }
  }
  const size_t header = VrHeaderIndex(lines);
  if (!IsVrKey(key)) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(header), std::move(entry));
    return;
  }
  if (header == lines.size()) {
    lines.emplace_back(kVrSectionHeader);
    lines.push_back(std::move(entry));
    return;
  }
  size_t pos = header + 1;
  for (size_t i = header + 1; i < lines.size(); ++i)
    if (IsVrKey(ParseSettingLine(lines[i]).key)) pos = i + 1;
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(pos), std::move(entry));
}

std::string SettingsFile::Text() const {
  const std::string_view terminator = crlf ? "\r\n" : "\n";
  size_t size = 0;
  for (const std::string& line : lines) size += line.size() + terminator.size();
  std::string text;
  text.reserve(size);
  for (const std::string& line : lines) text.append(line).append(terminator);
  return text;
}

bool SettingsFile::Save(const std::string& path, std::string& error) const {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);

  const std::string temp = path + ".launcher.tmp";
  std::FILE* f = OpenFile(temp.c_str(), "wb");
  if (!f) {
    error = "cannot write the settings file";
    return false;
  }
  const std::string text = Text();
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size() && FlushToDisk(f);
  if (std::fclose(f) != 0 || !written) {
    error = "cannot write the settings file";
    return false;
  }
  // rename(2) replaces the old file in one step; a reader sees the old or the new text.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (RenameFile(temp.c_str(), path.c_str()) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::remove(temp.c_str());
  error = "cannot replace the settings file";
  return false;
}

}  // namespace SkyharrowLauncher
