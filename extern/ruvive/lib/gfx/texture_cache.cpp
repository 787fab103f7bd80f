#include "gfx/texture_cache.hpp"

#include <absl/container/flat_hash_map.h>
#include <xxh_x86dispatch.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <list>

#include "gfx/perf_counters.hpp"
#include "gfx/texture_convert.hpp"
#include "gfx/texture_formats.hpp"

namespace ruvive::gfx {

namespace {

struct Entry {
  TextureHandle texture;
  uint64_t bytes = 0;
  std::list<TextureKey>::iterator position;
};

struct IndexRange {
  ReplacementDescriptor descriptor;
  uint32_t lowest = 0xFFFFFFFFu, highest = 0;
};

struct HashKey {
  Hash128 h;
  bool operator==(const HashKey&) const = default;
  template <typename H>
  friend H AbslHashValue(H state, const HashKey& k) {
    return H::combine(std::move(state), k.h.low, k.h.high);
  }
};

// Used by the GX command thread and the end-of-frame step, never at once: no lock.
struct Cache {
  absl::flat_hash_map<TextureKey, Entry> entries;
  std::list<TextureKey> recency;  // most recently used first
  uint64_t total = 0;
  uint64_t budget = kDefaultTextureCacheBudget;
  absl::flat_hash_map<HashKey, IndexRange> ranges;
  TextureCacheStats stats;
};
Cache& cache() {
  static auto* c = new Cache();
  return *c;
}

void publish(Cache& c) {
  c.stats.cachedBytes = c.total;
  c.stats.cachedEntries = uint32_t(c.entries.size());
}

void evict_to_budget(Cache& c, bool count) {
  while (c.total > c.budget && !c.recency.empty()) {
    const auto it = c.entries.find(c.recency.back());
    c.total -= it->second.bytes;
    c.entries.erase(it);
    c.recency.pop_back();
    if (count) ++c.stats.evictions;
  }
}

// The lowest and highest palette index of level 0.
IndexRange scan_indices(uint32_t format, const uint8_t* data, uint64_t bytes) {
  IndexRange r;
  auto note = [&r](uint32_t v) {
    r.lowest = std::min(r.lowest, v);
    r.highest = std::max(r.highest, v);
  };
  if (format == GX_TF_C4) {
    for (uint64_t i = 0; i < bytes; ++i) {
      note(data[i] >> 4);
      note(data[i] & 15u);
    }
  } else if (format == GX_TF_C8) {
    const auto [lo, hi] = std::minmax_element(data, data + bytes);
    if (bytes != 0) r = {{}, *lo, *hi};
  } else if (format == GX_TF_C14X2) {
    for (uint64_t i = 0; i + 1 < bytes; i += 2) note((uint32_t{data[i]} << 8 | data[i + 1]) & 0x3FFF);
  }
  return r;
}

// ZK2_DEBUG_TEX, read once (the environment look-up is too dear for every key): -1 not read yet.
std::atomic<int> g_debugLines{-1};

bool debug_lines() {
  int on = g_debugLines.load(std::memory_order_relaxed);
  if (on < 0) {
    on = std::getenv("ZK2_DEBUG_TEX") != nullptr ? 1 : 0;
    g_debugLines.store(on, std::memory_order_relaxed);
  }
  return on != 0;
}

}  // namespace

void reread_texture_debug_environment() { g_debugLines.store(-1, std::memory_order_relaxed); }

Hash128 content_hash(const void* data, size_t length) {
  const XXH128_hash_t h = XXH3_128bits_dispatch(data, length);
  return {h.low64, h.high64};
}

uint64_t tlut_bytes(uint32_t entries) { return uint64_t{uint16_t(entries)} * 2; }

uint64_t texture_gpu_bytes(const TextureHandle& texture) {
  if (!texture || !has_format_info(texture->format)) return 0;
  return mip_chain_size(texture->format, texture->size.width, texture->size.height, texture->mipCount);
}

TextureKey compute_texture_key(const TextureImage& image, const TlutImage* tlut, bool wantDescriptor) {
  perf_count(PerfEvent::TexHash);
  Cache& c = cache();
  const uint64_t bytes = gx_texture_bytes(image.format, image.width, image.height, image.mipCount);
  if (debug_lines()) {
    std::fprintf(stderr, "[tex] hash data=%p user=%p bytes=%zu fmt=%u %ux%u mips=%u id=%u flags=%02X image0=%08X image3=%08X\n",
                 static_cast<const void*>(image.data), image.userData, size_t(bytes), image.format, image.width,
                 image.height, image.mipCount, image.id, unsigned{image.flags}, image.image0, image.image3);
  }
  TextureKey key;
  key.width = image.width;
  key.height = image.height;
  key.format = image.format;
  key.mipCount = image.mipCount;
  const uint8_t* data = image.data != nullptr ? image.data : reinterpret_cast<const uint8_t*>("");
  key.data = content_hash(data, image.data != nullptr ? bytes : 0);
  c.stats.bytesHashed += image.data != nullptr ? bytes : 0;

  IndexRange range;
  if (wantDescriptor) {
    const auto it = c.ranges.find(HashKey{key.data});
    if (it != c.ranges.end()) {
      range = it->second;
    } else {
      const uint64_t level0 = image.data != nullptr ? gx_texture_bytes(image.format, image.width, image.height, 1) : 0;
      range = scan_indices(image.format, data, level0);
      ReplacementDescriptor& d = range.descriptor;
      d.level0Hash = XXH64(data, level0, 0);
      d.width = image.width;
      d.height = image.height;
      d.format = image.format;
      d.colourIndexed = image.format == GX_TF_C4 || image.format == GX_TF_C8 || image.format == GX_TF_C14X2;
      d.present = 1;
      if (c.ranges.size() >= kIndexRangeCacheLimit) c.ranges.clear();
      c.ranges.emplace(HashKey{key.data}, range);
    }
    key.replacement = range.descriptor;
  }
  if (tlut != nullptr) {
    const uint64_t paletteBytes = tlut_bytes(tlut->entries);
    const uint8_t* palette = tlut->data != nullptr ? tlut->data : reinterpret_cast<const uint8_t*>("");
    key.palette = content_hash(palette, tlut->data != nullptr ? paletteBytes : 0);
    key.paletteFormat = tlut->format;
    key.paletteEntries = tlut->entries;
    c.stats.bytesHashed += tlut->data != nullptr ? paletteBytes : 0;
    if (wantDescriptor && range.lowest <= range.highest && tlut->data != nullptr) {
      const uint64_t used = (uint64_t{range.highest} - range.lowest + 1) * 2;
      if (paletteBytes >= 2 * uint64_t{range.lowest} + used) {
        key.replacement.usedPaletteHash = XXH64(tlut->data + 2 * uint64_t{range.lowest}, used, 0);
      }
    }
  }
  return key;
}

TextureHandle find_cached_texture(const TextureKey& key) {
  Cache& c = cache();
  const auto it = c.entries.find(key);
  if (it == c.entries.end()) return {};
  c.recency.splice(c.recency.begin(), c.recency, it->second.position);
  ++c.stats.hits;
  return it->second.texture;
}

void cache_texture(const TextureKey& key, TextureHandle texture) {
  Cache& c = cache();
  const uint64_t bytes = texture_gpu_bytes(texture);
  if (bytes == 0 || bytes > c.budget) return;
  const auto existing = c.entries.find(key);
  if (existing != c.entries.end()) {
    c.recency.splice(c.recency.begin(), c.recency, existing->second.position);
  } else {
    c.recency.push_front(key);
    c.entries.emplace(key, Entry{std::move(texture), bytes, c.recency.begin()});
    c.total += bytes;
    evict_to_budget(c, true);
  }
  publish(c);
}

void set_texture_cache_budget(uint64_t bytes) {
  Cache& c = cache();
  c.budget = bytes;
  evict_to_budget(c, false);
  publish(c);
}

void reset_texture_cache() {
  Cache& c = cache();
  c.entries.clear();
  c.recency.clear();
  c.ranges.clear();
  c.total = 0;
  c.budget = kDefaultTextureCacheBudget;
  c.stats = {};
}

TextureCacheStats& texture_cache_stats() { return cache().stats; }
size_t index_range_entries() { return cache().ranges.size(); }

}  // namespace ruvive::gfx
