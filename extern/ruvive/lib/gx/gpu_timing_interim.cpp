#include "gx/gpu_timing_interim.hpp"

#include <algorithm>
#include <atomic>

#include "gfx/shader_services_interim.hpp"

namespace {
std::atomic<float> gRenderScale{0.0f};
}  // namespace

void SetRenderScale(float scale) { gRenderScale.store(scale < 0.0f ? 0.0f : scale); }
float RenderScale() { return gRenderScale.load(); }

bool GpuTimingSupported() { return ruvive::gfx::gpu_timings_supported(); }

// The same published snapshot that GXRuviveGetGpuTimings reads.
std::uint32_t GetGpuTimings(GpuPassTiming* passes, std::uint32_t count, float* busyMs, float* spanMs) {
  const ruvive::gfx::GpuProfilerSnapshot snapshot = ruvive::gfx::gpu_profiler_snapshot();
  if (busyMs) *busyMs = snapshot.passSumMs;
  if (spanMs) *spanMs = snapshot.frameMs;
  if (!passes) return 0;
  const std::uint32_t n = std::min<std::uint32_t>(count, std::uint32_t(snapshot.entries.size()));
  for (std::uint32_t i = 0; i < n; ++i) {
    const ruvive::gfx::GpuTimingEntry& e = snapshot.entries[i];
    passes[i] = GpuPassTiming{e.label, e.averageMs, e.runsPerFrame};
  }
  return n;
}
