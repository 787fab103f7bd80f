// The kit's default log sink: every message of the kit's log modules ends here, handed to the
// application's log callback or printed to standard error as one line.
#include <fmt/format.h>
#include <unistd.h>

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
  // One write per line, so lines of different threads never interleave.
  fmt::memory_buffer line;
  fmt::format_to(std::back_inserter(line), "[{}] [{}] {}\n", log_level_name(level), module,
                 fmt::string_view(text, length));
  std::fflush(stderr);
  const char* data = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, data, left);
    if (written <= 0) {
      break;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
}

}  // namespace ruvive
