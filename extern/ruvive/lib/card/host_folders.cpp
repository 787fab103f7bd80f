#include "card/host_folders.hpp"

#include <cstdlib>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace ruvive::card::host {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// One value of user-dirs.dirs: XDG_DOCUMENTS_DIR="$HOME/Documents".
std::optional<fs::path> user_dirs_value(const fs::path& file, const std::string& key, const std::string& home) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + "=", 0) != 0) continue;
    std::string value = line.substr(key.size() + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) {
      if (home.empty()) return std::nullopt;
      value = home + value.substr(5);
    }
    if (value.empty() || value[0] != '/') return std::nullopt;
    return fs::path(value);
  }
  return std::nullopt;
}

}  // namespace

fs::path corvana_user_config_path() { return fs::path(env("RUVIVE_CORVANA_USER_PATH")); }

std::optional<fs::path> documents_folder() {
  if (std::string direct = env("XDG_DOCUMENTS_DIR"); !direct.empty()) return fs::path(direct);
  const std::string home = env("HOME");
  std::string config = env("XDG_CONFIG_HOME");
  if (config.empty() && !home.empty()) config = home + "/.config";
  if (!config.empty()) {
    if (auto v = user_dirs_value(fs::path(config) / "user-dirs.dirs", "XDG_DOCUMENTS_DIR", home)) return v;
  }
  if (home.empty()) return std::nullopt;
  return fs::path(home) / "Documents";
}

}  // namespace ruvive::card::host
