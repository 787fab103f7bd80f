// The kit clock and its pause bookkeeping: time spent with a pause reason active is excluded.
#pragma once

#include <cstdint>

namespace ruvive::clock {

inline constexpr uint32_t kPauseWindowPaused = 1;
inline constexpr uint32_t kPauseSurfaceNotReady = 2;

void set_pause_reason(uint32_t reason, bool active);
uint32_t pause_reasons();
}  // namespace ruvive::clock

namespace ruvive {

// The kit clock: monotonic nanoseconds with the paused time taken out. The OS time base follows
// it.
int64_t kit_clock_now();

}  // namespace ruvive
