// What the main thread and the render worker are doing, for the frame watchdog: a constant text
// and the steady-clock time (nanoseconds) the phase began, written by the thread that enters it.
#pragma once

#include <atomic>
#include <cstdint>

namespace ruvive {

struct ThreadPhase {
  std::atomic<const char*> text{"not started"};
  std::atomic<int64_t> since_ns{0};
};

ThreadPhase& main_thread_phase();
ThreadPhase& render_thread_phase();
void mark_phase(ThreadPhase& phase, const char* text);

}  // namespace ruvive
