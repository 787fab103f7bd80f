#pragma once
// A fuzz input read front to back as bytes and big-endian words; bytes past the end read as 0.
#include <cstddef>
#include <cstdint>

namespace fuzz {

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t U8() { return at < size ? data[at++] : 0; }
  std::uint16_t U16() { return std::uint16_t(U8() << 8 | U8()); }
  std::uint32_t U32() { return std::uint32_t(U16()) << 16 | U16(); }
};

}  // namespace fuzz
