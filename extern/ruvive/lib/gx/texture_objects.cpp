#include "gx/texture_objects.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <atomic>
#include <span>
#include <vector>

#include "gfx/eye_copies.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/perf_counters.hpp"
#include "gfx/resources.hpp"
#include "gfx/texture_cache.hpp"
#include "gfx/texture_convert.hpp"
#include "gfx/texture_formats.hpp"
#include "gfx/texture_palette.hpp"
#include "gfx/texture_replacement_interim.hpp"
#include "gx/copy_textures.hpp"
#include "gx/main_memory.hpp"
#include "gx/texture_bindings.hpp"
#include "log.hpp"

namespace ruvive::gx {
namespace {

constexpr LogModule kLog{"ruvive::gx::texture"};
constexpr uint64_t kLowestData = 0x10000;
constexpr uint32_t kMapSlots = 10;  // the eight maps, then the saved shell maps 0 and 1
constexpr uint64_t kObjectAge = 601;
constexpr uint64_t kConversionAge = 9;
constexpr uint8_t kReleased = 0x80;

struct BindingEntry {
  gfx::TextureHandle texture;
  uint32_t changeCount = 0;
  uint32_t tlutId = 0, tlutChangeCount = 0;
  uint64_t replacementKey = 0;
  uint64_t lastUse = 0;
};

struct ConversionKey {
  const gfx::TextureRef* source = nullptr;
  uint32_t width = 0, height = 0, format = 0;
  bool operator==(const ConversionKey&) const = default;
  template <typename H>
  friend H AbslHashValue(H h, const ConversionKey& k) {
    return H::combine(std::move(h), k.source, k.width, k.height, k.format);
  }
};

struct Conversion {
  gfx::TextureHandle texture;
  std::weak_ptr<gfx::TextureRef> source;
  uint32_t sourceSerial = 0;
  uint32_t tlutChangeCount = 0;
  bool converted = false;
  uint64_t lastUse = 0;
};

struct PaletteRecord {
  gfx::TextureHandle texture;
  uint32_t changeCount = 0;
  absl::flat_hash_map<ConversionKey, Conversion> conversions;
  absl::flat_hash_set<uint32_t> boundIds;
  uint64_t lastUse = 0;
};

// What a map's last resolution used besides its object: the palette and conversion to stamp.
struct MapMemo {
  bool palette = false;
  uint32_t tlutId = 0;
  bool conversion = false;
  ConversionKey conversionKey;
  // The frame whose last-use stamps the map already set: later draws of the frame skip them.
  uint64_t touchedFrame = ~uint64_t{0};
};

struct State {
  absl::flat_hash_map<uint32_t, BindingEntry> objects;
  absl::flat_hash_map<uint64_t, absl::flat_hash_set<uint32_t>> replacementBindings;
  absl::flat_hash_map<uint32_t, PaletteRecord> palettes;
  TextureMapBinding bindings[kMapSlots];
  MapMemo memos[kMapSlots];
  uint64_t frame = 0;
  uint64_t generation = 1;
  TextureFrameStats stats;
  TextureFactory factory;
  // The content cache's eviction count when the frame began.
  uint64_t evictionsBefore = 0;
  // Ids whose data were refused for leaving main memory (logged once each).
  absl::flat_hash_set<uint32_t> refusedIds;
  // Object-map hits of the direct path not yet added to the performance counters (added once a
  // resolution rather than once a map).
  uint32_t uncountedHits = 0;
};

// Built out of line, so that the accessor (a guard check) is inlined into the hot paths.
[[gnu::noinline]] State* make_state() { return new State(); }
State& state() {
  static State* const s = make_state();
  return *s;
}

std::atomic<uint64_t> g_bindingRequests{0};
std::atomic<uint64_t> g_replacementRequests{0};
std::atomic<bool> g_dropStaleRequested{false};

gfx::TextureHandle new_static(uint32_t w, uint32_t h, uint32_t mips, uint32_t format, const void* data,
                              uint32_t size, bool tlut, const char* label) {
  const TextureFactory& f = state().factory;
  if (f.newStatic) return f.newStatic(w, h, mips, format, data, size, tlut, label);
  return gfx::new_static_texture_2d(w, h, mips, format, data, size, tlut, label);
}

gfx::TextureHandle new_dynamic(uint32_t w, uint32_t h, uint32_t format, const char* label) {
  const TextureFactory& f = state().factory;
  if (f.newDynamic) return f.newDynamic(w, h, format, label);
  return gfx::new_gx_render_texture(w, h, format, label);
}

// The map's size and format rules, in line here (the exported forms below call them).
inline uint32_t width_of(const TextureMapState& o) {
  if (o.width) return o.width;
  return o.image0 == 0xFFFFFFFFu ? 0 : (o.image0 & 0x3FF) + 1;
}
inline uint32_t height_of(const TextureMapState& o) {
  if (o.height) return o.height;
  return o.image0 == 0xFFFFFFFFu ? 0 : ((o.image0 >> 10) & 0x3FF) + 1;
}
inline uint32_t format_of(const TextureMapState& o) {
  return o.format >= 0 ? uint32_t(o.format) : (o.image0 >> 20) & 0xF;
}
inline uint32_t texture_format_of(const gfx::TextureHandle& texture) {
  if (!texture) return 6;
  return texture->gxFormat == gfx::kNoGxFormat ? 0x46 : texture->gxFormat;
}

const uint8_t* host(uint64_t address) { return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address)); }

// Data that start inside the emulated main memory must end inside it; data elsewhere belong to
// the host and are taken as given.
bool fits_main_memory(uint64_t address, uint64_t bytes) {
  const auto start = reinterpret_cast<uintptr_t>(main_memory_start());
  const auto end = reinterpret_cast<uintptr_t>(main_memory_end());
  if (start == 0 || address < start || address >= end) return true;
  return bytes <= end - address;
}

void refuse_once(uint32_t id, const char* what, uint64_t address, uint64_t bytes) {
  if (!state().refusedIds.insert(id).second) return;
  kLog.error("texture object {}: {} at {:#x} ({} bytes) runs past the end of main memory; drawn without it", id,
             what, address, bytes);
}

void forget_all_bindings() {
  State& s = state();
  s.objects.clear();
  s.replacementBindings.clear();
  for (auto& [id, record] : s.palettes) record.boundIds.clear();
}

void apply_requests() {
  if (g_dropStaleRequested.load(std::memory_order_relaxed) && g_dropStaleRequested.exchange(false)) {
    drop_stale_copy_textures();
  }
  if (g_bindingRequests.load(std::memory_order_relaxed) == 0 &&
      g_replacementRequests.load(std::memory_order_relaxed) == 0) {
    return;
  }
  // Only a counter that moved is exchanged (each exchange is a locked instruction).
  const uint64_t binding =
      g_bindingRequests.load(std::memory_order_relaxed) != 0 ? g_bindingRequests.exchange(0) : 0;
  const uint64_t replacement =
      g_replacementRequests.load(std::memory_order_relaxed) != 0 ? g_replacementRequests.exchange(0) : 0;
  if (replacement != 0) forget_all_bindings();
  State& s = state();
  s.generation += binding + replacement;
  if (s.generation == 0) s.generation = 1;
}

PaletteRecord& palette_record(uint32_t id) { return state().palettes[id]; }
PaletteRecord* find_palette_record(uint32_t id) {
  auto it = state().palettes.find(id);
  return it == state().palettes.end() ? nullptr : &it->second;
}
void drop_record_if_empty(uint32_t id) {
  auto it = state().palettes.find(id);
  if (it == state().palettes.end()) return;
  const PaletteRecord& r = it->second;
  if (!r.texture && r.conversions.empty() && r.boundIds.empty()) state().palettes.erase(it);
}

void unlink_replacement(uint32_t objectId, uint64_t key) {
  if (key == 0) return;
  auto& keys = state().replacementBindings;
  auto it = keys.find(key);
  if (it == keys.end()) return;
  it->second.erase(objectId);
  if (it->second.empty()) keys.erase(it);
}

// Removes an object's entry and unlinks it from its palette and replacement key.
void drop_binding(uint32_t id) {
  State& s = state();
  auto it = s.objects.find(id);
  if (it == s.objects.end()) return;
  const BindingEntry entry = std::move(it->second);
  s.objects.erase(it);
  unlink_binding(id, entry.tlutId, entry.replacementKey);
}

// The bound objects of a palette lose their entries and their replacement links; the caller
// empties the bound ids.
void drop_bound_objects(PaletteRecord& record) {
  State& s = state();
  for (uint32_t id : record.boundIds) {
    auto it = s.objects.find(id);
    if (it == s.objects.end()) continue;
    const uint64_t key = it->second.replacementKey;
    s.objects.erase(it);
    unlink_replacement(id, key);
  }
  record.boundIds.clear();
}

gfx::TextureImage image_of(const TextureMapState& o) {
  gfx::TextureImage image;
  image.data = host(o.imageData);
  image.userData = reinterpret_cast<const void*>(static_cast<uintptr_t>(o.userData));
  image.width = width_of(o);
  image.height = height_of(o);
  image.format = format_of(o);
  image.mipCount = effective_mip_count(o);
  image.id = o.objectId;
  image.flags = o.flags;
  image.image0 = o.image0;
  image.image3 = o.image3;
  return image;
}

// An object-map entry answers a map without indices when it holds a texture of the same change
// count and no palette.
bool static_entry_answers(const BindingEntry& e, const TextureMapState& o) {
  return e.texture && e.changeCount == o.changeCount && e.tlutId == 0;
}

void count_object_hit() {
  ++state().stats.objectHits;
  gfx::perf_count(gfx::PerfEvent::TexHit);
}

void count_created(const gfx::TextureHandle& texture) {
  ++state().stats.created;
  state().stats.createdBytes += gfx::texture_gpu_bytes(texture);
  gfx::perf_count(gfx::PerfEvent::TexUpload);
}

gfx::TextureKey key_of(const gfx::TextureImage& image, const gfx::TlutImage* tlut, bool descriptor, uint64_t bytes) {
  state().stats.hashedBytes += bytes + (tlut ? gfx::tlut_bytes(tlut->entries) : 0);
  return gfx::compute_texture_key(image, tlut, descriptor);
}

// Replacement by address, then by content, then the content cache: the texture and its
// replacement key, with the content key in `key`.
struct Found {
  gfx::TextureHandle texture;
  uint64_t replacementKey = 0;
};
Found look_up(const TextureMapState& o, const gfx::TextureImage& image, const gfx::TlutImage* tlut, uint64_t bytes,
              gfx::TextureKey& key) {
  State& s = state();
  const gfx::ReplacementLookup byAddress = gfx::find_replacement_by_address(o);
  bool keyed = false;
  if (byAddress.found && byAddress.texture) {
    ++s.stats.replacementHits;
    return {byAddress.texture, byAddress.key};
  }
  if (gfx::content_lookups_active()) {
    key = key_of(image, tlut, true, bytes);
    keyed = true;
    if (key.replacement.present) {
      const gfx::ReplacementLookup byContent = gfx::find_replacement_by_content(o, key.replacement);
      if (byContent.found && byContent.texture) {
        ++s.stats.replacementHits;
        return {byContent.texture, byContent.key};
      }
    }
  }
  if (!keyed) key = key_of(image, tlut, false, bytes);
  if (gfx::TextureHandle cached = gfx::find_cached_texture(key)) {
    ++s.stats.cacheHits;
    return {std::move(cached), 0};
  }
  return {};
}

void touch_binding(uint32_t slot, const TextureMapState& o) {
  State& s = state();
  const uint64_t frame = s.frame;
  MapMemo& memo = s.memos[slot];
  if (memo.touchedFrame == frame) return;
  memo.touchedFrame = frame;
  if (auto it = s.objects.find(o.objectId); it != s.objects.end()) it->second.lastUse = frame;
  if (!memo.palette) return;
  PaletteRecord* record = find_palette_record(memo.tlutId);
  if (record == nullptr) return;
  record->lastUse = frame;
  if (memo.conversion) {
    auto conversion = record->conversions.find(memo.conversionKey);
    if (conversion != record->conversions.end()) conversion->second.lastUse = frame;
  }
}

// What the direct path learned before it declined a map: that no copy lies at its data and
// that the object map does not know its id, so the full resolution need not look again.
struct DirectMiss {
  bool noCopy = false;
  bool unknownId = false;
};

gfx::TextureHandle static_texture(const TextureMapState& o, bool unknown_id);

gfx::TextureHandle resolve_object(uint32_t slot, const TextureMapState& o, DirectMiss learned = {}) {
  State& s = state();
  MapMemo& memo = s.memos[slot];
  memo = MapMemo{};
  memo.touchedFrame = s.frame;
  const uint32_t format = format_of(o);
  const uint32_t width = width_of(o), height = height_of(o);
  const CopyTextureByAddress* copy =
      o.imageData != 0 && !learned.noCopy ? find_copy(o.imageData, width, height) : nullptr;
  const bool indexed = format == 8 || format == 9 || format == 10;
  if (!indexed) {
    if (copy) return copy->texture;
    return o.imageData >= kLowestData ? static_texture(o, learned.unknownId) : nullptr;
  }
  if (o.paletteName > 19) return nullptr;
  const TlutState& tlut = g_processorState.tluts[o.paletteName];
  if (tlut.data == 0) return nullptr;
  memo.palette = true;
  memo.tlutId = tlut.objectId;
  if (copy && copy->texture) {
    memo.conversion = true;
    memo.conversionKey = ConversionKey{copy->texture.get(), width, height, format};
    return get_dynamic_palette_texture(o, copy->texture, copy->copies, tlut);
  }
  return o.imageData >= kLowestData ? get_static_palette_texture(o, tlut) : nullptr;
}

// The object map's answer for a map without indices, no copy over its data and a known,
// unchanged object, stamped as a full resolution stamps it: the same texture `resolve_object`
// gives, without its copy of the state or the handle. Null when the full resolution must run.
const gfx::TextureHandle* direct_object_hit(uint32_t slot, const TextureMapState& o, DirectMiss& learned) {
  if (o.objectId == 0 || o.imageData < kLowestData) return nullptr;
  const uint32_t format = format_of(o);
  if (format == 8 || format == 9 || format == 10) return nullptr;
  if (find_copy(o.imageData, width_of(o), height_of(o)) != nullptr) return nullptr;
  learned.noCopy = true;
  State& s = state();
  const auto it = s.objects.find(o.objectId);
  learned.unknownId = it == s.objects.end();
  if (it == s.objects.end() || !static_entry_answers(it->second, o)) return nullptr;
  MapMemo& memo = s.memos[slot];
  memo = MapMemo{};
  memo.touchedFrame = s.frame;
  it->second.lastUse = s.frame;
  ++s.stats.objectHits;
  ++s.uncountedHits;
  return &it->second.texture;
}

void hand_to_bind_groups(uint32_t slot, const gfx::TextureHandle& texture) {
  MapTexture map;
  if (texture) {
    map.view = texture->sampleView;
    // In a stereo frame each eye samples its own copy of a copy taken per eye.
    if (gfx::eye_copies_enabled()) {
      for (uint32_t eye = 0; eye < 2; ++eye) {
        if (const gfx::TextureHandle copy = gfx::eye_copy(texture.get(), eye)) map.eyeViews[eye] = copy->sampleView;
      }
      map.arrayView = webgpu::Ref<WGPUTextureView>::retain(gfx::multiview_eye_copy_view(texture.get()));
    }
    map.mipFilterOverride = texture->mipFilterOverride;
    map.distinctMips = texture->distinct_mips != 0;
  }
  set_map_texture(slot, std::move(map));
}

// Fills a map's binding from the state it resolved; a texture other than the bound one goes to
// the bind groups.
void store_binding(uint32_t slot, const TextureMapState& o, const gfx::TextureHandle& texture) {
  State& s = state();
  TextureMapBinding& b = s.bindings[slot];
  const bool sameTexture = texture == b.texture && b.generation != 0;
  if (texture != b.texture) b.texture = texture;
  b.mode0 = o.mode0;
  b.mode1 = o.mode1;
  b.image0 = o.image0;
  b.image3 = o.image3;
  b.userData = o.userData;
  b.imageData = o.imageData;
  b.width = width_of(o);
  b.height = height_of(o);
  b.format = texture_format_of(b.texture);
  b.paletteName = o.paletteName;
  b.objectId = o.objectId;
  b.changeCount = o.changeCount;
  b.flags = o.flags;
  b.generation = s.generation;
  if (!sameTexture) hand_to_bind_groups(slot, b.texture);
}

// Whether the map's binding record still answers: same generation, object and change count.
inline bool binding_answers(const State& s, uint32_t slot, const TextureMapState& object) {
  const TextureMapBinding& b = s.bindings[slot];
  return b.generation == s.generation && object.objectId != 0 && object.objectId == b.objectId &&
         object.changeCount == b.changeCount;
}

void resolve_map(uint32_t slot, const TextureMapState& object) {
  State& s = state();
  if (binding_answers(s, slot, object)) {
    if (s.memos[slot].touchedFrame != s.frame) touch_binding(slot, object);
    return;
  }
  DirectMiss learned;
  if (const gfx::TextureHandle* known = direct_object_hit(slot, object, learned)) {
    store_binding(slot, object, *known);
    return;
  }
  const TextureMapState o = object;
  const gfx::TextureHandle texture = resolve_object(slot, o, learned);
  store_binding(slot, o, texture);
}

void age_palettes() {
  State& s = state();
  const uint64_t frame = s.frame;
  for (auto it = s.palettes.begin(); it != s.palettes.end();) {
    PaletteRecord& r = it->second;
    absl::erase_if(r.conversions, [frame](const auto& kv) { return frame - kv.second.lastUse >= kConversionAge; });
    if (frame - r.lastUse >= kObjectAge && r.conversions.empty() && r.boundIds.empty()) {
      s.palettes.erase(it++);
    } else {
      ++it;
    }
  }
}

uint32_t device_texture_limit() {
  const gfx::SharedResources* shared = gfx::shared_resources();
  return shared ? shared->limits.maxTextureDimension2D : 0;
}

bool usable_tlut(const TlutState& tlut) {
  if (tlut.format > 2) {
    gfx::tlut_texture_format(tlut.format);  // logs the format once
    return false;
  }
  return tlut.entryCount != 0;
}

}  // namespace

uint32_t effective_width(const TextureMapState& o) { return width_of(o); }
uint32_t effective_height(const TextureMapState& o) { return height_of(o); }
uint32_t effective_format(const TextureMapState& o) { return format_of(o); }
uint32_t effective_mip_count(const TextureMapState& o) {
  if (!(o.flags & 1)) return 1;
  const uint32_t lod = (o.mode1 >> 8) & 0xFF;
  const uint32_t mips = lod / 16 + 1;
  const uint32_t w = width_of(o), h = height_of(o);
  if (w == 0 || h == 0) return 1;
  return std::min(mips, gfx::full_mip_count(w, h));
}

uint32_t effective_texture_format(const gfx::TextureHandle& texture) { return texture_format_of(texture); }

void resolve_texture_maps(const ShaderUsage& usage) {
  apply_requests();
  const uint32_t used = usage.sampledTextures | usage.indTextures;
  const bool shell = (usage.blocks2 & 0x80) != 0;
  State& s = state();
  for (uint32_t left = used & 0xFF; left != 0; left &= left - 1) {
    const uint32_t n = uint32_t(__builtin_ctz(left));
    const bool saved = shell && n < 2;
    const uint32_t slot = saved ? 8 + n : n;
    const TextureMapState& object = saved ? g_processorState.shell.savedMaps[n] : g_processorState.textureMaps[n];
    // The common case, in line: the binding record answers and the frame's stamps are set.
    if (binding_answers(s, slot, object) && s.memos[slot].touchedFrame == s.frame) continue;
    resolve_map(slot, object);
  }
  if (s.uncountedHits != 0) {
    gfx::perf_count(gfx::PerfEvent::TexHit, s.uncountedHits);
    s.uncountedHits = 0;
  }
}

uint64_t current_texture_generation() {
  apply_requests();
  return state().generation;
}

gfx::TextureHandle get_static_texture(const TextureMapState& o) { return static_texture(o, false); }

namespace {

gfx::TextureHandle static_texture(const TextureMapState& o, bool unknown_id) {
  State& s = state();
  if (o.imageData < kLowestData) return nullptr;
  bool known = false;
  if (o.objectId != 0 && !unknown_id) {
    if (auto it = s.objects.find(o.objectId); it != s.objects.end()) {
      BindingEntry& e = it->second;
      if (static_entry_answers(e, o)) {
        e.lastUse = s.frame;
        count_object_hit();
        return e.texture;
      }
      known = true;
    }
  }
  // Only data that were checked enter the object map, so a hit needs no checks.
  const gfx::TextureImage image = image_of(o);
  const uint64_t bytes = gfx::gx_texture_bytes(image.format, image.width, image.height, image.mipCount);
  if (bytes == 0) return nullptr;  // no size, or a format without texels
  if (!fits_main_memory(o.imageData, bytes)) {
    refuse_once(o.objectId, "texture data", o.imageData, bytes);
    return nullptr;
  }
  gfx::perf_count(gfx::PerfEvent::TexMiss);
  gfx::TextureKey key;
  Found found = look_up(o, image, nullptr, bytes, key);
  if (!found.texture) {
    found.texture = new_static(image.width, image.height, image.mipCount, image.format, image.data, uint32_t(bytes),
                               false, "GX Static Texture");
    if (!found.texture) return nullptr;
    count_created(found.texture);
    gfx::cache_texture(key, found.texture);
    if (o.objectId != 0 && !known && !(o.flags & kReleased)) record_new_upload(o, found.texture);
  }
  if (!(o.flags & kReleased)) remember_binding(o, found.texture, 0, 0, found.replacementKey);
  return found.texture;
}

}  // namespace

void remember_binding(const TextureMapState& o, const gfx::TextureHandle& texture, uint32_t tlutId,
                      uint32_t tlutChangeCount, uint64_t replacementKey) {
  if (o.objectId == 0) return;
  State& s = state();
  BindingEntry& e = s.objects[o.objectId];
  if (e.tlutId != tlutId || e.replacementKey != replacementKey) {
    // Unlinking touches the palette records and replacement keys, never the object map.
    unlink_binding(o.objectId, e.tlutId, e.replacementKey);
  }
  e.texture = texture;
  e.changeCount = o.changeCount;
  e.tlutId = tlutId;
  e.tlutChangeCount = tlutChangeCount;
  e.replacementKey = replacementKey;
  e.lastUse = s.frame;
  if (tlutId != 0) {
    PaletteRecord& r = palette_record(tlutId);
    r.boundIds.insert(o.objectId);
    r.lastUse = s.frame;
  }
  if (replacementKey != 0) s.replacementBindings[replacementKey].insert(o.objectId);
}

void unlink_binding(uint32_t objectId, uint32_t tlutId, uint64_t replacementKey) {
  if (objectId == 0) return;
  if (tlutId != 0) {
    if (PaletteRecord* r = find_palette_record(tlutId)) {
      r->boundIds.erase(objectId);
      drop_record_if_empty(tlutId);
    }
  }
  unlink_replacement(objectId, replacementKey);
}

void texture_end_frame() {
  State& s = state();
  const gfx::ReplacementFrameValues values = gfx::replacement_frame_step();
  gfx::replacement_maintenance();
  const gfx::TextureCacheStats& cache = gfx::texture_cache_stats();
  s.stats.createdBytes = s.stats.hashedBytes = s.stats.objectHits = s.stats.cacheHits = 0;
  s.stats.replacementHits = s.stats.created = s.stats.cacheEvictions = 0;
  s.stats.cacheBytes = cache.cachedBytes;
  s.stats.cacheEntries = cache.cachedEntries;
  s.evictionsBefore = cache.evictions;
  std::copy(std::begin(values.values), std::end(values.values), s.stats.replacement);
  leak_detector_frame();
  ++s.frame;
  apply_requests();
  const uint64_t frame = s.frame;
  std::vector<uint32_t> stale;
  for (const auto& [id, entry] : s.objects) {
    if (frame - entry.lastUse >= kObjectAge) stale.push_back(id);
  }
  for (uint32_t id : stale) drop_binding(id);
  age_palettes();
}

void invalidate_texture_object(uint32_t id) {
  drop_binding(id);
  forget_pending_uploads(id);
  for (TextureMapState& map : g_processorState.textureMaps) {
    if (map.objectId == id) map.flags |= kReleased;
  }
}

void bump_texture_generation() {
  g_bindingRequests.fetch_add(1, std::memory_order_relaxed);
  gfx::perf_count(gfx::PerfEvent::BindInval);
}

void bump_replacement_generation() { g_replacementRequests.fetch_add(1, std::memory_order_relaxed); }

void forget_replacement_bindings(uint64_t key) {
  State& s = state();
  auto it = s.replacementBindings.find(key);
  if (it == s.replacementBindings.end()) return;
  const absl::flat_hash_set<uint32_t> ids = std::move(it->second);
  s.replacementBindings.erase(it);
  for (uint32_t id : ids) drop_binding(id);
}

void reset_texture_state() {
  State& s = state();
  s.objects.clear();
  s.replacementBindings.clear();
  s.palettes.clear();
  s.refusedIds.clear();
  for (uint32_t slot = 0; slot < kMapSlots; ++slot) {
    s.bindings[slot] = TextureMapBinding{};
    s.memos[slot] = MapMemo{};
  }
  clear_map_textures();
  gfx::reset_texture_cache();
  s.frame = 0;
  s.generation = 1;
  g_bindingRequests.store(0);
  g_replacementRequests.store(0);
  g_dropStaleRequested.store(false);
  s.stats = TextureFrameStats{};
  s.evictionsBefore = gfx::texture_cache_stats().evictions;
  reset_leak_detector();
}

const TextureFrameStats& texture_frame_stats() {
  State& s = state();
  s.stats.cacheEvictions = gfx::texture_cache_stats().evictions - s.evictionsBefore;
  return s.stats;
}

// Palettes.

gfx::TextureHandle get_static_palette_texture(const TextureMapState& o, const TlutState& tlut) {
  State& s = state();
  if (o.imageData < kLowestData || !usable_tlut(tlut)) return nullptr;
  bool known = false;
  if (o.objectId != 0) {
    if (auto it = s.objects.find(o.objectId); it != s.objects.end()) {
      BindingEntry& e = it->second;
      if (e.texture && e.changeCount == o.changeCount && e.tlutId == tlut.objectId &&
          e.tlutChangeCount == tlut.changeCount) {
        e.lastUse = s.frame;
        if (PaletteRecord* r = find_palette_record(tlut.objectId)) r->lastUse = s.frame;
        count_object_hit();
        return e.texture;
      }
      known = true;
    }
  }
  const gfx::TextureImage image = image_of(o);
  const uint64_t bytes = gfx::gx_texture_bytes(image.format, image.width, image.height, image.mipCount);
  const uint64_t paletteBytes = gfx::tlut_bytes(tlut.entryCount);
  if (bytes == 0) return nullptr;
  if (!fits_main_memory(o.imageData, bytes)) {
    refuse_once(o.objectId, "texture data", o.imageData, bytes);
    return nullptr;
  }
  if (!fits_main_memory(tlut.data, paletteBytes)) {
    refuse_once(o.objectId, "palette", tlut.data, paletteBytes);
    return nullptr;
  }
  gfx::perf_count(gfx::PerfEvent::TexMiss);
  const gfx::TlutImage palette{host(tlut.data), tlut.format, tlut.entryCount};
  gfx::TextureKey key;
  Found found = look_up(o, image, &palette, bytes, key);
  const bool released = (o.flags & kReleased) || (tlut.flags & kReleased);
  if (!found.texture) {
    const gfx::ConvertedImage expanded = gfx::expand_indexed_texture(
        image.format, image.width, image.height, image.mipCount, std::span(image.data, size_t(bytes)), tlut.format,
        tlut.entryCount, std::span(palette.data, size_t(paletteBytes)));
    if (expanded.refused() || expanded.data.size() == 0) return nullptr;
    found.texture = new_static(image.width, image.height, image.mipCount, 0x46, expanded.data.data(),
                               uint32_t(expanded.data.size()), false, "GX Static Palette Texture");
    if (!found.texture) return nullptr;
    count_created(found.texture);
    gfx::cache_texture(key, found.texture);
    if (o.objectId != 0 && !known && !released) record_new_upload(o, found.texture);
  }
  if (!released) remember_binding(o, found.texture, tlut.objectId, tlut.changeCount, found.replacementKey);
  return found.texture;
}

gfx::TextureHandle load_palette_texture(const TlutState& tlut) {
  State& s = state();
  if (!usable_tlut(tlut)) return nullptr;
  PaletteRecord* record = nullptr;
  if (tlut.objectId != 0) {
    record = &palette_record(tlut.objectId);
    record->lastUse = s.frame;
    if (record->texture && record->changeCount == tlut.changeCount) return record->texture;
    drop_bound_objects(*record);
  }
  const uint64_t bytes = gfx::tlut_bytes(tlut.entryCount);
  if (tlut.data < kLowestData || !fits_main_memory(tlut.data, bytes)) {
    refuse_once(tlut.objectId | 0x80000000u, "palette", tlut.data, bytes);
    return nullptr;
  }
  // A palette wider than the device takes is cut to it: indices past it read transparent black.
  uint32_t entries = tlut.entryCount;
  const uint32_t limit = device_texture_limit();
  if (limit != 0 && entries > limit) entries = limit;
  gfx::TextureHandle texture = new_static(entries, 1, 1, gfx::tlut_texture_format(tlut.format), host(tlut.data),
                                          uint32_t(gfx::tlut_bytes(entries)), true, "Loaded TLUT");
  if (record != nullptr && texture) {
    record->texture = texture;
    record->changeCount = tlut.changeCount;
    record->lastUse = s.frame;
  }
  return texture;
}

gfx::TextureHandle get_dynamic_palette_texture(const TextureMapState& o, const gfx::TextureHandle& copy,
                                               uint32_t copySerial, const TlutState& tlut) {
  State& s = state();
  if (!copy) return nullptr;
  const gfx::TextureHandle palette = load_palette_texture(tlut);
  if (!palette) return nullptr;
  PaletteRecord& record = palette_record(tlut.objectId);
  record.lastUse = s.frame;
  const uint32_t format = format_of(o);
  const ConversionKey key{copy.get(), width_of(o), height_of(o), format};
  Conversion& conversion = record.conversions[key];
  if (conversion.source.expired() && conversion.converted) conversion = Conversion{};
  conversion.lastUse = s.frame;
  conversion.source = copy;
  if (!conversion.texture) {
    for (auto& [id, other] : s.palettes) {
      if (id == tlut.objectId) continue;
      auto it = other.conversions.find(key);
      if (it == other.conversions.end() || it->second.lastUse >= s.frame || !it->second.texture) continue;
      conversion.texture = std::move(it->second.texture);
      other.conversions.erase(it);
      break;
    }
  }
  if (!conversion.texture) {
    conversion.texture = new_dynamic(copy->size.width, copy->size.height, 6, "GX Dynamic Palette Texture");
    if (!conversion.texture) return nullptr;
    conversion.converted = false;
  }
  // A palette without an id is new at every use, so its conversion runs every time.
  if (!conversion.converted || conversion.sourceSerial != copySerial ||
      conversion.tlutChangeCount != tlut.changeCount || tlut.objectId == 0) {
    gfx::PaletteConversion request;
    request.kind = format == 8 ? 2 : 1;  // FromFloat4 for 4-bit indices, FromFloat8 otherwise
    request.textures[0] = copy;
    request.textures[1] = conversion.texture;
    request.textures[2] = palette;
    gfx::record_palette_conversion(std::move(request));
    conversion.sourceSerial = copySerial;
    conversion.tlutChangeCount = tlut.changeCount;
    conversion.converted = true;
  }
  return conversion.texture;
}

void invalidate_palette_object(uint32_t id) {
  State& s = state();
  if (auto it = s.palettes.find(id); it != s.palettes.end()) {
    drop_bound_objects(it->second);
    s.palettes.erase(it);
  }
  for (TlutState& slot : g_processorState.tluts) {
    if (slot.objectId == id) slot.flags |= kReleased;
  }
  bump_texture_generation();
}

void drop_palette_conversions_of(const gfx::TextureRef* source) {
  for (auto& [id, record] : state().palettes) {
    absl::erase_if(record.conversions, [source](const auto& kv) { return kv.first.source == source; });
  }
}

void drop_all_palette_conversions() {
  for (auto& [id, record] : state().palettes) record.conversions.clear();
}

void request_drop_stale_copy_textures() { g_dropStaleRequested.store(true, std::memory_order_release); }

void set_texture_factory(TextureFactory factory) { state().factory = std::move(factory); }

TextureObjectCounts texture_object_counts() {
  const State& s = state();
  TextureObjectCounts c;
  c.objects = s.objects.size();
  c.palettes = s.palettes.size();
  for (const auto& [id, record] : s.palettes) c.conversions += record.conversions.size();
  c.replacementKeys = s.replacementBindings.size();
  c.pendingUploads = pending_upload_count();
  return c;
}

uint64_t texture_frame_counter() { return state().frame; }
void set_texture_generation_for_testing(uint64_t generation) { state().generation = generation; }

const TextureMapBinding& texture_map_binding(uint32_t slot) { return state().bindings[slot % kMapSlots]; }

std::vector<uint32_t> palette_bound_ids(uint32_t tlutId) {
  std::vector<uint32_t> ids;
  if (const PaletteRecord* r = find_palette_record(tlutId)) ids.assign(r->boundIds.begin(), r->boundIds.end());
  std::sort(ids.begin(), ids.end());
  return ids;
}

bool has_object_binding(uint32_t objectId) { return state().objects.contains(objectId); }

ObjectMapSummary object_map_summary() {
  ObjectMapSummary summary;
  const State& s = state();
  summary.entries = s.objects.size();
  absl::flat_hash_set<const gfx::TextureRef*> seen;
  for (const auto& [id, entry] : s.objects) {
    if (entry.texture && seen.insert(entry.texture.get()).second) {
      summary.distinctBytes += gfx::texture_gpu_bytes(entry.texture);
    }
  }
  return summary;
}

}  // namespace ruvive::gx
