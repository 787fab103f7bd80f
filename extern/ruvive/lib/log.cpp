#include "log.hpp"

#include <cstdlib>

#include "kit_config.hpp"

namespace ruvive {

const char* log_level_name(int64_t level) {
  switch (level) {
    case kLogDebug:
      return "debug";
    case kLogInfo:
      return "info";
    case kLogWarning:
      return "warning";
    case kLogError:
      return "error";
    case kLogFatal:
      return "fatal";
    default:
      return "unknown";
  }
}

namespace detail {

int32_t minimum_log_level() { return kit_config().minimumLogLevel; }

void log_formatted(int32_t level, const char* module, fmt::string_view format, fmt::format_args args) {
  fmt::basic_memory_buffer<char, 500> text;
  fmt::vformat_to(fmt::appender(text), format, args);
  log_write(static_cast<uint32_t>(level), module, text.data(), static_cast<uint32_t>(text.size()));
}

void log_fatal(const char* module, fmt::string_view format, fmt::format_args args) {
  if (kLogFatal >= minimum_log_level()) {
    log_formatted(kLogFatal, module, format, args);
  }
  std::abort();
}

}  // namespace detail
}  // namespace ruvive
