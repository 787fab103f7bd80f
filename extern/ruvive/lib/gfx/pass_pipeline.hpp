// The conversion and read-back passes' pipelines: one WGSL module with "vs_main" and "fs_main",
// a pipeline layout of one bind group, triangle list, one sample, no depth, colour targets
// without blending and all channels written.
#pragma once

#include <cstdint>
#include <string_view>

#include "webgpu/gpu/handle.hpp"
#include "webgpu/wgpu_decls.h"

namespace ruvive::gfx {

webgpu::Ref<WGPURenderPipeline> make_pass_pipeline(const char* label, std::string_view code,
                                                   WGPUBindGroupLayout layout, const WGPUTextureFormat* targets,
                                                   uint32_t target_count);

// One pass drawing a full-target triangle with the pipeline and a bind group of the given entries
// into `target`, cleared to transparent black first; the pass is labelled `label` and profiled as
// `zone`.
void encode_pass_draw(WGPUCommandEncoder encoder, WGPURenderPipeline pipeline, WGPUBindGroupLayout layout,
                      const WGPUBindGroupEntry* entries, uint32_t entry_count, WGPUTextureView target,
                      const char* label, std::string_view zone);

}  // namespace ruvive::gfx
