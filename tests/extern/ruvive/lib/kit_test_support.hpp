// Helpers shared by the kit's tests: a capture of kit log lines and scoped environment variables.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit_config.hpp"

namespace ruvive::testing {

struct LogLine {
  uint32_t level;
  std::string module;
  std::string text;
};

// Routes the kit log into a list while alive.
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

}  // namespace ruvive::testing
