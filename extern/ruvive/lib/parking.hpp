// A place where one thread sleeps until others have work for it, cheap for the wakers: waking
// costs a load when nobody sleeps, and a sleeper first spins for a short while, so that a burst of
// hand-overs never pays for a sleep and a wake-up.
//
// The condition the sleeper waits for must be published and read with sequentially consistent
// atomics (the waker stores it, then calls wake; the sleeper's `ready` loads it): the sleeper
// announces itself and then looks at the condition, the waker stores the condition and then looks
// for a sleeper, and in the single order of those four operations at least one of the two sees
// the other.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace ruvive {

class Parking {
 public:
  // How long a sleeper looks at its condition before it sleeps.
  static constexpr std::chrono::nanoseconds kDefaultSpin = std::chrono::microseconds(30);

  // Returns once `ready()` is true. `ready` may be called many times. One thread at a time waits.
  template <class Ready>
  void wait(Ready ready, std::chrono::nanoseconds spin = kDefaultSpin) {
    if (ready()) return;
    if (spin.count() > 0) {
      const auto until = std::chrono::steady_clock::now() + spin;
      for (;;) {
        for (int i = 0; i < 32; ++i) {
          relax();
          if (ready()) return;
        }
        if (std::chrono::steady_clock::now() >= until) break;
      }
    }
    for (;;) {
      const uint32_t seen = epoch_.load();
      sleeping_.store(true);
      if (ready()) break;
      epoch_.wait(seen);
      if (ready()) break;
    }
    sleeping_.store(false);
  }

  // Wakes the sleeper; one load when nobody sleeps. Of several wakers of one sleep only the first
  // pays for the wake-up, however long the sleeper then takes to get a core.
  void wake() {
    if (!sleeping_.load() || !sleeping_.exchange(false)) return;
    wake_always();
  }

  // Wakes the sleeper, and makes a sleeper that is about to sleep look at its condition again
  // even if that condition was published without sequentially consistent order (a stop request).
  void wake_always() {
    epoch_.fetch_add(1);
    epoch_.notify_all();
  }

  // Whether a thread sleeps or is about to (for tests that hand work to a sleeper).
  bool has_sleeper() const { return sleeping_.load(); }

 private:
  static void relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
  }

  std::atomic<uint32_t> epoch_{0};
  std::atomic<bool> sleeping_{false};
};

}  // namespace ruvive
