#pragma once
// The port's render-scale setter and its read of the GPU profiler's published timings.
#include <cstdint>

// Hands the render scale to the window layer (values below 0 become 0); a change rebuilds the
// scaled targets.
void SetRenderScale(float scale);
// The last scale handed over.
float RenderScale();

struct GpuPassTiming {
  const char* zone;
  float msPerFrame;
  float passesPerFrame;
};
// The GPU profiler runs on this device (it needs timestamp queries).
bool GpuTimingSupported();
// Copies the latest published averages; busy and span are per-frame milliseconds, 0 before the
// first publication. Returns the number of passes written.
std::uint32_t GetGpuTimings(GpuPassTiming* passes, std::uint32_t count, float* busyMs, float* spanMs);
