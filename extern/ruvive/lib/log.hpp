// Kit logging: named modules, {fmt} formatting after the level test, one delivery point.
#pragma once

#include <fmt/format.h>

#include <cstdint>

namespace ruvive {

inline constexpr int32_t kLogDebug = 0;
inline constexpr int32_t kLogInfo = 1;
inline constexpr int32_t kLogWarning = 2;
inline constexpr int32_t kLogError = 3;
inline constexpr int32_t kLogFatal = 4;

// "debug", "info", "warning", "error", "fatal"; "unknown" for anything else.
const char* log_level_name(int64_t level);

// The single delivery point: the configured callback, else standard error as "[level] [module] text".
// A null module counts as "".
void log_write(uint32_t level, const char* module, const char* text, uint32_t length);

namespace detail {
int32_t minimum_log_level();
void log_formatted(int32_t level, const char* module, fmt::string_view format, fmt::format_args args);
[[noreturn]] void log_fatal(const char* module, fmt::string_view format, fmt::format_args args);
}  // namespace detail

struct LogModule {
  const char* name;

  template <typename... Args>
  void log(int32_t level, fmt::format_string<Args...> format, Args&&... args) const {
    if (level < detail::minimum_log_level()) {
      return;
    }
    detail::log_formatted(level, name, format, fmt::make_format_args(args...));
  }

  template <typename... Args>
  [[noreturn]] void fatal(fmt::format_string<Args...> format, Args&&... args) const {
    detail::log_fatal(name, format, fmt::make_format_args(args...));
  }

  template <typename... Args>
  void debug(fmt::format_string<Args...> format, Args&&... args) const {
    log(kLogDebug, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void info(fmt::format_string<Args...> format, Args&&... args) const {
    log(kLogInfo, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void warn(fmt::format_string<Args...> format, Args&&... args) const {
    log(kLogWarning, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void error(fmt::format_string<Args...> format, Args&&... args) const {
    log(kLogError, format, std::forward<Args>(args)...);
  }
};

}  // namespace ruvive
