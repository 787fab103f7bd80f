// Translation of the console's fixed-function render state (culling, depth compare, blending,
// logic operations, destination alpha, write masks) into WebGPU pipeline state, and the GX render
// pipeline built from a configuration: normal colour pipelines, shadow-map and alpha-cut
// shadow-map pipelines. Colour passes use reversed depth, so ordered depth compares are mirrored.
// Values outside the tables are refused (the pipeline is not built), never fatal: configurations
// also come from stored cache rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "gx/pipeline_config.hpp"
#include "webgpu/gpu/handle.hpp"
#include "webgpu/wgpu_decls.h"

namespace ruvive::gx {

// Front faces are clockwise; cull mode 3 (all) and above have no WebGPU form.
std::optional<WGPUPrimitiveState> to_primitive_state(uint32_t cull_mode);
std::optional<WGPUCompareFunction> to_compare_function(uint32_t gx_function);
// GX factors 2 and 3 name the other side's colour.
std::optional<WGPUBlendFactor> to_blend_factor(uint32_t gx_factor, bool destination);
std::optional<WGPUBlendState> to_blend_state(uint32_t blend_mode, uint32_t src_factor, uint32_t dst_factor,
                                             uint32_t logic_op, uint32_t dst_alpha, bool dual_source);
WGPUColorWriteMask to_color_write_mask(bool color, bool alpha);
// The integer depth bias of a GX bias: negated and rounded away from zero.
int32_t to_depth_bias(float gx_bias);

// 0 nothing special, 1 constant destination alpha, 2 the same with dual-source blending.
uint8_t dst_alpha_mode(const PipelineConfig& config);
// The group-2 layout kind of a configuration.
uint8_t texture_layout_kind(const ShaderConfig& config);

// Null when the configuration asks for multiview and no multiview layout exists, or when its
// layout does not exist on this device. `refusal` (when given) receives the reason of a refusal
// caused by the render state.
webgpu::Ref<WGPURenderPipeline> create_render_pipeline(const PipelineConfig& config,
                                                       const WGPUVertexBufferLayout* vertex_layouts,
                                                       size_t vertex_layout_count, WGPUShaderModule module,
                                                       const std::string& label, uint8_t dst_alpha_mode);

// The EFB colour format pipelines draw into (the surface format; RGBA8Unorm without one).
WGPUTextureFormat efb_color_format();

}  // namespace ruvive::gx
