#include "log_interim.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace ruvive {
namespace {

std::atomic<int> g_min_level{kLogInfo};
std::atomic<LogCallback> g_callback{nullptr};
std::atomic<void*> g_user{nullptr};

const char* level_name(int level) {
  switch (level) {
    case kLogDebug: return "debug";
    case kLogInfo: return "info";
    case kLogWarning: return "warning";
    case kLogError: return "error";
    default: return "fatal";
  }
}

}  // namespace

void log_write(int level, const char* module, const char* text, size_t length) {
  if (LogCallback cb = g_callback.load()) {
    cb(level, module, text, length, g_user.load());
    return;
  }
  std::fprintf(stderr, "[%s] [%s] %.*s\n", level_name(level), module, static_cast<int>(length), text);
}

int log_min_level() { return g_min_level.load(std::memory_order_relaxed); }
void set_log_min_level(int level) { g_min_level.store(level, std::memory_order_relaxed); }

void set_log_callback(LogCallback callback, void* user) {
  g_user.store(user);
  g_callback.store(callback);
}

void log_abort() {
  std::fflush(stdout);
  std::fflush(stderr);
  std::abort();
}

}  // namespace ruvive
