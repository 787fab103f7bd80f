#include "card/card_backend.hpp"

#include <limits>

namespace ruvive::card {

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

}  // namespace ruvive::card
