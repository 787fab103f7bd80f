#pragma once
// Reads of the big-endian words that model resources keep in place.
#include <cstdint>
#include <cstring>

inline std::uint32_t LoadBe32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

inline float LoadBeF32(const std::uint8_t* p) {
  const std::uint32_t v = LoadBe32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
