#include "gx/pipeline_layouts.hpp"

#include <cstdlib>
#include <cstring>

#include "gfx/binding_cache.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/op_executor_interim.hpp"
#include "gfx/stereo_recording.hpp"
#include "gfx/render_effects_interim.hpp"
#include "gx/draw_recording.hpp"
#include "gfx/resources.hpp"
#include "gx/processor_state.hpp"
#include "gx/texture_bindings.hpp"
#include "log.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gx {
namespace {

constexpr LogModule kLog{"ruvive::gx"};

struct Resources {
  webgpu::Ref<WGPUBindGroupLayout> groups[2][3];  // [multiview][kind]
  webgpu::Ref<WGPUPipelineLayout> layouts[2][3];
  webgpu::Ref<WGPUPipelineLayout> shadowMap;
  webgpu::Ref<WGPUSampler> emptySampler;
  webgpu::Ref<WGPUTexture> emptyTexture;
  webgpu::Ref<WGPUTextureView> emptyView;
  webgpu::Ref<WGPUTextureView> emptyArrayView;
  EmptyBindGroups empty[2];
  const char* refusal[3] = {"", "", ""};
};
Resources g_res;
const webgpu::Ref<WGPUBindGroupLayout> kNoGroup;
const webgpu::Ref<WGPUPipelineLayout> kNoLayout;

webgpu::Ref<WGPUBindGroupLayout> make_group_layout(const WGPUBindGroupLayoutEntry* entries, uint32_t count,
                                                   const char* label) {
  WGPUBindGroupLayoutDescriptor d{};
  d.label = {label, WGPU_STRLEN};
  d.entryCount = count;
  d.entries = entries;
  return webgpu::Ref<WGPUBindGroupLayout>::adopt(wgpuDeviceCreateBindGroupLayout(webgpu::gpu_device, &d));
}

void texture_entry(WGPUBindGroupLayoutEntry& e, uint32_t binding, WGPUTextureViewDimension dimension,
                   WGPUShaderStage visibility = WGPUShaderStage_Fragment) {
  e.binding = binding;
  e.visibility = visibility;
  e.texture.sampleType = WGPUTextureSampleType_Float;
  e.texture.viewDimension = dimension;
}

void sampler_entry(WGPUBindGroupLayoutEntry& e, uint32_t binding, WGPUShaderStage visibility = WGPUShaderStage_Fragment) {
  e.binding = binding;
  e.visibility = visibility;
  e.sampler.type = WGPUSamplerBindingType_Filtering;
}

void switch_maps_to_arrays(WGPUBindGroupLayoutEntry (&entries)[kTextureBindingSlots]) {
  for (uint32_t n = 0; n < 8; ++n) entries[2 * n].texture.viewDimension = WGPUTextureViewDimension_2DArray;
}

// Sampled textures a kind's pipeline sees in the fragment stage, the static group included.
uint32_t fragment_textures(uint8_t kind) {
  const uint32_t group2 = kind == kLayoutLean ? 8 : 16 + (gfx::has_17_sampled_textures ? 1 : 0);
  return group2 + (gfx::vertex_fetch_from_textures ? 1 : 0);
}

uint32_t sampled_texture_limit() {
  const uint32_t limit = gfx::shared_resources()->limits.maxSampledTexturesPerShaderStage;
  return (limit == 0 || limit == WGPU_LIMIT_U32_UNDEFINED) ? 16 : limit;
}

}  // namespace

bool native_vertices_from_env(const char* value) { return value == nullptr || value[0] != '0'; }

uint32_t full_texture_binding_count() { return gfx::has_17_sampled_textures ? 27 : 26; }
uint32_t texture_binding_count(bool full) { return full ? full_texture_binding_count() : 16; }

const webgpu::Ref<WGPUBindGroupLayout>& texture_bind_group_layout_for(uint8_t kind, bool multiview) {
  return kind > 2 ? kNoGroup : g_res.groups[multiview ? 1 : 0][kind];
}
const webgpu::Ref<WGPUPipelineLayout>& pipeline_layout_for(uint8_t kind, bool multiview) {
  return kind > 2 ? kNoLayout : g_res.layouts[multiview ? 1 : 0][kind];
}
const webgpu::Ref<WGPUPipelineLayout>& shadow_map_pipeline_layout() { return g_res.shadowMap; }
const char* pipeline_layout_refusal(uint8_t kind) { return kind > 2 ? "" : g_res.refusal[kind]; }
const webgpu::Ref<WGPUSampler>& empty_sampler() { return g_res.emptySampler; }
const webgpu::Ref<WGPUTextureView>& empty_texture_view() { return g_res.emptyView; }
const webgpu::Ref<WGPUTextureView>& empty_texture_array_view() { return g_res.emptyArrayView; }
WGPUBindGroup empty_texture_bind_group(uint8_t kind, bool multiview) {
  const EmptyBindGroups& e = g_res.empty[multiview ? 1 : 0];
  return kind == kLayoutLean ? e.lean.get() : e.full.get();
}

void make_empty_bind_group_entries(WGPUBindGroupEntry (&entries)[kTextureBindingSlots], WGPUTextureView view) {
  std::memset(entries, 0, sizeof entries);
  for (uint32_t i = 0; i < kTextureBindingSlots; ++i) {
    entries[i].binding = i;
    entries[i].size = WGPU_WHOLE_SIZE;
  }
  for (uint32_t n = 0; n < 8; ++n) {
    entries[2 * n].textureView = view;
    entries[2 * n + 1].sampler = g_res.emptySampler;
  }
  const gfx::EffectPlaceholders& p = gfx::effect_placeholders();
  entries[16].textureView = p.probe;
  entries[17].sampler = p.probeSampler;
  for (uint32_t i = 0; i < 5; ++i) entries[18 + i].textureView = p.volume[i];
  entries[23].textureView = p.brdf;
  entries[24].textureView = p.froxels;
  entries[25].sampler = p.fogSampler;
  entries[26].textureView = p.lightmap;
}

void make_empty_bind_groups(EmptyBindGroups& out, const WGPUBindGroupEntry (&entries)[kTextureBindingSlots],
                            bool multiview) {
  const int m = multiview ? 1 : 0;
  WGPUBindGroupDescriptor d{};
  d.label = {multiview ? "GX Empty Multiview Lean Texture Bind Group" : "GX Empty Lean Texture Bind Group", WGPU_STRLEN};
  d.layout = g_res.groups[m][kLayoutLean];
  d.entryCount = 16;
  d.entries = entries;
  out.lean = webgpu::Ref<WGPUBindGroup>::adopt(wgpuDeviceCreateBindGroup(webgpu::gpu_device, &d));
  d.label = {multiview ? "GX Empty Multiview Texture Bind Group" : "GX Empty Texture Bind Group", WGPU_STRLEN};
  d.layout = g_res.groups[m][kLayoutFull];
  d.entryCount = full_texture_binding_count();
  out.full = webgpu::Ref<WGPUBindGroup>::adopt(wgpuDeviceCreateBindGroup(webgpu::gpu_device, &d));
}

void make_pipeline_layout(webgpu::Ref<WGPUPipelineLayout>& out, WGPUBindGroupLayout group2, const char* label) {
  const gfx::SharedResources& shared = *gfx::shared_resources();
  const WGPUBindGroupLayout groups[3] = {shared.staticLayout, shared.uniformLayout, group2};
  WGPUPipelineLayoutDescriptor d{};
  d.label = {label, WGPU_STRLEN};
  d.bindGroupLayoutCount = group2 != nullptr ? 3 : 2;
  d.bindGroupLayouts = groups;
  d.immediateSize = 0;  // the draw's immediates travel in the uniform group's second binding
  out = webgpu::Ref<WGPUPipelineLayout>::adopt(wgpuDeviceCreatePipelineLayout(webgpu::gpu_device, &d));
}

void initialize_pipeline_resources() {
  const bool native = native_vertices_from_env(std::getenv("ZK2_NATIVE_VERTICES"));
  g_processorState.nativeVertices = native ? 1 : 0;
  kLog.info("Native cached vertex input: {}", native);
  if (!webgpu::gpu_device) return;

  // Group-2 layouts.
  WGPUBindGroupLayoutEntry entries[kTextureBindingSlots];
  std::memset(entries, 0, sizeof entries);
  const WGPUShaderStage both = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;
  texture_entry(entries[16], 16, WGPUTextureViewDimension_Cube);
  sampler_entry(entries[17], 17);
  for (uint32_t i = 18; i <= 22; ++i) texture_entry(entries[i], i, WGPUTextureViewDimension_3D);
  texture_entry(entries[23], 23, WGPUTextureViewDimension_2D);
  texture_entry(entries[24], 24, WGPUTextureViewDimension_3D, both);
  sampler_entry(entries[25], 25, both);
  texture_entry(entries[26], 26, WGPUTextureViewDimension_2DArray);
  for (uint32_t n = 0; n < 8; ++n) {
    texture_entry(entries[2 * n], 2 * n, WGPUTextureViewDimension_2D);
    sampler_entry(entries[2 * n + 1], 2 * n + 1);
  }
  const uint32_t full = full_texture_binding_count();
  g_res.groups[0][kLayoutFull] = make_group_layout(entries, full, "GX Texture Bind Group Layout");
  WGPUBindGroupLayoutEntry saved[kTextureBindingSlots];
  std::memcpy(saved, entries, sizeof saved);
  g_res.groups[0][kLayoutLean] = make_group_layout(entries, 16, "GX Lean Texture Bind Group Layout");
  std::memset(&entries[24], 0, sizeof entries[24] * 2);
  entries[24].binding = 24;
  entries[24].visibility = WGPUShaderStage_Fragment;
  entries[24].texture.sampleType = WGPUTextureSampleType_Depth;
  entries[24].texture.viewDimension = WGPUTextureViewDimension_2DArray;
  entries[25].binding = 25;
  entries[25].visibility = WGPUShaderStage_Fragment;
  entries[25].sampler.type = WGPUSamplerBindingType_Comparison;
  g_res.groups[0][kLayoutShadowReceiver] =
      make_group_layout(entries, full, "GX Shadow Receiver Texture Bind Group Layout");
  if (gfx::has_multiview) {
    WGPUBindGroupLayoutEntry mv[kTextureBindingSlots];
    std::memcpy(mv, saved, sizeof mv);
    switch_maps_to_arrays(mv);
    g_res.groups[1][kLayoutFull] = make_group_layout(mv, full, "GX Multiview Texture Bind Group Layout");
    g_res.groups[1][kLayoutLean] = make_group_layout(mv, 16, "GX Multiview Lean Texture Bind Group Layout");
    switch_maps_to_arrays(entries);
    g_res.groups[1][kLayoutShadowReceiver] =
        make_group_layout(entries, full, "GX Multiview Shadow Receiver Texture Bind Group Layout");
  }

  // Placeholders and empty groups.
  WGPUSamplerDescriptor sampler{};
  sampler.label = {"Empty sampler", WGPU_STRLEN};
  sampler.addressModeU = sampler.addressModeV = sampler.addressModeW = WGPUAddressMode_ClampToEdge;
  sampler.magFilter = sampler.minFilter = WGPUFilterMode_Nearest;
  sampler.mipmapFilter = WGPUMipmapFilterMode_Nearest;
  sampler.lodMinClamp = 0;
  sampler.lodMaxClamp = 32;
  sampler.maxAnisotropy = 1;
  g_res.emptySampler = gfx::sampler_ref(sampler);
  WGPUTextureDescriptor texture{};
  texture.label = {"Empty texture", WGPU_STRLEN};
  texture.usage = WGPUTextureUsage_TextureBinding;
  texture.dimension = WGPUTextureDimension_2D;
  texture.size = {1, 1, 1};
  texture.format = WGPUTextureFormat_RGBA8Unorm;
  texture.mipLevelCount = 1;
  texture.sampleCount = 1;
  g_res.emptyTexture = webgpu::Ref<WGPUTexture>::adopt(wgpuDeviceCreateTexture(webgpu::gpu_device, &texture));
  g_res.emptyView = webgpu::Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(g_res.emptyTexture, nullptr));
  WGPUBindGroupEntry group_entries[kTextureBindingSlots];
  make_empty_bind_group_entries(group_entries, g_res.emptyView);
  make_empty_bind_groups(g_res.empty[0], group_entries, false);

  // Pipeline layouts: only those whose sampled textures fit the device.
  const uint32_t limit = sampled_texture_limit();
  const char* const labels[3] = {"GX Lean Pipeline Layout", "GX Pipeline Layout", "GX Shadow Receiver Pipeline Layout"};
  for (uint8_t kind : {kLayoutFull, kLayoutLean, kLayoutShadowReceiver}) {
    if (fragment_textures(kind) > limit) {
      g_res.refusal[kind] = "the vertex fetch textures take one of the device's sampled textures";
      kLog.warn("{} not created: it needs {} sampled textures in the fragment stage and the device offers {}; {}",
                labels[kind], fragment_textures(kind), limit, g_res.refusal[kind]);
      continue;
    }
    make_pipeline_layout(g_res.layouts[0][kind], g_res.groups[0][kind], labels[kind]);
  }
  make_pipeline_layout(g_res.shadowMap, nullptr, "GX Shadow Map Pipeline Layout");

  if (g_res.groups[1][kLayoutFull]) {
    WGPUTextureViewDescriptor view{};
    view.label = {"Empty texture array view", WGPU_STRLEN};
    view.dimension = WGPUTextureViewDimension_2DArray;
    g_res.emptyArrayView = webgpu::Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(g_res.emptyTexture, &view));
    make_empty_bind_group_entries(group_entries, g_res.emptyArrayView);
    make_empty_bind_groups(g_res.empty[1], group_entries, true);
    const char* const mv_labels[3] = {"GX Multiview Lean Pipeline Layout", "GX Multiview Pipeline Layout",
                                      "GX Multiview Shadow Receiver Pipeline Layout"};
    for (uint8_t kind : {kLayoutFull, kLayoutLean, kLayoutShadowReceiver}) {
      if (fragment_textures(kind) <= limit) {
        make_pipeline_layout(g_res.layouts[1][kind], g_res.groups[1][kind], mv_labels[kind]);
      }
    }
  }

  // The replay binds these for draws without a texture group of their own.
  gfx::RecordingBuffers& buffers = gfx::recording_buffers();
  buffers.default_group2[0] = g_res.empty[0].lean;
  buffers.default_group2[1] = g_res.empty[0].full;
  buffers.default_group2[2] = g_res.empty[1].lean;
  buffers.default_group2[3] = g_res.empty[1].full;
  install_gx_draw_replay();
}

void shutdown_pipeline_resources() {
  // Cached group ids name groups of the registry that graphics shutdown empties.
  clear_texture_bindings();
  clear_map_sampler_slots();
  clear_map_textures();
  gfx::RecordingBuffers& buffers = gfx::recording_buffers();
  for (auto& group : buffers.default_group2) group = nullptr;
  g_res = Resources{};
}

}  // namespace ruvive::gx
