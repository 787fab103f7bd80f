// Conversion of floats that come from outside (command streams, files) to integers: a value
// outside the integer's range is clamped to it and NaN becomes 0, where a plain conversion would
// be undefined.
#pragma once

#include <limits>
#include <type_traits>

namespace ruvive {

// Truncates toward zero like a plain conversion for values in range.
template <typename Int>
constexpr Int clamp_to_int(double value) {
  static_assert(std::is_integral_v<Int>);
  using Limits = std::numeric_limits<Int>;
  if (value != value) return 0;
  // The limits as doubles are exact or rounded up to a power of two, so every double strictly
  // between them converts.
  if (value <= double(Limits::min())) return Limits::min();
  if (value >= double(Limits::max())) return Limits::max();
  return Int(value);
}

}  // namespace ruvive
