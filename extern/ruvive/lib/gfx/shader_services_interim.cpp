#include "gfx/shader_services_interim.hpp"

#include <atomic>
#include <mutex>

namespace ruvive::gfx {

namespace {
std::mutex g_mutex;
GpuProfilerSnapshot g_snapshot;
std::atomic<bool> g_resetRequested{false};
}  // namespace

GpuProfilerSnapshot gpu_profiler_snapshot() {
  std::lock_guard lock(g_mutex);
  return g_snapshot;
}

void publish_gpu_profiler_snapshot(const GpuProfilerSnapshot& snapshot) {
  std::lock_guard lock(g_mutex);
  g_snapshot = snapshot;
}

bool gpu_timings_supported() { return false; }

namespace pipeline_cache {
bool request_reset() {
  g_resetRequested = true;
  return true;
}
bool reset_requested() { return g_resetRequested; }
}  // namespace pipeline_cache

}  // namespace ruvive::gfx
