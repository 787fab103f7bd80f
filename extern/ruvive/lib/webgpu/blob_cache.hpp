// The WebGPU implementation's blob cache: "dawn_cache.db" in the cache folder holds its compiled
// shaders and pipelines, zstd-compressed and checksummed, each entry marked with the launch that
// last used it. Entries no start-up build used are pruned once those builds are done; with lazy
// pipelines a worker trims entries unused for five launches while the file is above 256 MiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace ruvive::webgpu {

// Values above this size are neither stored nor handed back.
inline constexpr uint64_t kBlobValueLimit = 64ull * 1024 * 1024;

// The stored value's size, or 0 for a miss or any failure; the value is copied only into a buffer
// of exactly that size.
size_t blob_cache_load(const void* key, size_t key_size, void* value, size_t capacity);
void blob_cache_store(const void* key, size_t key_size, const void* value, size_t size);
// Deletes every entry this run has not used; once per run, after the start-up builds.
void prune_unused_blob_entries();
void shutdown_blob_cache();

std::optional<int64_t> blob_cache_query_int(const std::string& sql);
std::optional<uint64_t> blob_cache_bytes_in_use();
void prune_aged_blob_entries();
// Counters for tests and the benchmark: loads that found a value, stores that were written.
struct BlobCacheCounters {
  uint64_t hits = 0;
  uint64_t misses = 0;
  uint64_t stores = 0;
};
BlobCacheCounters blob_cache_counters();
// Closes and forgets the disabled state (tests and tools).
void reset_blob_cache_for_testing();

}  // namespace ruvive::webgpu
