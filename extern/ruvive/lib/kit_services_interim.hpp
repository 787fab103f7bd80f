#pragma once

// Stand-ins for the kit top level's services until the kit's own start-up provides them: the
// named log modules with their sink, and the copies of the start-up record's user folder and
// memory sizes.

#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace ruvive {

enum LogLevel : int { kLogDebug = 0, kLogInfo = 1, kLogWarning = 2, kLogError = 3, kLogFatal = 4 };

// Hands a formatted message to the registered callback, else prints it to standard error.
void log_write(int level, const char* module, const char* text, size_t length);
using LogCallback = void (*)(int level, const char* module, const char* text, size_t length);
void set_log_callback(LogCallback callback);
int log_min_level();
void set_log_min_level(int level);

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
    std::abort();
  }
};

// The start-up record's copies: user folder (null when none), main-memory and ARAM sizes.
const std::string* config_user_path();
uint32_t config_main_mem_size();
uint32_t config_mem2_size();
void set_config_copies(const char* user_path, uint32_t main_mem_size, uint32_t mem2_size);

}  // namespace ruvive
