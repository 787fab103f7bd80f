// The kit's scaled clock: monotonic nanoseconds of the emulated console's time base, which can
// run faster or slower than real time and stands still while any pause reason is set.
#pragma once

#include <cstdint>

namespace ruvive {

// Pause reasons of the window layer.
inline constexpr uint32_t kClockPauseWindowPaused = 1;
inline constexpr uint32_t kClockPauseSurfaceNotReady = 2;

using ClockSource = int64_t (*)();

int64_t clock_now();
int64_t clock_raw_now();
// Finite non-negative speeds are taken (capped at 16); anything else is ignored.
void set_clock_speed(float speed);
float clock_speed();
void set_clock_paused(uint32_t reasons, bool on);
// Installs a source (null: the system's monotonic clock) and resets the clock.
void set_clock_source(ClockSource source);
void reset_clock();

}  // namespace ruvive
