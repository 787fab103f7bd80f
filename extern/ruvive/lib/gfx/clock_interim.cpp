#include "gfx/clock_interim.hpp"

#include <chrono>
#include <mutex>
#include <shared_mutex>

namespace ruvive::clock {
namespace {
std::shared_mutex g_mutex;
uint32_t g_reasons = 0;
int64_t g_paused_since = 0;
int64_t g_paused_total = 0;

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

void set_pause_reason(uint32_t reason, bool active) {
  std::unique_lock lock(g_mutex);
  const bool was_active = (g_reasons & reason) != 0;
  if (was_active == active) {
    return;
  }
  const int64_t now = now_ns();
  const bool was_paused = g_reasons != 0;
  g_reasons = active ? (g_reasons | reason) : (g_reasons & ~reason);
  const bool paused = g_reasons != 0;
  if (!was_paused && paused) {
    g_paused_since = now;
  } else if (was_paused && !paused) {
    g_paused_total += now - g_paused_since;
  }
}

uint32_t pause_reasons() {
  std::shared_lock lock(g_mutex);
  return g_reasons;
}

}  // namespace ruvive::clock

namespace ruvive {

int64_t kit_clock_now() {
  std::shared_lock lock(clock::g_mutex);
  const int64_t now = clock::now_ns();
  const int64_t paused = clock::g_paused_total + (clock::g_reasons != 0 ? now - clock::g_paused_since : 0);
  return now - paused;
}

}  // namespace ruvive
