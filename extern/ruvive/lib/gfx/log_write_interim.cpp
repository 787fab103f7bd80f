// The kit log's delivery point, until the shader and pipeline-cache layer brings its own file
// services.
#include <fmt/format.h>

#include <cstdio>

#include "kit_config.hpp"
#include "log.hpp"

namespace ruvive {

void log_write(uint32_t level, const char* module, const char* text, uint32_t length) {
  if (module == nullptr) {
    module = "";
  }
  if (const RuviveLogCallback callback = kit_config().logCallback) {
    callback(level, module, text, length);
    return;
  }
  fmt::print(stderr, "[{}] [{}] {}\n", log_level_name(level), module, fmt::string_view(text, length));
}

}  // namespace ruvive
