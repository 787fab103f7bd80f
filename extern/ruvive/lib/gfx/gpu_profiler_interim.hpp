// The GPU profiler and the overdraw capture in their least form: no pass is timed, nothing is
// measured.
#pragma once

#include <string_view>

#include "webgpu/wgpu_decls.h"

namespace ruvive::webgpu::gpu_prof {
void initialize();
void shutdown();
void resolve(WGPUCommandEncoder encoder);
void after_submit();
const WGPUPassTimestampWrites* pass_timestamps(std::string_view zone);
}  // namespace ruvive::webgpu::gpu_prof

namespace ruvive::gfx::overdraw {
void resolve(WGPUCommandEncoder encoder);
void after_submit();
}  // namespace ruvive::gfx::overdraw

// The profiler's timing flag (stored; its published averages are empty).
void SetGpuProfilerTiming(bool on);
bool GpuProfilerTiming();
