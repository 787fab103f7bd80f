#include "kit_services_interim.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>

namespace ruvive {

namespace {
std::atomic<LogCallback> g_callback{nullptr};
std::atomic<int> g_min_level{kLogInfo};
std::mutex g_config_mutex;
std::optional<std::string> g_user_path;
uint32_t g_main_mem = 0;
uint32_t g_mem2 = 0;
const char* const kLevelNames[] = {"debug", "info", "warning", "error", "fatal"};
}  // namespace

void log_write(int level, const char* module, const char* text, size_t length) {
  if (LogCallback cb = g_callback.load()) {
    cb(level, module, text, length);
    return;
  }
  const char* name = level >= 0 && level <= 4 ? kLevelNames[level] : "?";
  std::fprintf(stderr, "[%s] [%s] %.*s\n", name, module, int(length), text);
}

void set_log_callback(LogCallback callback) { g_callback = callback; }
int log_min_level() { return g_min_level; }
void set_log_min_level(int level) { g_min_level = level; }

const std::string* config_user_path() {
  std::lock_guard lock(g_config_mutex);
  return g_user_path ? &*g_user_path : nullptr;
}
uint32_t config_main_mem_size() { return g_main_mem; }
uint32_t config_mem2_size() { return g_mem2; }

void set_config_copies(const char* user_path, uint32_t main_mem_size, uint32_t mem2_size) {
  std::lock_guard lock(g_config_mutex);
  if (user_path) g_user_path = user_path;
  else g_user_path.reset();
  g_main_mem = main_mem_size;
  g_mem2 = mem2_size;
}

}  // namespace ruvive
