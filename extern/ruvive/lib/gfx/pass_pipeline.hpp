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

}  // namespace ruvive::gfx
