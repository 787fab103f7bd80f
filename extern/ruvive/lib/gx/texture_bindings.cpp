#include "gx/texture_bindings.hpp"

#include <cstring>

#include <absl/container/flat_hash_map.h>
#include <xxhash.h>

#include "gfx/binding_cache.hpp"
#include "gfx/frame_cycle.hpp"
#include "gfx/render_effects_interim.hpp"
#include "gx/pipeline_layouts.hpp"
#include "gx/processor_state.hpp"
#include "gx/viewport_scale.hpp"

namespace ruvive::gx {
namespace {

absl::flat_hash_map<uint64_t, TextureBindingEntry> g_entries;
uint32_t g_last_sweep = 0;

}  // namespace

bool needs_texture_bind_group(const ShaderUsage& u) {
  return (u.sampledTextures | u.indTextures) != 0 || (u.blocks & 0xC0) != 0 || (u.blocks2 & 0x02) != 0;
}

uint8_t usage_layout_kind(const ShaderUsage& u) {
  if (u.blocks2 & 0x02) return kLayoutShadowReceiver;
  return (u.blocks & 0x90) ? kLayoutFull : kLayoutLean;
}

uint64_t texture_bind_group(const ShaderUsage& u) {
  if (!needs_texture_bind_group(u)) return 0;
  const uint8_t kind = usage_layout_kind(u);
  const WGPUBindGroupLayout layout = texture_bind_group_layout_for(kind, false);
  if (layout == nullptr) return 0;
  // Every map is bound, to the placeholder while texture objects do not reach the processor.
  WGPUBindGroupEntry entries[kTextureBindingSlots];
  make_empty_bind_group_entries(entries, empty_texture_view());
  if (kind == kLayoutShadowReceiver) {
    const gfx::EffectPlaceholders& p = gfx::effect_placeholders();
    entries[24].textureView = p.shadowMap;
    entries[25].sampler = p.shadowSampler;
  }
  WGPUBindGroupDescriptor d{};
  d.label = {"GX Texture Bind Group", WGPU_STRLEN};
  d.layout = layout;
  d.entryCount = texture_binding_count(kind != kLayoutLean);
  d.entries = entries;
  // The key: the layout, then one handle per binding (view, else sampler).
  uint64_t handles[1 + kTextureBindingSlots] = {};
  handles[0] = reinterpret_cast<uintptr_t>(layout);
  for (uint32_t i = 0; i < d.entryCount; ++i) {
    handles[1 + i] = entries[i].textureView != nullptr ? reinterpret_cast<uintptr_t>(entries[i].textureView)
                                                      : reinterpret_cast<uintptr_t>(entries[i].sampler);
  }
  return gfx::bind_group_ref(XXH3_64bits(handles, sizeof handles), d);
}

void texture_binding_key(TextureBindingKey& out, const ShaderUsage& u) {
  std::memset(static_cast<void*>(&out), 0, sizeof out);
  const ProcessorState& s = g_processorState;
  const uint32_t used = u.sampledTextures | u.indTextures;
  for (uint32_t n = 0; n < 8; ++n) {
    const TextureMapState& t = texture_map_slot(n);
    if (!(used & (1u << n)) || t.imageData == 0) continue;
    out.slots[n].texture = t.imageData;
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
