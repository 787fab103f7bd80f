#include <atomic>
#include "gfx/gpu_profiler_interim.hpp"

namespace ruvive::webgpu::gpu_prof {
void initialize() {}
void shutdown() {}
void resolve(WGPUCommandEncoder) {}
void after_submit() {}
const WGPUPassTimestampWrites* pass_timestamps(std::string_view) { return nullptr; }
}  // namespace ruvive::webgpu::gpu_prof

namespace ruvive::gfx::overdraw {
void resolve(WGPUCommandEncoder) {}
void after_submit() {}
}  // namespace ruvive::gfx::overdraw

namespace {
std::atomic<bool> g_profiler_timing{false};
}  // namespace
void SetGpuProfilerTiming(bool on) { g_profiler_timing.store(on); }
bool GpuProfilerTiming() { return g_profiler_timing.load(); }
