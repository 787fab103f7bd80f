#pragma once
// The frame watchdog: the main thread reports a heartbeat once per frame; a detached thread checks
// it every half second and reports at 5, 15, 30 and 60 s without a frame where the main thread and
// the render worker were, and one line when frames resume.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "thread_phase.hpp"

// What a thread is doing and since when (steady clock, ns): the kit's phases of the main thread
// and the render worker, which the kit's frame code enters too. Written by the code entering a
// phase, read by the watchdog without a lock.
using ThreadPhase = ruvive::ThreadPhase;
ThreadPhase& MainThreadPhase();
ThreadPhase& RenderThreadPhase();
void EnterMainThreadPhase(const char* text);
void EnterRenderThreadPhase(const char* text);

std::int64_t SteadyClockNs();

// Once per frame at the start of the input frame.
void WatchdogHeartbeat(std::uint32_t frame);

// Formats into 512 bytes (longer output is cut) and writes it with one call.
void PrintToStderr(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One pass of the watchdog thread's check, on given times.
class WatchdogCheck {
 public:
  explicit WatchdogCheck(std::function<void(const std::string&)> print) : print_(std::move(print)) {}
  void Run(std::int64_t nowNs, std::int64_t beatNs, std::uint32_t frame, bool windowHidden);

 private:
  void Report(int level, std::int64_t nowNs, std::int64_t stallNs, std::uint32_t frame);

  std::function<void(const std::string&)> print_;
  std::int64_t lastSeen_ = 0;
  int level_ = 0;
  bool printed_ = false;
};
