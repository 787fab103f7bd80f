#include "platform/user_folder.hpp"

#include <SDL3/SDL_filesystem.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char kProductFolder[] = "Zorvani Kavel 2 Halden";
constexpr const char kReasonPortable[] = "portable";
constexpr const char kReasonLegacy[] = "legacy: settings.cfg is in the per-user folder and none in user/";
constexpr const char kReasonPerUser[] = "per-user: the executable's folder is read-only or inside an app bundle";

std::function<bool(const std::string&)>& WritableProbe() {
  static std::function<bool(const std::string&)> probe;
  return probe;
}

std::optional<std::string>& ExecutableFolderOverride() {
  static std::optional<std::string> folder;
  return folder;
}

bool EndsWithSeparator(const std::string& s) { return !s.empty() && (s.back() == '/' || s.back() == '\\'); }

std::string WithSeparator(std::string s) {
  if (!s.empty() && !EndsWithSeparator(s)) s += '/';
  return s;
}

// Exists as anything; any error while looking counts as absent.
bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::path(path), ec) && !ec;
}

}  // namespace

void SetFolderWritableProbeForTest(std::function<bool(const std::string&)> probe) {
  WritableProbe() = std::move(probe);
}

void SetExecutableFolderForTest(std::optional<std::string> folder) { ExecutableFolderOverride() = std::move(folder); }

std::string PerUserFolder() {
  // The per-user application-data folder on this system: XDG's data home.
  std::string base;
  if (const char* xdg = NonEmptyEnv("XDG_DATA_HOME")) {
    base = xdg;
  } else if (const char* home = NonEmptyEnv("HOME")) {
    base = WithSeparator(home) + ".local/share";
  } else {
    return {};
  }
  return WithSeparator(base) + kProductFolder + "/";
}

const char* NonEmptyEnv(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? v : nullptr;
}

bool IsAppImage() { return NonEmptyEnv("APPIMAGE") != nullptr; }

std::string BaseFolderWithSeparator() {
  const char* base = SDL_GetBasePath();
  if (!base || !*base) return {};
  return WithSeparator(base);
}

std::string ExecutableFolder() {
  if (ExecutableFolderOverride()) return *ExecutableFolderOverride();
  if (const char* image = NonEmptyEnv("APPIMAGE")) {
    std::string parent = fs::path(image).parent_path().string();
    while (parent.size() > 1 && EndsWithSeparator(parent)) parent.pop_back();
    return WithSeparator(parent);
  }
  return BaseFolderWithSeparator();
}

bool IsInsideAppBundle(const std::string& path) { return path.find(".app/Contents/") != std::string::npos; }

bool IsFolderWritable(const std::string& folder) {
  if (WritableProbe()) return WritableProbe()(folder);
  const std::string probe = WithSeparator(folder) + ".port_write_test";
  std::FILE* f = std::fopen(probe.c_str(), "wb");
  if (!f) return false;
  std::fclose(f);
  std::remove(probe.c_str());
  return true;
}

std::optional<std::string> EnvOr(const char* name, const std::string& fallback) {
  if (const char* v = NonEmptyEnv(name)) return std::string(v);
  if (!fallback.empty()) return fallback;
  return std::nullopt;
}

std::string FolderOfArgument(const char* path) {
  if (!path || !*path) return {};
  std::error_code ec;
  fs::path abs = fs::absolute(fs::path(path), ec);
  if (ec) return {};
  fs::path parent = abs.parent_path();
  if (parent.empty() || !abs.has_parent_path()) return {};
  std::string out = parent.string();
  while (out.size() > 1 && EndsWithSeparator(out)) out.pop_back();
  return out;
}

UserFolderChoice ChooseUserFolder() {
  UserFolderChoice result;
  const std::string perUser = PerUserFolder();
  const std::string exeFolder = ExecutableFolder();
  if (!exeFolder.empty() && !IsInsideAppBundle(exeFolder) && IsFolderWritable(exeFolder)) {
    const std::string portable = IsAppImage() ? exeFolder : exeFolder + "user/";
    const bool portableHasSettings = Exists(portable + "settings.cfg");
    const bool perUserHasSettings = !perUser.empty() && Exists(perUser + "settings.cfg");
    if (!portableHasSettings && perUserHasSettings) {
      result = {perUser, kReasonLegacy};
    } else {
      result = {portable, kReasonPortable};
    }
  } else {
    result = {perUser, kReasonPerUser};
  }
  if (!result.folder.empty()) {
    std::error_code ec;
    fs::create_directories(fs::path(result.folder), ec);
  }
  return result;
}
