// Range fog: the per-column fog-distance factor of the current render target, computed once per
// pixel column from the ten range-adjustment values, cached (the 32 most recent tables) and
// pushed into the frame's storage buffer; shaders read it at the table's base plus their column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ruvive::gx {

struct RangeFogKey {
  uint16_t k[10] = {};
  float columnOffset = 0;
  float columnScale = 1;
  uint32_t columnCount = 0;
};
bool operator==(const RangeFogKey& a, const RangeFogKey& b);

inline constexpr size_t kRangeFogCacheEntries = 32;

void range_fog_key(RangeFogKey& out);
// The cached array of a key, built on a miss (the oldest of 32 entries makes room).
const std::vector<float>& range_fog_table(const RangeFogKey& key);
void build_range_fog_table(std::vector<float>& out, const RangeFogKey& key);
// push_storage of the key's array (0 outside a frame, the failed marker when storage is full).
uint64_t push_range_fog_table(const RangeFogKey& key);

// The draw recorder's use: the storage range of the key's array, pushed once per frame and key.
// False (and the last-pushed record invalid) when the push failed.
bool range_fog_range(const RangeFogKey& key, uint64_t& range);
// Frame end: the last pushed array belongs to the finished frame.
void reset_range_fog_frame();
// For tests: the keys in the cache, oldest first, and how many tables were built.
std::vector<RangeFogKey> range_fog_cache_keys();
uint64_t range_fog_builds();
void clear_range_fog_cache();

}  // namespace ruvive::gx
