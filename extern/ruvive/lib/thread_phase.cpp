#include "thread_phase.hpp"

#include <chrono>

namespace ruvive {

ThreadPhase& main_thread_phase() {
  static ThreadPhase phase;
  return phase;
}

ThreadPhase& render_thread_phase() {
  static ThreadPhase phase;
  return phase;
}

void mark_phase(ThreadPhase& phase, const char* text) {
  phase.text.store(text);
  phase.since_ns.store(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace ruvive
