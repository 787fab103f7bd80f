#include "gfx/kit_clock_interim.hpp"

#include <chrono>

namespace ruvive {
int64_t kit_clock_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace ruvive
