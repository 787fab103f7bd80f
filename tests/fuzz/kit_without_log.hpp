#pragma once

// The kit's configuration and log delivery for fuzz targets built without the kit: nothing is
// logged. Included once per target, in its entry file.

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
