#include "gfx/pipeline_stats_interim.hpp"

#include <atomic>

namespace {
std::atomic<bool> gTiming{false};
}  // namespace

void PipelineCacheStats(PipelineCacheCounters* out) {
  if (out) *out = PipelineCacheCounters{};
}
void SetGpuProfilerTiming(bool on) { gTiming.store(on); }
bool GpuProfilerTiming() { return gTiming.load(); }

namespace ruvive::gfx {
void pipeline_frame_begin() {}
void pipeline_frame_end() {}
}  // namespace ruvive::gfx
