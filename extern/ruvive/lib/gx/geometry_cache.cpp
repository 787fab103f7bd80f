#include "gx/geometry_cache.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <absl/container/flat_hash_map.h>

#include "gfx/byte_buffer.hpp"
#include "gfx/frame_buffer_sizes.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/geometry_cache.hpp"
#include "gfx/staging.hpp"
#include "gx/command_processor.hpp"
#include "gx/draw_diagnostics.hpp"
#include "gx/draw_recording.hpp"
#include "gx/draw_submission.hpp"
#include "gx/gx_pipeline.hpp"
#include "gx/gx_types.hpp"
#include "gx/native_layout.hpp"
#include "gx/processor_state.hpp"
#include "gx/vertex_conversion.hpp"
#include "log.hpp"

namespace ruvive::gx {

namespace {

constexpr LogModule kFifoLog{"ruvive::gx::fifo"};
constexpr uint64_t kNoTestSize = ~uint64_t{0};

struct Cache {
  absl::flat_hash_map<GeometryEntryKey, CachedSurface> surfaces;
  uint64_t capacity = 0;
  uint64_t bytesInUse = 0;
  std::vector<std::pair<uint32_t, uint32_t>> free;  // (offset, size) by offset, none touching
  bool warnedFull = false;
};

Cache g_cache;
gfx::ByteBuffer g_vertexScratch;
std::vector<uint32_t> g_indexScratch;
std::atomic<uint64_t> g_testSize{kNoTestSize};

std::atomic<uint64_t> g_inPlaceCalls{0}, g_inPlaceBytes{0}, g_inPlaceVertexBytes{0}, g_inPlaceIndexBytes{0},
    g_inPlaceVertices{0}, g_hits{0}, g_misses{0}, g_entries{0}, g_bytesInUse{0};

ProcessorState& S() { return g_processorState; }

uint64_t published_size() {
  const uint64_t test = g_testSize.load(std::memory_order_relaxed);
  return test != kNoTestSize ? test : gfx::geometry_cache::size();
}

void refresh_counters() {
  g_entries.store(g_cache.surfaces.size(), std::memory_order_relaxed);
  g_bytesInUse.store(g_cache.bytesInUse, std::memory_order_relaxed);
}

void synchronise_capacity() {
  const uint64_t size = published_size();
  if (size != g_cache.capacity) reset_geometry_cache(size);
}

void release_range(uint32_t offset, uint32_t size) {
  auto& free = g_cache.free;
  auto it = std::lower_bound(free.begin(), free.end(), std::make_pair(offset, uint32_t{0}));
  it = free.insert(it, {offset, size});
  const auto next = it + 1;
  if (next != free.end() && uint64_t{it->first} + it->second == next->first) {
    it->second += next->second;
    free.erase(next);
  }
  if (it != free.begin()) {
    const auto previous = it - 1;
    if (uint64_t{previous->first} + previous->second == it->first) {
      previous->second += it->second;
      free.erase(it);
    }
  }
}

void release_surface(const CachedSurface& surface) {
  release_range(surface.offset, surface.size);
  g_cache.bytesInUse -= surface.size;
}

// First fit with stride-aligned starts; false when no block holds the bytes.
bool allocate(uint32_t bytes, uint32_t stride, uint32_t& start) {
  auto& free = g_cache.free;
  for (size_t i = 0; i < free.size(); ++i) {
    const uint64_t o = free[i].first, s = free[i].second;
    const uint64_t aligned = (o + stride - 1) / stride * stride;
    if (o + s < aligned + bytes) continue;
    start = uint32_t(aligned);
    const uint64_t after = o + s - aligned - bytes;
    std::vector<std::pair<uint32_t, uint32_t>> parts;
    if (aligned > o) parts.emplace_back(uint32_t(o), uint32_t(aligned - o));
    if (after != 0) parts.emplace_back(uint32_t(aligned + bytes), uint32_t(after));
    free.erase(free.begin() + ptrdiff_t(i));
    free.insert(free.begin() + ptrdiff_t(i), parts.begin(), parts.end());
    return true;
  }
  return false;
}

void append_surface_indices(uint8_t primitive, uint32_t t, uint32_t n) {
  auto& out = g_indexScratch;
  switch (primitive) {
    case GX_QUADS:
      for (uint32_t q = 0; q + 4 <= n; q += 4) {
        out.insert(out.end(), {t + q, t + q + 1, t + q + 2, t + q + 2, t + q + 3, t + q});
      }
      break;
    case GX_TRIANGLES:
      for (uint32_t k = 0; k + 3 <= n; k += 3) out.insert(out.end(), {t + k, t + k + 1, t + k + 2});
      break;
    case GX_TRIANGLESTRIP:
      for (uint32_t i = 2; i < n; ++i) {
        if (i % 2 == 0) {
          out.insert(out.end(), {t + i - 2, t + i - 1, t + i});
        } else {
          out.insert(out.end(), {t + i - 1, t + i - 2, t + i});
        }
      }
      break;
    case GX_TRIANGLEFAN:
      for (uint32_t i = 2; i < n; ++i) out.insert(out.end(), {t, t + i - 1, t + i});
      break;
    default: break;
  }
}

// Converts the whole list into the scratch buffers; false when the list does not fit the rules.
bool build_surface(const uint8_t* list, uint32_t size, uint32_t format) {
  const VertexConversionPlan& plan = g_conversionPlan;
  g_vertexScratch.reset();
  g_indexScratch.clear();
  uint32_t p = 0, t = 0;
  while (p < size) {
    const uint8_t b = list[p];
    if (b == 0) {
      ++p;
      continue;
    }
    if ((b & 0x80) == 0 || (b & 7) != format || size - p < 3) return false;
    const uint8_t primitive = b & 0xF8;
    if (primitive != GX_QUADS && primitive != GX_TRIANGLES && primitive != GX_TRIANGLESTRIP &&
        primitive != GX_TRIANGLEFAN) {
      return false;
    }
    const uint32_t n = uint32_t(list[p + 1]) << 8 | list[p + 2];
    const uint64_t bytes = uint64_t(n) * plan.sourceSize;
    if (size - p - 3 < bytes) return false;
    const uint8_t* vertices = list + p + 3;
    if (n > 0) {
      if (check_vertex_arrays(vertices, format, primitive, n, plan.sourceSize)) return false;
      convert_vertices(plan, vertices, n, g_vertexScratch.append_uninitialized(uint64_t(n) * plan.outputStride));
      append_surface_indices(primitive, t, n);
      t += n;
    }
    p += 3 + uint32_t(bytes);
  }
  return t != 0 && !g_indexScratch.empty();
}

// Whether the frame's vertex staging takes the surface now, a quarter of it kept for the frame's
// ordinary draws.
bool staging_takes(uint64_t bytes) {
  const uint64_t capacity = gfx::staging_capacity(0);
  const uint64_t used = (gfx::staging_in_use(0) + 3) & ~uint64_t{3};
  return used + bytes + capacity / 4 <= capacity;
}

// The last recorded draw, when this surface may be appended to it.
GxDrawRecord* joinable_cached_draw(uint32_t format, const CachedSurface& surface, bool& changed, bool& none) {
  const ProcessorState& s = S();
  const DrawState& d = g_drawState;
  changed = int32_t(format) != d.preparedFormat || d.lastKind != 0;
  none = true;
  if ((s.dirty & ~DirtyStorage) != 0 || changed) return nullptr;
  auto* last = reinterpret_cast<GxDrawRecord*>(gfx::last_gx_draw());
  if (last == nullptr) return nullptr;
  none = false;
  const gfx::ByteBuffer* indices = gfx::current_index_window();
  if (last->dstAlpha != s.dstAlpha || last->geometryCache == 0 || last->instanceCount != 1 || indices == nullptr) {
    return nullptr;
  }
  uint32_t pnmtx;
  std::memcpy(&pnmtx, last->immediate + 4, 4);
  if (pnmtx != s.currentMatrix) return nullptr;
  const gfx::FrameBufferSizes& sizes = *gfx::frame_buffer_sizes();
  if (sizes.residentVertices != 0 || sizes.residentIndices != 0) return nullptr;
  if (uint64_t{last->indexOffset} + last->indexLength != gfx::staging_end(2)) return nullptr;
  const uint64_t bytes = uint64_t(surface.indices.size()) * 4;
  if (!gfx::staging_fits(2, bytes)) return nullptr;
  return last;
}

}  // namespace

void reset_geometry_cache(uint64_t capacity) {
  g_cache.surfaces.clear();
  g_cache.free.clear();
  g_cache.capacity = capacity;
  g_cache.bytesInUse = 0;
  if (capacity > 0) g_cache.free.emplace_back(0, uint32_t(std::min<uint64_t>(capacity, 0xFFFFFFFFu)));
  refresh_counters();
}

const CachedSurface* find_cached_surface(const GeometryEntryKey& key) {
  synchronise_capacity();
  const auto it = g_cache.surfaces.find(key);
  return it == g_cache.surfaces.end() ? nullptr : &it->second;
}

const CachedSurface* insert_cached_surface(const GeometryEntryKey& key, uint32_t stride, const uint8_t* vertices,
                                           uint32_t size, const std::vector<uint32_t>& indices) {
  synchronise_capacity();
  if (size % 4 != 0 || size == 0 || stride == 0 || g_cache.capacity == 0 || indices.empty()) return nullptr;
  if (const auto it = g_cache.surfaces.find(key); it != g_cache.surfaces.end()) {
    release_surface(it->second);
    g_cache.surfaces.erase(it);
  }
  uint32_t start = 0;
  if (!allocate(size, stride, start)) {
    if (!g_cache.warnedFull) {
      g_cache.warnedFull = true;
      kFifoLog.warn("Geometry cache full ({} MiB): the surfaces beyond it draw the plain way",
                    g_cache.capacity >> 20);
    }
    refresh_counters();
    return nullptr;
  }
  CachedSurface surface;
  surface.offset = start;
  surface.size = size;
  surface.stride = stride;
  surface.vertexCount = size / stride;
  surface.indices.resize(indices.size());
  const uint32_t base = start / stride;
  for (size_t i = 0; i < indices.size(); ++i) surface.indices[i] = indices[i] + base;
  gfx::queue_geometry_upload(start, vertices, size);
  g_cache.bytesInUse += size;
  CachedSurface& stored = g_cache.surfaces[key] = std::move(surface);
  refresh_counters();
  return &stored;
}

void forget_cached_geometry(uint32_t key) {
  for (auto it = g_cache.surfaces.begin(); it != g_cache.surfaces.end();) {
    if (it->first.key == key) {
      release_surface(it->second);
      g_cache.surfaces.erase(it++);
    } else {
      ++it;
    }
  }
  refresh_counters();
}

GeometryCacheStats geometry_cache_stats() {
  return {g_cache.surfaces.size(), g_cache.bytesInUse, g_cache.capacity};
}

GeometryCacheCounters geometry_cache_counters() {
  GeometryCacheCounters c;
  c.inPlaceCalls = g_inPlaceCalls.load();
  c.inPlaceBytes = g_inPlaceBytes.load();
  c.inPlaceVertexBytes = g_inPlaceVertexBytes.load();
  c.inPlaceIndexBytes = g_inPlaceIndexBytes.load();
  c.inPlaceVertices = g_inPlaceVertices.load();
  c.hits = g_hits.load();
  c.misses = g_misses.load();
  c.entries = g_entries.load();
  c.bytesInUse = g_bytesInUse.load();
  return c;
}

GeometryCacheCounters take_geometry_cache_frame_stats() {
  GeometryCacheCounters c;
  c.inPlaceCalls = g_inPlaceCalls.exchange(0);
  c.inPlaceBytes = g_inPlaceBytes.exchange(0);
  c.inPlaceVertexBytes = g_inPlaceVertexBytes.exchange(0);
  c.inPlaceIndexBytes = g_inPlaceIndexBytes.exchange(0);
  c.inPlaceVertices = g_inPlaceVertices.exchange(0);
  c.hits = g_hits.exchange(0);
  c.misses = g_misses.exchange(0);
  c.entries = g_entries.load();
  c.bytesInUse = g_bytesInUse.load();
  return c;
}

std::vector<std::pair<uint32_t, uint32_t>> geometry_cache_free_list() { return g_cache.free; }

void set_geometry_cache_size_for_testing(uint64_t size) { g_testSize.store(size, std::memory_order_relaxed); }

void run_display_list_in_place(uint64_t address, uint32_t size) {
  const auto* list = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address));
  if (!gfx::frame_stats_enabled()) {
    command_processor::process(list, size, StreamSource::DisplayList);
    return;
  }
  const bool staging = gfx::frame_recording_active();
  const uint64_t vertexBefore = staging ? gfx::staging_end(0) : 0;
  const uint64_t indexBefore = staging ? gfx::staging_end(2) : 0;
  const uint64_t submittedBefore = submitted_vertices();
  command_processor::process(list, size, StreamSource::DisplayList);
  g_inPlaceCalls.fetch_add(1, std::memory_order_relaxed);
  g_inPlaceBytes.fetch_add(size, std::memory_order_relaxed);
  if (staging && gfx::frame_recording_active()) {
    g_inPlaceVertexBytes.fetch_add(gfx::staging_end(0) - vertexBefore, std::memory_order_relaxed);
    g_inPlaceIndexBytes.fetch_add(gfx::staging_end(2) - indexBefore, std::memory_order_relaxed);
  }
  if (S().deindexVertices) {
    g_inPlaceVertices.fetch_add(submitted_vertices() - submittedBefore, std::memory_order_relaxed);
  }
}

void draw_cached_surface(uint32_t format, const CachedSurface& surface) {
  ProcessorState& s = S();
  DrawState& d = g_drawState;
  if (s.dirty != 0 || int32_t(format) != d.preparedFormat) refresh_pipeline_state(GX_TRIANGLES, format);
  const uint32_t bytes = uint32_t(surface.indices.size() * 4);
  const uint32_t count = uint32_t(surface.indices.size());
  bool changed = false, none = true;
  if (GxDrawRecord* last = joinable_cached_draw(format, surface, changed, none)) {
    const uint64_t range = gfx::push_indices(surface.indices.data(), bytes, 0);
    if (gfx::range_offset(range) != 0xFFFFFFFFu) {
      s.dirty &= uint8_t(~DirtyStorage);
      last->indexLength += gfx::range_size(range);
      last->indexCount += count;
      last->vertexCount += surface.vertexCount;
      gfx::count_merged_draw();
      if (gfx::frame_stats_enabled()) add_stat(g_drawFrameCounters.mergedDraws, 1);
      return;
    }
  }
  count_join_failure(changed, none);
  const uint64_t index_range = gfx::push_indices(surface.indices.data(), bytes, 4);
  if (gfx::range_offset(index_range) == 0xFFFFFFFFu) {
    note_staging_full();
    return;
  }
  record_draw(GX_TRIANGLES, format, surface.vertexCount, gfx::make_range(0, surface.size), index_range, count, 1);
}

void run_cached_display_list(Reader& reader) {
  const uint32_t key = reader.read_u32();
  const uint64_t address = reader.read_u64();
  const uint32_t size = reader.read_u32();
  run_cached_display_list(key, address, size);
}

void run_cached_display_list(uint32_t key, uint64_t address, uint32_t size) {
  if (size == 0 || address == 0) return;
  ProcessorState& s = S();
  const auto* list = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address));
  uint32_t first = 0;
  while (first < size && list[first] == 0) ++first;
  if (first == size || list[first] < 0x80 || !s.deindexVertices) {
    run_display_list_in_place(address, size);
    return;
  }
  const uint32_t format = list[first] & 7;
  build_conversion_plan(format);
  const VertexConversionPlan& plan = g_conversionPlan;
  if (!plan.active || gfx::current_index_window() == nullptr || !gfx::frame_recording_active()) {
    run_display_list_in_place(address, size);
    return;
  }
  // With native vertex input the surface may be kept in host order for a vertex buffer.
  uint64_t layout_hash = hash_conversion_plan(plan);
  const NativeLayout* native = nullptr;
  if (s.nativeVertices) {
    const NativeLayout& layout = native_layout_for(format);
    if (layout.valid && layout.stride == plan.outputStride) {
      native = &layout;
      layout_hash ^= layout.layoutHash;
    }
  }
  const GeometryEntryKey entry{key, address, layout_hash};
  const CachedSurface* surface = find_cached_surface(entry);
  if (surface != nullptr) {
    g_hits.fetch_add(1, std::memory_order_relaxed);
  } else {
    if (!build_surface(list, size, format)) {
      run_display_list_in_place(address, size);
      return;
    }
    const uint64_t bytes = g_vertexScratch.size();
    if (!staging_takes(bytes)) {
      note_surface_left(bytes);
      run_display_list_in_place(address, size);
      return;
    }
    if (native != nullptr && !swap_surface_to_host_order(native->config, g_vertexScratch.data(), bytes)) {
      run_display_list_in_place(address, size);
      return;
    }
    surface = insert_cached_surface(entry, plan.outputStride, g_vertexScratch.data(), uint32_t(bytes), g_indexScratch);
    if (surface == nullptr) {
      run_display_list_in_place(address, size);
      return;
    }
    g_misses.fetch_add(1, std::memory_order_relaxed);
  }
  const uint8_t native_draw = native != nullptr ? 1 : 0;
  if (s.nativeDraw != native_draw) {
    s.nativeDraw = native_draw;
    s.dirty |= DirtyPipeline;
  }
  draw_cached_surface(format, *surface);
}

}  // namespace ruvive::gx
