#include "card/card_backend.hpp"

#include <limits>
#include <string>
#include <system_error>

#include "card/card_log.hpp"
#include "gfx/file_services.hpp"

namespace ruvive::card {

namespace fs = std::filesystem;

int32_t seek_offset(int32_t current, int32_t value, int whence, int64_t data_length) {
  int64_t next;
  switch (whence) {
    case kCardSeekSet: next = value; break;
    case kCardSeekCurrent: next = int64_t(current) + value; break;
    case kCardSeekEnd: next = data_length - value; break;
    default: return current;
  }
  if (next > std::numeric_limits<int32_t>::max()) next = std::numeric_limits<int32_t>::max();
  if (next < std::numeric_limits<int32_t>::min()) next = std::numeric_limits<int32_t>::min();
  return int32_t(next);
}

int remove_leftover_temporaries(const fs::path& folder, const std::function<bool(std::string_view name)>& belongs) {
  constexpr std::string_view kMarker = ".tmp-";
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = path_to_utf8(it->path().filename());
    const size_t at = file.rfind(kMarker);
    if (at == std::string::npos || at == 0) continue;
    const std::string_view number = std::string_view(file).substr(at + kMarker.size());
    if (number.empty() || number.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) continue;
    if (!belongs(std::string_view(file).substr(0, at))) continue;
    std::error_code status_error;
    if (!it->is_regular_file(status_error)) continue;
    std::error_code remove_error;
    if (fs::remove(it->path(), remove_error)) {
      kCardLog.info("Removed leftover temporary file '{}'", path_to_utf8(it->path()));
      ++removed;
    } else if (remove_error) {
      kCardLog.warn("Failed to remove leftover temporary file '{}': {}", path_to_utf8(it->path()),
                    remove_error.message());
    }
  }
  return removed;
}

}  // namespace ruvive::card
