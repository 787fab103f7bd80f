#include "gfx/clock.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <shared_mutex>

namespace ruvive {
namespace {

int64_t system_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct ClockState {
  std::shared_mutex mutex;
  int64_t base_raw = system_now();
  int64_t base_scaled = 0;
  double speed = 1.0;
  uint32_t paused = 0;
};

std::atomic<ClockSource> g_source{&system_now};

// Made on first use (thread-safe static).
ClockState& state() {
  static ClockState clock;
  return clock;
}

int64_t scaled_at(const ClockState& c, int64_t raw) {
  if (c.paused != 0 || c.speed == 0.0) {
    return c.base_scaled;
  }
  return c.base_scaled + static_cast<int64_t>(c.speed * static_cast<double>(raw - c.base_raw));
}

void rebase(ClockState& c) {
  const int64_t raw = clock_raw_now();
  c.base_scaled = scaled_at(c, raw);
  c.base_raw = raw;
}

}  // namespace

int64_t clock_raw_now() { return g_source.load()(); }

int64_t clock_now() {
  ClockState& c = state();
  std::shared_lock lock(c.mutex);
  return scaled_at(c, clock_raw_now());
}

void set_clock_speed(float speed) {
  if (!(speed >= 0.0f) || std::isinf(speed)) {
    return;
  }
  const double value = std::min(static_cast<double>(speed), 16.0);
  ClockState& c = state();
  std::unique_lock lock(c.mutex);
  if (value == c.speed) {
    return;
  }
  rebase(c);
  c.speed = value;
}

float clock_speed() {
  ClockState& c = state();
  std::shared_lock lock(c.mutex);
  return static_cast<float>(c.speed);
}

void set_clock_paused(uint32_t reasons, bool on) {
  ClockState& c = state();
  std::unique_lock lock(c.mutex);
  const bool changes = on ? (c.paused & reasons) == 0 : (c.paused & reasons) != 0;
  if (!changes) {
    return;
  }
  rebase(c);
  c.paused = on ? (c.paused | reasons) : (c.paused & ~reasons);
}

void set_clock_source(ClockSource source) {
  g_source.store(source != nullptr ? source : &system_now);
  reset_clock();
}

void reset_clock() {
  ClockState& c = state();
  std::unique_lock lock(c.mutex);
  c.base_raw = clock_raw_now();
  c.base_scaled = 0;
  c.speed = 1.0;
  c.paused = 0;
}

}  // namespace ruvive
