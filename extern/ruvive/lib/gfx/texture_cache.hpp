// Content keys of GX texture images (their bytes, size, format, mip count and palette) and the
// content cache that lets objects with byte-identical data share one GPU texture, bounded by a
// byte budget with least-recently-used eviction; and the descriptor texture replacement finds
// replacement images by.
#pragma once

#include <cstdint>
#include <utility>

#include "gfx/textures.hpp"

namespace ruvive::gfx {

struct Hash128 {
  uint64_t low = 0, high = 0;
  bool operator==(const Hash128&) const = default;
};

// What texture replacement looks images up by; not part of the cache key.
struct ReplacementDescriptor {
  uint64_t level0Hash = 0;
  // The palette entries from the lowest to the highest index level 0 uses; 0 when not computed.
  uint64_t usedPaletteHash = 0;
  uint32_t width = 0, height = 0, format = 0;
  uint8_t colourIndexed = 0;
  uint8_t present = 0;
};

struct TextureKey {
  Hash128 data;
  uint32_t width = 0, height = 0, format = 0, mipCount = 0;
  Hash128 palette;
  uint32_t paletteFormat = 0;
  uint16_t paletteEntries = 0;
  ReplacementDescriptor replacement;

  bool operator==(const TextureKey& o) const {
    return data == o.data && width == o.width && height == o.height && format == o.format &&
           mipCount == o.mipCount && palette == o.palette && paletteFormat == o.paletteFormat &&
           paletteEntries == o.paletteEntries;
  }
  template <typename H>
  friend H AbslHashValue(H h, const TextureKey& k) {
    return H::combine(std::move(h), k.data.low, k.data.high, k.width, k.height, k.format, k.mipCount, k.palette.low,
                      k.palette.high, k.paletteFormat, k.paletteEntries);
  }
};

// A texture object's image as the key reads it: its effective size, format and mip count, and
// what the debug line prints.
struct TextureImage {
  const uint8_t* data = nullptr;
  const void* userData = nullptr;
  uint32_t width = 0, height = 0, format = 0, mipCount = 0;
  uint32_t id = 0;
  uint8_t flags = 0;
  uint32_t image0 = 0, image3 = 0;
};
// A palette slot: its bytes, GX palette format and entry count.
struct TlutImage {
  const uint8_t* data = nullptr;
  uint32_t format = 0;
  uint16_t entries = 0;
};

// The key of an image (and palette when given); with `wantDescriptor` the replacement descriptor
// too, its index range cached by data hash. ZK2_DEBUG_TEX in the environment prints a line (the
// environment is read at the first key).
TextureKey compute_texture_key(const TextureImage& image, const TlutImage* tlut, bool wantDescriptor);
// Reads ZK2_DEBUG_TEX again at the next key (tests that change the environment).
void reread_texture_debug_environment();

// On a hit the entry becomes the most recently used.
TextureHandle find_cached_texture(const TextureKey& key);
// Caches the texture unless it has no GPU bytes or exceeds the budget; evicts from the least
// recently used end down to the budget.
void cache_texture(const TextureKey& key, TextureHandle texture);
void set_texture_cache_budget(uint64_t bytes);
inline constexpr uint64_t kDefaultTextureCacheBudget = 134'217'728;
// Empties the caches and restores the budget.
void reset_texture_cache();

uint64_t tlut_bytes(uint32_t entries);
// The GPU bytes of the texture's chain; 0 for an empty reference.
uint64_t texture_gpu_bytes(const TextureHandle& texture);

// What the frame statistics receive from the content cache.
struct TextureCacheStats {
  uint64_t bytesHashed = 0;
  uint32_t hits = 0;
  uint32_t evictions = 0;
  uint64_t cachedBytes = 0;
  uint32_t cachedEntries = 0;
};
TextureCacheStats& texture_cache_stats();
// Entries of the index-range cache (emptied before an insertion that finds 16,384).
size_t index_range_entries();
inline constexpr size_t kIndexRangeCacheLimit = 16'384;

// XXH3-128 of the bytes, on the widest vector unit the processor has.
Hash128 content_hash(const void* data, size_t length);

}  // namespace ruvive::gfx
