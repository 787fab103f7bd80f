// Profiling and pipeline-cache services in their least form, as the GX API forwards to them:
// flags are stored, nothing is measured.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ruvive::gfx {

struct GpuTimingEntry {
  const char* label;
  float averageMs;
  float runsPerFrame;
};

struct GpuProfilerSnapshot {
  std::vector<GpuTimingEntry> entries;
  float passSumMs = 0;
  float frameMs = 0;
};

GpuProfilerSnapshot gpu_profiler_snapshot();
// Tests publish a snapshot here.
void publish_gpu_profiler_snapshot(const GpuProfilerSnapshot& snapshot);
bool gpu_timings_supported();

namespace pipeline_cache {
bool request_reset();
bool reset_requested();
}  // namespace pipeline_cache

}  // namespace ruvive::gfx
