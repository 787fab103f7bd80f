// Helpers shared by the kit's tests: captures of kit log lines, scoped environment variables,
// scratch folders and the kit copy's user folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "kit_config.hpp"
#include "log.hpp"

namespace ruvive::testing {

struct LogLine {
  uint32_t level;
  std::string module;
  std::string text;
};

// Routes the kit log into a list while alive. Only one capture (or recorder) is installed at a
// time; the previous callback comes back at the end.
class LogCapture {
 public:
  LogCapture() : previous_(kit_config().logCallback) {
    instance() = this;
    kit_config().logCallback = &LogCapture::sink;
  }
  ~LogCapture() {
    kit_config().logCallback = previous_;
    instance() = nullptr;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }
  // Lines whose text contains the fragment.
  int count(std::string_view fragment) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& line : lines_) {
      n += line.text.find(fragment) != std::string::npos ? 1 : 0;
    }
    return n;
  }
  bool contains(std::string_view fragment) const { return count(fragment) > 0; }
  std::optional<LogLine> find(std::string_view fragment) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_) {
      if (line.text.find(fragment) != std::string::npos) {
        return line;
      }
    }
    return std::nullopt;
  }
  std::string all() const {
    std::lock_guard lock(mutex_);
    std::string text;
    for (const auto& line : lines_) {
      text += line.module + ": " + line.text + "\n";
    }
    return text;
  }

 private:
  static LogCapture*& instance() {
    static LogCapture* current = nullptr;
    return current;
  }
  static void sink(uint32_t level, const char* module, const char* text, uint32_t length) {
    if (LogCapture* self = instance()) {
      std::lock_guard lock(self->mutex_);
      self->lines_.push_back({level, module != nullptr ? module : "", std::string(text, length)});
    }
  }

  RuviveLogCallback previous_;
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
};

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
    }
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A fresh folder named after the running test, removed again at the end.
class ScratchFolder {
 public:
  explicit ScratchFolder(std::string_view prefix) {
    path_ = std::filesystem::temp_directory_path() /
            (std::string(prefix) + "_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Points the kit copy's user folder at a folder (null or "" for none) until replaced, cleared or
// the end of the test program; the kit copy keeps only a pointer, so the text lives here.
inline void set_user_folder(const char* folder) {
  static std::string text;
  if (folder == nullptr) {
    kit_config().userFolder = nullptr;
    return;
  }
  text = folder;
  kit_config().userFolder = text.c_str();
}

}  // namespace ruvive::testing

namespace kit_test {

using ruvive::testing::LogLine;

// A scratch folder with a random name, removed afterwards.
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

// Records every kit log message, debug included, while alive; texts are compared whole. Shares
// the kit log's one callback with LogCapture, so the two are not used at the same time.
class LogRecorder {
 public:
  LogRecorder()
      : previous_callback_(ruvive::kit_config().logCallback), previous_level_(ruvive::kit_config().minimumLogLevel) {
    instance() = this;
    ruvive::kit_config().minimumLogLevel = ruvive::kLogDebug;
    ruvive::kit_config().logCallback = &LogRecorder::sink;
  }
  ~LogRecorder() {
    ruvive::kit_config().logCallback = previous_callback_;
    ruvive::kit_config().minimumLogLevel = previous_level_;
    instance() = nullptr;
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
      if (static_cast<int>(l.level) == level && l.text == text) return true;
    return false;
  }
  bool contains_prefix(const std::string& prefix) const {
    for (const LogLine& l : lines)
      if (l.text.rfind(prefix, 0) == 0) return true;
    return false;
  }
  std::vector<LogLine> lines;

 private:
  static LogRecorder*& instance() {
    static LogRecorder* current = nullptr;
    return current;
  }
  static void sink(uint32_t level, const char* module, const char* text, uint32_t length) {
    if (LogRecorder* self = instance()) {
      self->lines.push_back({level, module != nullptr ? module : "", std::string(text, length)});
    }
  }
  RuviveLogCallback previous_callback_;
  int32_t previous_level_;
};

}  // namespace kit_test
