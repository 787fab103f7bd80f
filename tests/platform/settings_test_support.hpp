#pragma once
// Helpers for the settings tests: a temporary user folder, environment variables that are put
// back afterwards, and file writes that look like another program's edit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/settings.hpp"

namespace zk2test {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Writes the file as another program would, and moves its last-write time forward so that
// the change shows even on a file system with a coarse clock.
inline void WriteOutside(const fs::path& path, const std::string& text) {
  std::error_code ec;
  const auto before = fs::last_write_time(path, ec);
  WriteFile(path, text);
  if (!ec) fs::last_write_time(path, before + std::chrono::seconds(2), ec);
}

// Sets or unsets environment variables for one test and puts them back afterwards.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const char* name, const char* value) { Set(name, value); }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // A null value unsets the variable.
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A fresh user folder under the system's temporary folder, removed afterwards.
class TempUserFolder {
 public:
  TempUserFolder() {
    std::string pattern = (fs::temp_directory_path() / "zk2-settings-XXXXXX").string();
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempUserFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path settings() const { return path_ / "settings.cfg"; }

 private:
  fs::path path_;
};

// Every test starts from the defaults with no settings path.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSettingsStoreForTest(); }
  void TearDown() override {
    SetSettingsOpenForWriteForTest(nullptr);
    SetSettingsTickSourceForTest(nullptr);
    ResetSettingsStoreForTest();
  }

  // Points the store at a temporary folder and loads what is there.
  void LoadFrom(const TempUserFolder& folder) {
    SetSettingsUserFolder(folder.path().string());
    LoadSettingsFile();
  }

  static std::string Value(std::string_view key) {
    const auto map = ParseSettingsToMap(SerializeSettings());
    const auto it = map.find(std::string(key));
    return it == map.end() ? std::string("(absent)") : it->second;
  }
};

}  // namespace zk2test
