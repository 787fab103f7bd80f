// The draw's texture bind group (group 2) and the cache in front of it: per combination of bound
// textures, samplers and PBR resources the group built for it, kept while the bind-group
// registry still holds it and forgotten after 64 unused frames.
#pragma once

#include <cstdint>

#include "gx/processor_state.hpp"
#include "gx/shader_config.hpp"
#include "webgpu/gpu/handle.hpp"
#include "webgpu/wgpu_decls.h"

namespace ruvive::gx {

#pragma pack(push, 1)
struct TextureBindingSlot {
  uint64_t texture = 0;   // the texture's identity (its image address until texture objects exist)
  uint64_t sampler = 0;   // the slot's sampler word: mode0, then mode1
  uint32_t flags = 0;     // the texture's two-bit flag value
  uint32_t pad = 0;
};
struct TextureBindingKey {
  TextureBindingSlot slots[8];
  uint32_t filled = 0;
  uint32_t pbrOn = 0;
  uint32_t envMap = 0;
  uint32_t volume = 0;
  uint32_t changes = 0;
  uint32_t pad = 0;
};
#pragma pack(pop)
static_assert(sizeof(TextureBindingKey) == 216);

struct TextureBindingEntry {
  uint64_t hash = 0;
  TextureBindingKey key;
  uint64_t group = 0;
  uint64_t multiviewGroup = 0;
  uint32_t multiviewCounter = 0;
  uint32_t lastUsed = 0xFFFFFFFFu;
  bool groupValid = false;
  bool multiviewValid = false;
};

// What the texture objects hand over for a bound map: the view to sample, the views of its copies
// for each eye (stereo replay), its 2D-array view (multiview) and the texture's mip traits. A map
// without a view samples the placeholder texture.
struct MapTexture {
  webgpu::Ref<WGPUTextureView> view;
  webgpu::Ref<WGPUTextureView> eyeViews[2];
  webgpu::Ref<WGPUTextureView> arrayView;
  uint8_t mipFilterOverride = 0;  // 1: the texture forces its mipmap filter
  bool distinctMips = false;
};
// Slots 0-7 are the GX maps, 8 and 9 the shell's two saved maps.
inline constexpr uint32_t kMapTextureSlots = 10;
void set_map_texture(uint32_t slot, MapTexture texture);
const MapTexture& map_texture(uint32_t slot);
void clear_map_textures();

// `ZK2_PBR_ANISO`: unset 2, else the number clamped to 1-16 (text that is no number gives 1).
uint16_t pbr_anisotropy_from_env(const char* value);
uint16_t pbr_anisotropy_limit();
// The sampler descriptor of a map for the current processor state and its texture.
WGPUSamplerDescriptor map_sampler_descriptor(const TextureMapState& map, const MapTexture& texture);
// The map's sampler slot: reused while the descriptor's 38 bytes match, else replaced from the
// sampler cache.
WGPUSampler map_sampler(uint32_t map, const WGPUSamplerDescriptor& descriptor);
// Samplers made for the slots since start-up (a repeat costs none), and the slots' release.
uint64_t map_sampler_misses();
void clear_map_sampler_slots();

// Whether a shader needs a group of its own: a sampled map, the lightmap attribute, volumetric
// fog or shadow receiving.
bool needs_texture_bind_group(const ShaderUsage& usage);
// The group-2 layout kind of a usage record.
uint8_t usage_layout_kind(const ShaderUsage& usage);
// Builds (or finds in the registry) the 2D group for the current state; 0 when none is needed.
uint64_t texture_bind_group(const ShaderUsage& usage);
uint64_t texture_bind_group_for_eye(const ShaderUsage& usage, uint32_t eye);
// One group per eye while the frame renders stereo and a sampled map has an eye copy; else zeros.
struct EyeBindGroups {
  uint64_t eyes[2] = {};
};
EyeBindGroups eye_texture_bind_groups(const ShaderUsage& usage);
// 0 when none is needed or the device has no multiview layouts.
uint64_t multiview_texture_bind_group(const ShaderUsage& usage);

void texture_binding_key(TextureBindingKey& out, const ShaderUsage& usage);
// The entry for the current state; null when the shader uses no texture slot.
TextureBindingEntry* texture_binding_entry(const ShaderUsage& usage);
uint64_t cached_texture_bind_group(const ShaderUsage& usage);
void evict_texture_bindings(uint32_t frame);
// Empties the cache (processor thread start and stop).
void clear_texture_bindings();
size_t texture_binding_entries();
bool has_texture_binding(uint64_t hash);

}  // namespace ruvive::gx
