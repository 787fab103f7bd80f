#pragma once
// The pipeline cache's counters and the GPU profiler's timing switch, in their least form.
#include <cstdint>

struct PipelineCacheCounters {
  std::uint32_t compiled = 0;
  std::uint32_t compiling = 0;  // pipelines being built right now
  std::uint32_t misses = 0;
};
void PipelineCacheStats(PipelineCacheCounters* out);
// Stores the profiler's timing flag and empties its published averages.
void SetGpuProfilerTiming(bool on);
bool GpuProfilerTiming();

namespace ruvive::gfx {
// The pipeline manager's frame-begin and frame-end steps (nothing to do until it exists).
void pipeline_frame_begin();
void pipeline_frame_end();
}  // namespace ruvive::gfx
