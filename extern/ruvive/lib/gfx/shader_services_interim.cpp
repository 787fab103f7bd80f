#include "gfx/shader_services_interim.hpp"

#include <atomic>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>

namespace ruvive::gfx {

namespace {
std::mutex g_mutex;
GpuProfilerSnapshot g_snapshot;
std::string g_overrideFolder;
std::string g_dumpFolder;
std::atomic<uint8_t> g_labelRecording{0};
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

namespace gx {
uint32_t set_wgsl_dump_folder(const char* folder) {
  std::lock_guard lock(g_mutex);
  g_dumpFolder = folder ? folder : "";
  return 0;
}
void set_wgsl_override_folder(const char* folder) {
  std::lock_guard lock(g_mutex);
  g_overrideFolder = folder ? folder : "";
}
bool has_wgsl_override(uint64_t shaderHash) {
  std::lock_guard lock(g_mutex);
  if (g_overrideFolder.empty()) return false;
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(g_overrideFolder) / fmt::format("{:016x}.wgsl", shaderHash),
                                 ec);
}
uint8_t set_draw_label_recording(uint8_t flag) {
  g_labelRecording = flag;
  return flag;
}
const void* draw_label_entry(uint16_t) { return nullptr; }
}  // namespace gx

namespace pipeline_cache {
bool request_reset() {
  g_resetRequested = true;
  return true;
}
bool reset_requested() { return g_resetRequested; }
}  // namespace pipeline_cache

}  // namespace ruvive::gfx
