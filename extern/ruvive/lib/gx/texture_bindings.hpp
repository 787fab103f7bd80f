// The draw's texture bind group (group 2) and the cache in front of it: per combination of bound
// textures, samplers and PBR resources the group built for it, kept while the bind-group
// registry still holds it and forgotten after 64 unused frames.
#pragma once

#include <cstdint>

#include "gx/shader_config.hpp"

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

// Whether a shader needs a group of its own: a sampled map, the lightmap attribute, volumetric
// fog or shadow receiving.
bool needs_texture_bind_group(const ShaderUsage& usage);
// The group-2 layout kind of a usage record.
uint8_t usage_layout_kind(const ShaderUsage& usage);
// Builds (or finds in the registry) the 2D group for the current state; 0 when none is needed.
uint64_t texture_bind_group(const ShaderUsage& usage);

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
