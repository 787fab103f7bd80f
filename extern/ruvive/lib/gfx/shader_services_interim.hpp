// Shader debugging, profiling and pipeline-cache services in their least form, as the GX API
// forwards to them: folders and flags are stored, nothing is generated or measured.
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

namespace gx {
uint32_t set_wgsl_dump_folder(const char* folder);
void set_wgsl_override_folder(const char* folder);
bool has_wgsl_override(uint64_t shaderHash);
uint8_t set_draw_label_recording(uint8_t flag);
const void* draw_label_entry(uint16_t label);
}  // namespace gx

namespace pipeline_cache {
bool request_reset();
bool reset_requested();
}  // namespace pipeline_cache

}  // namespace ruvive::gfx
