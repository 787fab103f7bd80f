#pragma once

// Minimal stand-in for the kit's logging: named log modules formatting with {fmt} and a sink that
// hands each message to a registered callback or prints it to standard error.

#include <cstddef>
#include <string>

#include <fmt/format.h>

namespace ruvive {

enum LogLevel : int { kLogDebug = 0, kLogInfo = 1, kLogWarning = 2, kLogError = 3, kLogFatal = 4 };

using LogCallback = void (*)(int level, const char* module, const char* text, size_t length, void* user);

// Passes one formatted message to the registered callback, else prints it to standard error.
void log_write(int level, const char* module, const char* text, size_t length);

// Messages below this level are neither formatted nor written. Default: info.
int log_min_level();
void set_log_min_level(int level);

// Installs the callback that receives every message (null restores printing to standard error).
void set_log_callback(LogCallback callback, void* user);

[[noreturn]] void log_abort();

struct LogModule {
  const char* name;

  template <typename... Args>
  void log(int level, fmt::format_string<Args...> format, Args&&... args) const {
    if (level < log_min_level()) return;
    std::string text = fmt::format(format, std::forward<Args>(args)...);
    log_write(level, name, text.data(), text.size());
  }

  template <typename... Args>
  [[noreturn]] void fatal(fmt::format_string<Args...> format, Args&&... args) const {
    std::string text = fmt::format(format, std::forward<Args>(args)...);
    log_write(kLogFatal, name, text.data(), text.size());
    log_abort();
  }

  template <typename... Args>
  void debug(fmt::format_string<Args...> f, Args&&... a) const { log(kLogDebug, f, std::forward<Args>(a)...); }
  template <typename... Args>
  void info(fmt::format_string<Args...> f, Args&&... a) const { log(kLogInfo, f, std::forward<Args>(a)...); }
  template <typename... Args>
  void warn(fmt::format_string<Args...> f, Args&&... a) const { log(kLogWarning, f, std::forward<Args>(a)...); }
  template <typename... Args>
  void error(fmt::format_string<Args...> f, Args&&... a) const { log(kLogError, f, std::forward<Args>(a)...); }
};

}  // namespace ruvive
