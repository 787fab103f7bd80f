#include "gx/gpu_timing.hpp"

#include <algorithm>
#include <atomic>

#include "gfx/gpu_profiler.hpp"
#include "gx/gx.hpp"

namespace {
std::atomic<float> gRenderScale{0.0f};
}  // namespace

void SetRenderScale(float scale) {
  gRenderScale.store(std::max(scale, 0.0f));
  ruvive_set_render_scale(scale);
}
float RenderScale() { return gRenderScale.load(); }

bool GpuTimingSupported() { return ruvive::webgpu::gpu_profile_snapshot().supported; }

// The same published snapshot that GXRuviveGetGpuTimings reads.
std::uint32_t GetGpuTimings(GpuPassTiming* passes, std::uint32_t count, float* busyMs, float* spanMs) {
  const ruvive::webgpu::GpuProfileSnapshot snapshot = ruvive::webgpu::gpu_profile_snapshot();
  if (busyMs) *busyMs = snapshot.zoneSumMs;
  if (spanMs) *spanMs = snapshot.frameSpanMs;
  if (!passes) return 0;
  const std::uint32_t n = std::min<std::uint32_t>(count, std::uint32_t(snapshot.zones.size()));
  for (std::uint32_t i = 0; i < n; ++i) {
    const ruvive::webgpu::GpuProfileZone& z = snapshot.zones[i];
    passes[i] = GpuPassTiming{z.name, z.msPerFrame, z.occurrencesPerFrame};
  }
  return n;
}
