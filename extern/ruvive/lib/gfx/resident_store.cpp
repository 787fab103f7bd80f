#include "gfx/resident_store.hpp"

#include <algorithm>
#include <atomic>

#include <absl/container/flat_hash_map.h>

#include "gfx/frame_buffer_sizes.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/staging.hpp"
#include "log.hpp"

namespace ruvive::gfx {

namespace {

constexpr LogModule kResidentLog{"ruvive::gx::resident"};
constexpr uint32_t kVertices = 0, kIndices = 1, kArrays = 2;

uint64_t round256(uint64_t n) { return (n + 255) & ~uint64_t{255}; }

struct Store {
  bool ready = false;
  RangeAllocator allocators[3];
  absl::flat_hash_map<uint64_t, ResidentEntry> entries;
  bool enabled = false;
  bool warned = false;
};

Store& store() {
  static auto* s = new Store();
  return *s;
}
std::atomic<uint64_t> g_total{0};

void publish() {
  const Store& s = store();
  g_total.store(s.allocators[0].in_use() + s.allocators[1].in_use() + s.allocators[2].in_use(),
                std::memory_order_relaxed);
}

void make_ready() {
  Store& s = store();
  if (s.ready) return;
  s.ready = true;
  uint32_t capacity[3];
  for (uint32_t kind = 0; kind < 3; ++kind) {
    capacity[kind] = range_size(resident_range(kind));
    s.allocators[kind].initialize(range_offset(resident_range(kind)), capacity[kind]);
  }
  s.enabled = capacity[kVertices] > 0 || capacity[kArrays] > 0;
}

void warn_no_room(const char* kind, uint64_t bytes) {
  Store& s = store();
  if (!s.enabled || s.warned) return;
  s.warned = true;
  kResidentLog.warn(
      "No room left for a resident {} of {} bytes (vertices {}, indices {}, arrays {} in use); it is sent every frame "
      "instead",
      kind, bytes, s.allocators[kVertices].in_use(), s.allocators[kIndices].in_use(), s.allocators[kArrays].in_use());
}

}  // namespace

void RangeAllocator::initialize(uint32_t start, uint32_t capacity) {
  free_.clear();
  inUse_ = 0;
  const uint64_t begin = round256(start);
  const uint64_t end = uint64_t{start} + capacity;
  if (end > begin) free_.emplace_back(uint32_t(begin), uint32_t(end - begin));
}

bool RangeAllocator::allocate(uint32_t n, uint32_t& offset) {
  if (n == 0) return false;
  const uint64_t length = round256(n);
  for (size_t i = 0; i < free_.size(); ++i) {
    auto& [start, size] = free_[i];
    if (size < length) continue;
    offset = start;
    if (size == length) {
      free_.erase(free_.begin() + ptrdiff_t(i));
    } else {
      start += uint32_t(length);
      size -= uint32_t(length);
    }
    inUse_ += length;
    return true;
  }
  return false;
}

void RangeAllocator::free(uint32_t offset, uint32_t n) {
  if (n == 0) return;
  const uint64_t length = round256(n);
  inUse_ = inUse_ > length ? inUse_ - length : 0;
  auto it = std::lower_bound(free_.begin(), free_.end(), std::make_pair(offset, uint32_t{0}));
  it = free_.insert(it, {offset, uint32_t(length)});
  const auto next = it + 1;
  if (next != free_.end() && uint64_t{it->first} + it->second == next->first) {
    it->second += next->second;
    free_.erase(next);
  }
  if (it != free_.begin()) {
    const auto previous = it - 1;
    if (uint64_t{previous->first} + previous->second == it->first) {
      previous->second += it->second;
      free_.erase(it);
    }
  }
}

void retain_resident(uint64_t address, std::vector<uint8_t>* bytes, bool kit_recorded) {
  drop_resident(address);
  ResidentEntry& entry = store().entries[address];
  entry.bytes.reset(bytes);
  entry.kitRecorded = kit_recorded;
}

void drop_resident(uint64_t address) {
  Store& s = store();
  const auto it = s.entries.find(address);
  if (it == s.entries.end()) return;
  ResidentEntry& entry = it->second;
  if (entry.array.length != 0) s.allocators[kArrays].free(entry.array.offset, entry.array.length);
  release_display_list_ranges(entry);
  s.entries.erase(it);
  publish();
}

ResidentEntry* find_resident(uint64_t address) {
  Store& s = store();
  const auto it = s.entries.find(address);
  return it == s.entries.end() ? nullptr : &it->second;
}

bool make_array_resident(uint64_t address, uint32_t length, uint32_t& offset, uint32_t& out_length) {
  Store& s = store();
  if (s.entries.empty()) return false;
  ResidentEntry* entry = find_resident(address);
  if (entry == nullptr || entry->bytes == nullptr || entry->bytes->size() < length) return false;
  if (!entry->arrayAttempted) {
    entry->arrayAttempted = true;
    make_ready();
    const auto bytes = uint32_t(std::min<size_t>(entry->bytes->size(), 0xFFFFFFFFu));
    uint32_t at = 0;
    if (!s.allocators[kArrays].allocate(bytes, at)) {
      warn_no_room("vertex array", bytes);
      return false;
    }
    if (!queue_resident_upload(uint8_t(kArrays), at, entry->bytes->data(), bytes)) {
      s.allocators[kArrays].free(at, bytes);
      entry->arrayAttempted = false;
      return false;
    }
    entry->array = {at, bytes};
    publish();
  }
  if (entry->array.length == 0) return false;
  offset = entry->array.offset;
  out_length = length;
  return true;
}

bool make_display_list_resident(ResidentEntry& entry, std::span<const uint8_t> vertex_bytes,
                                std::span<const uint8_t> index_bytes) {
  Store& s = store();
  make_ready();
  const auto vertex_length = uint32_t(vertex_bytes.size());
  const auto index_length = uint32_t(index_bytes.size());
  uint32_t vertex_at = 0, index_at = 0;
  if (!s.allocators[kVertices].allocate(vertex_length, vertex_at)) {
    warn_no_room("display list", vertex_length);
    return false;
  }
  if (!s.allocators[kIndices].allocate(index_length, index_at)) {
    s.allocators[kVertices].free(vertex_at, vertex_length);
    warn_no_room("display list's indices", index_length);
    return false;
  }
  entry.vertices = {vertex_at, vertex_length};
  entry.indices = {index_at, index_length};
  if (queue_resident_upload(uint8_t(kVertices), vertex_at, vertex_bytes.data(), vertex_length) &&
      queue_resident_upload(uint8_t(kIndices), index_at, index_bytes.data(), index_length)) {
    publish();
    return true;
  }
  release_display_list_ranges(entry);
  return false;
}

void release_display_list_ranges(ResidentEntry& entry) {
  Store& s = store();
  if (entry.vertices.length != 0) s.allocators[kVertices].free(entry.vertices.offset, entry.vertices.length);
  if (entry.indices.length != 0) s.allocators[kIndices].free(entry.indices.offset, entry.indices.length);
  entry.vertices = {};
  entry.indices = {};
  entry.recordedDraws.clear();
  entry.displayListAttempted = false;
  publish();
}

uint64_t resident_bytes_in_use() { return g_total.load(std::memory_order_relaxed); }
size_t resident_entry_count() { return store().entries.size(); }

void reset_resident_store_for_testing() {
  Store& s = store();
  s.entries.clear();
  s.ready = false;
  s.warned = false;
  for (RangeAllocator& a : s.allocators) a = RangeAllocator{};
  publish();
}

const RangeAllocator& resident_allocator(uint32_t kind) { return store().allocators[kind < 3 ? kind : 0]; }

}  // namespace ruvive::gfx
