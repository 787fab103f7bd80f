// Kit log modules: named loggers with a level test before any formatting. This is the least form
// the GX code needs until the kit's own logging lands; it prints "[level] [module] text" to
// standard error.
#pragma once

#include <cstdint>
#include <string_view>

#include <fmt/format.h>

namespace ruvive {

void log_write(uint32_t level, const char* module, const char* text, uint32_t length);

struct LogModule {
  const char* name;

  template <typename... Args>
  void log(int32_t level, fmt::format_string<Args...> format, Args&&... args) const {
    if (level < minimum_level()) return;
    fmt::basic_memory_buffer<char, 500> text;
    fmt::vformat_to(std::back_inserter(text), format, fmt::make_format_args(args...));
    log_write(static_cast<uint32_t>(level), name, text.data(), static_cast<uint32_t>(text.size()));
  }

  template <typename... Args>
  [[noreturn]] void fatal(fmt::format_string<Args...> format, Args&&... args) const {
    log(4, format, std::forward<Args>(args)...);
    abort_process();
  }

  static int32_t minimum_level();
  [[noreturn]] static void abort_process();
};

}  // namespace ruvive
