#include "platform/frame_watchdog.hpp"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/options.hpp"
#include "ruvive.hpp"

namespace {

constexpr std::int64_t kThresholdsNs[4] = {5000000000LL, 15000000000LL, 30000000000LL, 60000000000LL};

std::atomic<std::uint32_t> gBeatFrame{0};
std::atomic<std::int64_t> gBeatNs{0};

void StderrLine(const std::string& line) { PrintToStderr("%s", line.c_str()); }

void WatchdogThread() {
  WatchdogCheck check(StderrLine);
  for (;;) {
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(500));
    const std::int64_t now = SteadyClockNs();
    check.Run(now, gBeatNs.load(), gBeatFrame.load(), ruvive::is_window_hidden_or_suspended());
  }
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  return buffer;
}

}  // namespace

ThreadPhase& MainThreadPhase() { return ruvive::main_thread_phase(); }

ThreadPhase& RenderThreadPhase() { return ruvive::render_thread_phase(); }

void EnterMainThreadPhase(const char* text) { ruvive::mark_phase(MainThreadPhase(), text); }

void EnterRenderThreadPhase(const char* text) { ruvive::mark_phase(RenderThreadPhase(), text); }

std::int64_t SteadyClockNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void PrintToStderr(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  if (n < 0) return;
  const std::size_t length = static_cast<std::size_t>(n) < sizeof(buffer) ? static_cast<std::size_t>(n) : sizeof(buffer) - 1;
  std::fwrite(buffer, 1, length, stderr);
  std::fflush(stderr);
}

void WatchdogHeartbeat(std::uint32_t frame) {
  static const bool enabled = EnvFlag("ZK2_WATCHDOG", true);
  if (!enabled) return;
  static const std::int32_t stallFrame = EnvInt("ZK2_WATCHDOG_TEST_STALL", 0);
  static const std::int32_t throwFrame = EnvInt("ZK2_WATCHDOG_TEST_THROW", 0);
  EnterMainThreadPhase("frame start");
  gBeatFrame.store(frame);
  gBeatNs.store(SteadyClockNs());
  static std::once_flag started;
  std::call_once(started, [] { std::thread(WatchdogThread).detach(); });
  if (stallFrame > 0 && frame == static_cast<std::uint32_t>(stallFrame)) {
    EnterMainThreadPhase("test stall (ZK2_WATCHDOG_TEST_STALL)");
    std::this_thread::sleep_for(std::chrono::milliseconds(8000));
  }
  if (throwFrame >= 1 && frame == static_cast<std::uint32_t>(throwFrame)) {
    throw std::runtime_error("test exception (ZK2_WATCHDOG_TEST_THROW)");
  }
}

void WatchdogCheck::Run(std::int64_t now, std::int64_t beat, std::uint32_t frame, bool windowHidden) {
  if (beat != lastSeen_) {
    if (printed_) {
      print_(Format("watchdog: frames resumed after %.1f s (frame %u)\n", static_cast<double>(beat - lastSeen_) / 1e9,
                    frame));
    }
    level_ = 0;
    printed_ = false;
    lastSeen_ = beat;
  }
  if (windowHidden) {
    // No frames are expected while the window cannot present.
    if (printed_) level_ = 0;
    lastSeen_ = now;
    printed_ = false;
    return;
  }
  lastSeen_ = beat;
  if (level_ <= 3 && now - beat >= kThresholdsNs[level_]) {
    Report(level_, now, now - beat, frame);
    ++level_;
    printed_ = true;
  }
}

void WatchdogCheck::Report(int level, std::int64_t now, std::int64_t stall, std::uint32_t frame) {
  const ThreadPhase& main = MainThreadPhase();
  const ThreadPhase& render = RenderThreadPhase();
  print_(Format("watchdog: no frame for %.1f s (frame %u); main thread in '%s' for %lld ms\n",
                static_cast<double>(stall) / 1e9, frame, main.text.load(),
                static_cast<long long>((now - main.since_ns.load()) / 1000000)));
  print_(Format("watchdog: render thread last in '%s' for %lld ms\n", render.text.load(),
                static_cast<long long>((now - render.since_ns.load()) / 1000000)));
  if (level == 0 || level == 2) print_("watchdog: no main thread stack on this platform\n");
}
