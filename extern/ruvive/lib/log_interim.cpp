#include "log_interim.hpp"

#include <cstdio>
#include <cstdlib>

namespace ruvive {

namespace {
const char* level_name(uint32_t level) {
  switch (level) {
    case 0: return "debug";
    case 1: return "info";
    case 2: return "warning";
    case 3: return "error";
    case 4: return "fatal";
    default: return "unknown";
  }
}
}  // namespace

void log_write(uint32_t level, const char* module, const char* text, uint32_t length) {
  if (!module) module = "";
  fmt::print(stderr, "[{}] [{}] {}\n", level_name(level), module, std::string_view(text, length));
  std::fflush(stderr);
}

int32_t LogModule::minimum_level() { return 0; }

void LogModule::abort_process() { std::abort(); }

}  // namespace ruvive
