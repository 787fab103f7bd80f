#pragma once
// The kit's configuration and log delivery for a fuzz target that links kit sources without the
// kit itself: nothing is logged. Include from exactly one source of the target.
#include <cstdint>

#include "kit_config.hpp"
#include "log.hpp"

namespace ruvive {
void log_write(uint32_t, const char*, const char*, uint32_t) {}
RuviveConfig& kit_config() {
  static RuviveConfig config = [] {
    RuviveConfig c{};
    c.minimumLogLevel = 100;
    return c;
  }();
  return config;
}
}  // namespace ruvive
