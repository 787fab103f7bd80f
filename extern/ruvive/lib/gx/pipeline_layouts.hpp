// The shared binding shape of every GX pipeline: group 0 the static group, group 1 the uniform
// group (both made by the gfx layer), group 2 the draw's textures with the render effects'
// resources. Made once when graphics start: the six group-2 layouts (the three multiview ones
// only with multiview), the seven pipeline layouts, the empty sampler, texture and groups that
// stand in for unbound resources, and the native-vertex-input switch.
#pragma once

#include <cstdint>

#include "webgpu/gpu/handle.hpp"
#include "webgpu/wgpu_decls.h"

namespace ruvive::gx {

// Group-2 layout kinds.
enum TextureLayoutKind : uint8_t { kLayoutLean = 0, kLayoutFull = 1, kLayoutShadowReceiver = 2 };
inline constexpr uint32_t kTextureBindingSlots = 27;

// The layout kind of a shader configuration's fields (one rule for the builder, the recorder and
// the bind groups): shadow receiver for a shadow-receiving PBR or flat modulation triangle draw
// that is neither depth-only, draw-id nor particle-fogged; full for PBR or particle fog; else lean.
uint8_t texture_layout_kind(uint8_t flags, uint8_t pbr, uint8_t flat_modulation, uint8_t particle_fog_class,
                            uint8_t depth_only_kind);

void initialize_pipeline_resources();
void shutdown_pipeline_resources();

// Null (a null handle) for variants that do not exist on this device.
const webgpu::Ref<WGPUBindGroupLayout>& texture_bind_group_layout_for(uint8_t kind, bool multiview);
// Null when the device cannot hold the layout (see pipeline_layout_refusal).
const webgpu::Ref<WGPUPipelineLayout>& pipeline_layout_for(uint8_t kind, bool multiview);
const webgpu::Ref<WGPUPipelineLayout>& shadow_map_pipeline_layout();
// Why a kind's non-multiview pipeline layout was not made (empty when it exists or start-up did
// not run).
const char* pipeline_layout_refusal(uint8_t kind);

uint32_t full_texture_binding_count();
uint32_t texture_binding_count(bool full);

void make_empty_bind_group_entries(WGPUBindGroupEntry (&entries)[kTextureBindingSlots], WGPUTextureView view);
struct EmptyBindGroups {
  webgpu::Ref<WGPUBindGroup> lean;
  webgpu::Ref<WGPUBindGroup> full;
};
void make_empty_bind_groups(EmptyBindGroups& out, const WGPUBindGroupEntry (&entries)[kTextureBindingSlots],
                            bool multiview);
void make_pipeline_layout(webgpu::Ref<WGPUPipelineLayout>& out, WGPUBindGroupLayout group2, const char* label);

// The placeholder objects, for the bind-group builders.
const webgpu::Ref<WGPUSampler>& empty_sampler();
const webgpu::Ref<WGPUTextureView>& empty_texture_view();
const webgpu::Ref<WGPUTextureView>& empty_texture_array_view();
// The empty group of a layout kind (lean for 0, full otherwise).
WGPUBindGroup empty_texture_bind_group(uint8_t kind, bool multiview);

// `ZK2_NATIVE_VERTICES`: on unless set with a first character "0".
bool native_vertices_from_env(const char* value);

}  // namespace ruvive::gx
