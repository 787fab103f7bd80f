#include "engine/foundation/crc32_interim.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>

uint32_t Crc32Update(const void* data, size_t length, uint32_t value) {
  // zlib complements the register on the way in and out; undo both so that the register itself
  // is updated.
  uLong crc = uLong(~value);
  const auto* bytes = static_cast<const Bytef*>(data);
  while (length > 0) {
    const size_t run = std::min<size_t>(length, std::numeric_limits<uInt>::max());
    crc = crc32(crc, bytes, uInt(run));
    bytes += run;
    length -= run;
  }
  return ~uint32_t(crc);
}
