#include "gx/texture_bindings.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <absl/container/flat_hash_map.h>
#include <xxhash.h>

#include "gfx/binding_cache.hpp"
#include "gfx/frame_cycle.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/render_effects_interim.hpp"
#include "gfx/stereo_recording.hpp"
#include "gfx/texture_samplers.hpp"
#include "gx/pipeline_layouts.hpp"
#include "gx/draw_recording.hpp"
#include "gx/processor_state.hpp"
#include "gx/viewport_scale.hpp"

namespace ruvive::gx {
namespace {

absl::flat_hash_map<uint64_t, TextureBindingEntry> g_entries;
uint32_t g_last_sweep = 0;
MapTexture g_map_textures[kMapTextureSlots];

// A map's sampler and the 38 descriptor bytes it was made from.
struct MapSamplerSlot {
  webgpu::Ref<WGPUSampler> sampler;
  uint8_t bytes[38] = {};
  bool made = false;
};
MapSamplerSlot g_sampler_slots[8];
uint64_t g_sampler_misses = 0;

}  // namespace

bool needs_texture_bind_group(const ShaderUsage& u) {
  return (u.sampledTextures | u.indTextures) != 0 || (u.blocks & 0xC0) != 0 || (u.blocks2 & 0x02) != 0;
}

uint8_t usage_layout_kind(const ShaderUsage& u) {
  if (u.blocks2 & 0x02) return kLayoutShadowReceiver;
  return (u.blocks & 0x90) ? kLayoutFull : kLayoutLean;
}

namespace {

enum class GroupForm { k2D, kEye0, kEye1, kMultiview };

// The static scene-copy sampler: clamped, linear, no anisotropy.
WGPUSampler scene_copy_sampler() {
  static const webgpu::Ref<WGPUSampler> sampler = [] {
    WGPUSamplerDescriptor d{};
    d.addressModeU = WGPUAddressMode_ClampToEdge;
    d.addressModeV = WGPUAddressMode_ClampToEdge;
    d.addressModeW = WGPUAddressMode_Undefined;
    d.magFilter = WGPUFilterMode_Linear;
    d.minFilter = WGPUFilterMode_Linear;
    d.mipmapFilter = WGPUMipmapFilterMode_Linear;
    d.lodMinClamp = 0.0f;
    d.lodMaxClamp = 32.0f;
    d.maxAnisotropy = 1;
    return gfx::sampler_ref(d);
  }();
  return sampler;
}

uint64_t build_group(const ShaderUsage& u, GroupForm form) {
  if (!needs_texture_bind_group(u)) return 0;
  const bool multiview = form == GroupForm::kMultiview;
  const uint8_t kind = usage_layout_kind(u);
  const WGPUBindGroupLayout layout = texture_bind_group_layout_for(kind, multiview);
  if (layout == nullptr) return 0;
  const WGPUTextureView empty = multiview ? empty_texture_array_view().get() : empty_texture_view().get();
  WGPUBindGroupEntry entries[kTextureBindingSlots];
  make_empty_bind_group_entries(entries, empty);
  const ProcessorState& s = g_processorState;
  if (kind != kLayoutLean && (u.blocks2 & 0x02) != 0) {
    // Flat modulation draws receive the actor shadow map; both are placeholders until the
    // shadow passes exist.
    const gfx::EffectPlaceholders& p = gfx::effect_placeholders();
    entries[24].textureView = p.shadowMap;
    entries[25].sampler = p.shadowSampler;
  }
  const bool shell = (u.blocks2 & 0x80) != 0;
  const uint32_t used = u.sampledTextures | u.indTextures;
  for (uint32_t n = 0; n < 8; ++n) {
    const uint32_t slot = shell && n < 2 ? 8 + n : n;
    const TextureMapState& map = slot >= 8 ? s.shell.savedMaps[slot - 8] : texture_map_slot(n);
    const MapTexture& texture = map_texture(slot);
    if (!(used & (1u << n)) || map.imageData == 0) continue;
    WGPUTextureView view = texture.view;
    if (form == GroupForm::kEye0 || form == GroupForm::kEye1) {
      const int eye = form == GroupForm::kEye0 ? 0 : 1;
      if (texture.eyeViews[eye]) view = texture.eyeViews[eye];
    } else if (multiview) {
      view = texture.arrayView;
    }
    if (view != nullptr) entries[2 * n].textureView = view;
    entries[2 * n + 1].sampler = map_sampler(n, map_sampler_descriptor(map, texture));
  }
  if (shell) {
    // The particle effects' scene copy does not exist yet: the placeholder of the group's form.
    entries[4].textureView = empty;
    entries[5].sampler = scene_copy_sampler();
  }
  WGPUBindGroupDescriptor d{};
  d.label = {multiview ? "GX Multiview Texture Bind Group" : "GX Texture Bind Group", WGPU_STRLEN};
  d.layout = layout;
  d.entryCount = texture_binding_count(kind != kLayoutLean);
  d.entries = entries;
  // The key: the layout, then one handle per binding (view, else sampler, else 0).
  uint64_t handles[1 + kTextureBindingSlots] = {};
  handles[0] = reinterpret_cast<uintptr_t>(layout);
  for (uint32_t i = 0; i < d.entryCount; ++i) {
    handles[1 + i] = entries[i].textureView != nullptr ? reinterpret_cast<uintptr_t>(entries[i].textureView)
                                                      : reinterpret_cast<uintptr_t>(entries[i].sampler);
  }
  return gfx::bind_group_ref(XXH3_64bits(handles, sizeof handles), d);
}

}  // namespace

void set_map_texture(uint32_t slot, MapTexture texture) {
  if (slot < kMapTextureSlots) g_map_textures[slot] = std::move(texture);
}
const MapTexture& map_texture(uint32_t slot) { return g_map_textures[slot < kMapTextureSlots ? slot : 0]; }
void clear_map_textures() {
  for (MapTexture& t : g_map_textures) t = MapTexture{};
}

uint16_t pbr_anisotropy_from_env(const char* value) {
  if (value == nullptr) return 2;
  const long n = std::strtol(value, nullptr, 10);
  return static_cast<uint16_t>(std::clamp<long>(n, 1, 16));
}

uint16_t pbr_anisotropy_limit() {
  static const uint16_t limit = pbr_anisotropy_from_env(std::getenv("ZK2_PBR_ANISO"));
  return limit;
}

WGPUSamplerDescriptor map_sampler_descriptor(const TextureMapState& map, const MapTexture& texture) {
  gfx::SamplerBinding binding;
  binding.hasTexture = true;
  binding.mipFilterOverride = texture.mipFilterOverride;
  binding.distinctMips = texture.distinctMips;
  binding.mode0 = map.mode0;
  binding.mode1 = map.mode1;
  WGPUSamplerDescriptor d = gfx::sampler_descriptor(binding);
  const uint8_t pbr = g_processorState.pbrMode;
  if (texture.mipFilterOverride == 1 && pbr != 0) {
    d.maxAnisotropy = std::min(d.maxAnisotropy, pbr_anisotropy_limit());
    if (pbr == 9 || pbr == 10) d.maxAnisotropy = 1;
    if (pbr == 10) d.mipmapFilter = WGPUMipmapFilterMode_Nearest;
  }
  return d;
}

WGPUSampler map_sampler(uint32_t map, const WGPUSamplerDescriptor& d) {
  MapSamplerSlot& slot = g_sampler_slots[map & 7];
  const auto* bytes = reinterpret_cast<const uint8_t*>(&d) + offsetof(WGPUSamplerDescriptor, addressModeU);
  if (slot.made && std::memcmp(slot.bytes, bytes, sizeof slot.bytes) == 0) return slot.sampler;
  ++g_sampler_misses;
  slot.sampler = gfx::sampler_ref(d);
  std::memcpy(slot.bytes, bytes, sizeof slot.bytes);
  slot.made = true;
  return slot.sampler;
}

uint64_t map_sampler_misses() { return g_sampler_misses; }
void clear_map_sampler_slots() {
  for (MapSamplerSlot& slot : g_sampler_slots) slot = MapSamplerSlot{};
}

uint64_t texture_bind_group(const ShaderUsage& u) { return build_group(u, GroupForm::k2D); }

uint64_t texture_bind_group_for_eye(const ShaderUsage& u, uint32_t eye) {
  return build_group(u, eye == 0 ? GroupForm::kEye0 : GroupForm::kEye1);
}

EyeBindGroups eye_texture_bind_groups(const ShaderUsage& u) {
  EyeBindGroups groups;
  const uint32_t used = u.sampledTextures | u.indTextures;
  if (used == 0 || !gfx::frame_renders_stereo()) return groups;
  const bool shell = (u.blocks2 & 0x80) != 0;
  for (uint32_t n = 0; n < 8; ++n) {
    const uint32_t slot = shell && n < 2 ? 8 + n : n;
    const TextureMapState& map = slot >= 8 ? g_processorState.shell.savedMaps[slot - 8] : texture_map_slot(n);
    if ((used & (1u << n)) && map.imageData != 0 && map_texture(slot).eyeViews[0]) {
      groups.eyes[0] = texture_bind_group_for_eye(u, 0);
      groups.eyes[1] = texture_bind_group_for_eye(u, 1);
      break;
    }
  }
  return groups;
}

uint64_t multiview_texture_bind_group(const ShaderUsage& u) { return build_group(u, GroupForm::kMultiview); }

void texture_binding_key(TextureBindingKey& out, const ShaderUsage& u) {
  std::memset(static_cast<void*>(&out), 0, sizeof out);
  const ProcessorState& s = g_processorState;
  const uint32_t used = u.sampledTextures | u.indTextures;
  const bool shell = (u.blocks2 & 0x80) != 0;
  for (uint32_t n = 0; n < 8; ++n) {
    const uint32_t slot = shell && n < 2 ? 8 + n : n;
    const TextureMapState& t = slot >= 8 ? s.shell.savedMaps[slot - 8] : texture_map_slot(n);
    if (!(used & (1u << n)) || t.imageData == 0) continue;
    const MapTexture& texture = map_texture(slot);
    out.slots[n].texture = texture.view ? reinterpret_cast<uintptr_t>(texture.view.get()) : t.imageData;
    out.slots[n].sampler = uint64_t(t.mode0) | uint64_t(t.mode1) << 32;
    out.slots[n].flags = t.flags & 3;
    out.filled |= 1u << n;
  }
  out.pbrOn = s.pbrMode != 0 ? 1 : 0;
  out.envMap = s.pbrEnvMapId;
  out.volume = s.pbrVolumeId;
  out.changes = pbrResourceChanges;
}

TextureBindingEntry* texture_binding_entry(const ShaderUsage& u) {
  if ((u.sampledTextures | u.indTextures) == 0) return nullptr;
  TextureBindingKey key;
  texture_binding_key(key, u);
  const uint64_t hash = XXH3_64bits(&key, sizeof key);
  const uint32_t frame = gfx::current_frame();
  if (frame != gfx::kNoFrame && frame - g_last_sweep >= 65) {
    g_last_sweep = frame;
    evict_texture_bindings(frame);
  }
  auto [it, inserted] = g_entries.try_emplace(hash);
  TextureBindingEntry& e = it->second;
  if (inserted || std::memcmp(&e.key, &key, sizeof key) != 0) {
    e = TextureBindingEntry{};
    e.hash = hash;
    e.key = key;
  }
  if (e.lastUsed != frame) {
    e.lastUsed = frame;
    if (e.groupValid && !gfx::touch_bind_group(e.group)) e.groupValid = false;
    if (e.multiviewValid && !gfx::touch_bind_group(e.multiviewGroup)) e.multiviewValid = false;
  }
  return &e;
}

uint64_t cached_texture_bind_group(const ShaderUsage& u) {
  TextureBindingEntry* e = texture_binding_entry(u);
  if (e == nullptr) return 0;
  if (!e->groupValid) {
    if (gfx::frame_stats_enabled()) add_stat(g_drawFrameCounters.bindGroupMisses, 1);
    e->group = texture_bind_group(u);
    e->groupValid = e->group != 0;
  }
  return e->group;
}

void evict_texture_bindings(uint32_t frame) {
  absl::erase_if(g_entries, [frame](const auto& kv) { return uint32_t(frame - kv.second.lastUsed) > 64; });
}

void clear_texture_bindings() {
  g_entries.clear();
  g_last_sweep = 0;
}
size_t texture_binding_entries() { return g_entries.size(); }
bool has_texture_binding(uint64_t hash) { return g_entries.contains(hash); }

}  // namespace ruvive::gx
