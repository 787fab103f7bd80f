#pragma once

// Helpers shared by the kit's tests: a scratch folder removed afterwards and a recorder of the
// kit's log messages.

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "log_interim.hpp"

namespace kit_test {

class TempDir {
 public:
  explicit TempDir(const char* prefix = "zk2-kit") {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / fmt::format("{}-{:08x}{:08x}", prefix, rd(), rd());
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct LogLine {
  int level;
  std::string module;
  std::string text;
};

// Records every kit log message, debug included, while alive.
class LogRecorder {
 public:
  LogRecorder() {
    previous_level_ = ruvive::log_min_level();
    ruvive::set_log_min_level(ruvive::kLogDebug);
    ruvive::set_log_callback(&LogRecorder::sink, this);
  }
  ~LogRecorder() {
    ruvive::set_log_callback(nullptr, nullptr);
    ruvive::set_log_min_level(previous_level_);
  }
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  int count(const std::string& text) const {
    int n = 0;
    for (const LogLine& l : lines) n += l.text == text;
    return n;
  }
  bool contains(const std::string& text) const { return count(text) > 0; }
  bool contains(int level, const std::string& text) const {
    for (const LogLine& l : lines)
      if (l.level == level && l.text == text) return true;
    return false;
  }
  bool contains_prefix(const std::string& prefix) const {
    for (const LogLine& l : lines)
      if (l.text.rfind(prefix, 0) == 0) return true;
    return false;
  }
  std::vector<LogLine> lines;

 private:
  static void sink(int level, const char* module, const char* text, size_t length, void* user) {
    static_cast<LogRecorder*>(user)->lines.push_back({level, module, std::string(text, length)});
  }
  int previous_level_;
};

}  // namespace kit_test
