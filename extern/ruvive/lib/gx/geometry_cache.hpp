// The geometry cache: the converted vertices of whole display lists kept in the geometry cache
// buffer, so that a list drawn frame after frame is converted and uploaded once and afterwards
// costs an index push and a draw. Anything the cache cannot take runs the list in place, with the
// same picture. Works only while vertices are de-indexed. Runs on the FIFO processor thread.
#pragma once

#include <cstdint>
#include <vector>

#include "gx/reader.hpp"

namespace ruvive::gx {

struct GeometryEntryKey {
  uint32_t key = 0;
  uint64_t address = 0;
  uint64_t layoutHash = 0;
  bool operator==(const GeometryEntryKey&) const = default;
  template <typename H>
  friend H AbslHashValue(H h, const GeometryEntryKey& k) {
    return H::combine(std::move(h), k.key, k.address, k.layoutHash);
  }
};

struct CachedSurface {
  uint32_t offset = 0;
  uint32_t size = 0;
  uint32_t stride = 0;
  uint32_t vertexCount = 0;
  std::vector<uint32_t> indices;  // rebased to the buffer: each + offset / stride
};

struct GeometryCacheStats {
  uint64_t entries = 0;
  uint64_t bytesInUse = 0;
  uint64_t capacity = 0;
};

// Counters for the frame statistics; the in-place ones only while frame statistics are on.
struct GeometryCacheCounters {
  uint64_t inPlaceCalls = 0, inPlaceBytes = 0, inPlaceVertexBytes = 0, inPlaceIndexBytes = 0;
  uint64_t inPlaceVertices = 0;
  uint64_t hits = 0, misses = 0, entries = 0, bytesInUse = 0;
};

// The cached call after its subcommand: reads the key, the list address and its size.
void run_cached_display_list(Reader& reader);
void run_cached_display_list(uint32_t key, uint64_t address, uint32_t size);
void forget_cached_geometry(uint32_t key);
const CachedSurface* find_cached_surface(const GeometryEntryKey& key);
const CachedSurface* insert_cached_surface(const GeometryEntryKey& key, uint32_t stride, const uint8_t* vertices,
                                           uint32_t size, const std::vector<uint32_t>& indices);
void reset_geometry_cache(uint64_t capacity);
GeometryCacheStats geometry_cache_stats();
// The counters since start, left as they are (tests, the benchmark).
GeometryCacheCounters geometry_cache_counters();
// The frame statistics' reader: the in-place, hit and miss counts since the last call (then
// cleared); entries and bytes in use as they stand.
GeometryCacheCounters take_geometry_cache_frame_stats();
void draw_cached_surface(uint32_t format, const CachedSurface& surface);
void run_display_list_in_place(uint64_t address, uint32_t size);

// The free blocks in offset order (for tests).
std::vector<std::pair<uint32_t, uint32_t>> geometry_cache_free_list();
// Tests: the buffer size the cache sees in place of the geometry cache buffer's (~0: the buffer's).
void set_geometry_cache_size_for_testing(uint64_t size);

}  // namespace ruvive::gx
