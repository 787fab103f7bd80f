// The GPU profiler: timestamp queries written at the beginning and end of named render passes,
// read back a few frames later, averaged over about a second and published as a snapshot (the
// port's dynamic resolution reads its GPU frame span and zone sum). Records only while switched
// on. Everything but the switch and the snapshot runs on the render worker.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "webgpu/wgpu_decls.h"

namespace ruvive::webgpu {

struct GpuProfileZone {
  const char* name;  // interned: equal labels, equal pointers
  float msPerFrame;
  float occurrencesPerFrame;
};

struct GpuProfileSnapshot {
  std::vector<GpuProfileZone> zones;  // by milliseconds per frame, largest first
  float zoneSumMs = 0;
  float frameSpanMs = 0;
  uint32_t frames = 0;
  bool supported = false;
};

inline constexpr uint32_t kGpuProfilerZones = 127;

void gpu_profiler_init();
void gpu_profiler_shutdown();
void set_gpu_profiling(bool on);
bool gpu_profiling_enabled();
void gpu_profiler_begin_frame();
// The timestamp writes for a pass about to begin, or null when no zone can be opened.
const WGPUPassTimestampWrites* gpu_profiler_pass_timestamps(std::string_view label);
void gpu_profiler_resolve(WGPUCommandEncoder encoder);
void gpu_profiler_collect();
GpuProfileSnapshot gpu_profile_snapshot();

// One frame's zones as read back: (label, begin, end) nanoseconds; folds it into the averages and
// publishes when due (the read-back path and tests).
struct GpuZoneTiming {
  const char* name;
  uint64_t begin, end;
};
void gpu_profiler_evaluate(const std::vector<GpuZoneTiming>& zones);
const char* gpu_profiler_intern(std::string_view label);
// Tests: replaces the published snapshot.
void publish_gpu_profile_for_testing(const GpuProfileSnapshot& snapshot);

// Copy and clear work outside passes: nothing is recorded for it.
class GpuProfileScope {
 public:
  GpuProfileScope(WGPUCommandEncoder, const char*) {}
};

}  // namespace ruvive::webgpu
