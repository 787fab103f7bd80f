#pragma once
// The GX layer's render-scale setter and the GPU profiler's published timings, in their least
// form: the scale is stored; the timings are the profiler snapshot GXRuviveGetGpuTimings reads
// (empty while no profiler runs).
#include <cstdint>

// Stores the kit's render scale (values below 0 become 0).
void SetRenderScale(float scale);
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
