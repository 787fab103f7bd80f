// The kit clock's pause bookkeeping: time spent with a pause reason active is excluded.
#pragma once

#include <cstdint>

namespace ruvive::clock {

inline constexpr uint32_t kPauseWindowPaused = 1;
inline constexpr uint32_t kPauseSurfaceNotReady = 2;

void set_pause_reason(uint32_t reason, bool active);
uint32_t pause_reasons();
// Monotonic nanoseconds with the paused time taken out.
int64_t running_ns();

}  // namespace ruvive::clock
