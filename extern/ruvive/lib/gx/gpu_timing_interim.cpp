#include "gx/gpu_timing_interim.hpp"

#include <atomic>

namespace {
std::atomic<float> gRenderScale{0.0f};
}  // namespace

void SetRenderScale(float scale) { gRenderScale.store(scale < 0.0f ? 0.0f : scale); }
float RenderScale() { return gRenderScale.load(); }

bool GpuTimingSupported() { return false; }

std::uint32_t GetGpuTimings(GpuPassTiming*, std::uint32_t, float* busyMs, float* spanMs) {
  if (busyMs) *busyMs = 0.0f;
  if (spanMs) *spanMs = 0.0f;
  return 0;
}
