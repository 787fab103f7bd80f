#include "gfx/staging.hpp"

#define XXH_DISPATCH_DISABLE_REPLACE  // both forms are called by name
#include <xxh_x86dispatch.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "gfx/frame_buffer_sizes.hpp"
#include "log.hpp"

namespace ruvive::gfx {

namespace {
constexpr LogModule kLog{"ruvive::gfx"};
// Process-wide: the buffer-full warning is logged once per run (any recording thread).
std::atomic<bool> g_full_warned{false};

uint64_t align_up(uint64_t value, uint64_t alignment) {
  return alignment > 1 ? (value + alignment - 1) / alignment * alignment : value;
}

// The spill path: position at least the window's capacity; the window counts as full from then on.
uint64_t spill_allocate(const StagingSpace& space, uint64_t position, uint64_t n, uint64_t reserve, uint8_t** out) {
  ByteBuffer& window = *space.window;
  std::vector<uint8_t>& spill = *space.spill;
  const uint64_t capacity = window.capacity();
  position = std::max(position, capacity);
  if (position + n + reserve > space.spill_limit) {
    if (!g_full_warned.exchange(true)) {
      kLog.warn("frame {} buffer full at {} bytes: dropping a {}-byte push (warned once)", staging_kind_name(space.kind),
                position, n);
    }
    *out = nullptr;
    return kStagingFailed;
  }
  if (space.grow != nullptr) space.grow(space.kind, position + n + reserve);
  if (spill.capacity() == 0) {
    spill.reserve(space.spill_limit - capacity);
    kLog.info("frame {} data outgrew its {} MiB staging buffer: spilling into a transient buffer (up to {} MiB)",
              staging_kind_name(space.kind), capacity >> 20, space.spill_limit >> 20);
  }
  if (window.size() < capacity) window.append_uninitialized(capacity - window.size());
  spill.resize(position - capacity + n);
  *out = spill.data() + (position - capacity);
  return make_range(space.region_base + position, n);
}
}  // namespace

uint64_t staging_used(const StagingSpace& space) { return space.window->size() + space.spill->size(); }

uint64_t stage_allocate(const StagingSpace& space, uint64_t n, uint64_t alignment, uint64_t reserve, uint8_t** out) {
  ByteBuffer& window = *space.window;
  const uint64_t position = align_up(staging_used(space), alignment);
  if (space.spill->empty() && position + n <= window.capacity() && position + n + reserve <= space.spill_limit) {
    if (space.grow != nullptr) space.grow(space.kind, position + n + reserve);
    if (position > window.size()) window.append_uninitialized(position - window.size());
    *out = window.append_uninitialized(n);
    return make_range(space.region_base + position, n);
  }
  return spill_allocate(space, position, n, reserve, out);
}

uint64_t stage_bytes(const StagingSpace& space, const void* source, uint64_t n, uint64_t alignment, uint64_t reserve) {
  ByteBuffer& window = *space.window;
  const uint64_t used = window.size();
  const uint64_t capacity = window.capacity();
  if (alignment <= 1 && reserve == 0 && space.spill->empty() && used < capacity && used + n > capacity &&
      used + n <= space.spill_limit) {
    // Split: the window is filled to its end and the rest starts the spill, one contiguous range.
    const uint64_t first = capacity - used;
    uint8_t* tail = nullptr;
    const uint64_t rest = spill_allocate(space, capacity, n - first, 0, &tail);
    if (rest == kStagingFailed) return kStagingFailed;
    // spill_allocate marked the window full; its last `first` bytes are this push's start.
    std::memcpy(window.data() + used, source, first);
    std::memcpy(tail, static_cast<const uint8_t*>(source) + first, n - first);
    return make_range(space.region_base + used, n);
  }
  uint8_t* destination = nullptr;
  const uint64_t range = stage_allocate(space, n, alignment, reserve, &destination);
  if (range != kStagingFailed && n > 0) std::memcpy(destination, source, n);
  return range;
}

void stage_trim(const StagingSpace& space, uint64_t& range, uint64_t new_size) {
  ByteBuffer& window = *space.window;
  std::vector<uint8_t>& spill = *space.spill;
  const uint64_t end = range_offset(range) - space.region_base + new_size;
  const uint64_t capacity = window.capacity();
  if (end > capacity && !spill.empty()) {
    spill.resize(end - capacity);
  } else if (end < window.size()) {
    // A window never grows here; shrinking it is rebuilding it over the same memory.
    uint8_t* data = window.data();
    window.make_window(data, capacity);
    window.append_uninitialized(end);
  }
  range = make_range(range_offset(range), new_size);
}

// The dispatching form runs the long loop in the widest vectors the processor has (same value).
uint64_t hash_bytes(const void* data, size_t length) {
  return length > 240 ? XXH3_64bits_dispatch(data, length) : XXH3_64bits(data, length);
}

namespace {
// Where the bytes of a range staged earlier in the frame lie now, or null when they are gone.
const uint8_t* staged_bytes(const StagingSpace& space, uint64_t range, uint64_t n) {
  const uint64_t at = range_offset(range) - space.region_base;
  const ByteBuffer& window = *space.window;
  const std::vector<uint8_t>& spill = *space.spill;
  if (at + n <= window.size()) return window.data() + at;
  if (at >= window.capacity() && at - window.capacity() + n <= spill.size()) return spill.data() + (at - window.capacity());
  return nullptr;
}

// memcmp, with the first eight bytes compared in line: most blocks that differ do so there.
bool same_bytes(const uint8_t* a, const uint8_t* b, uint64_t n) {
  if (n >= 8) {
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return false;
  }
  return std::memcmp(a, b, n) == 0;
}
}  // namespace

void UniformDedup::remember(uint64_t range) {
  recent_[recent_next_] = range;
  recent_next_ = (recent_next_ + 1) % kRecent;
}

uint64_t UniformDedup::push(const StagingSpace& space, const void* source, uint64_t n, uint64_t alignment) {
  for (const uint64_t range : recent_) {
    if (range == 0 || range_size(range) != n) continue;
    const uint8_t* staged = staged_bytes(space, range, n);
    if (staged != nullptr && same_bytes(staged, static_cast<const uint8_t*>(source), n)) return range;
  }
  uint64_t hash = hash_bytes(source, n);
  hash += hash == 0;
  if (slots_.empty()) slots_.resize(64);
  const size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  while (slots_[i].hash != 0 && slots_[i].hash != hash) i = (i + 1) & mask;
  Slot& slot = slots_[i];
  if (slot.hash == hash && range_size(slot.range) == n) {
    const uint8_t* staged = staged_bytes(space, slot.range, n);
    if (staged != nullptr && std::memcmp(staged, source, n) == 0) {
      remember(slot.range);
      return slot.range;
    }
  }
  const uint64_t range = stage_bytes(space, source, n, alignment, kUniformReserve);
  if (range == kStagingFailed) return range;
  remember(range);
  if (slot.hash == 0) ++used_;
  slot = {hash, range};
  if (used_ * 2 > slots_.size()) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    const size_t grown_mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.hash == 0) continue;
      size_t j = s.hash & grown_mask;
      while (slots_[j].hash != 0) j = (j + 1) & grown_mask;
      slots_[j] = s;
    }
  }
  return range;
}

void UniformDedup::clear() {
  std::fill(std::begin(recent_), std::end(recent_), uint64_t{0});
  recent_next_ = 0;
  // A frame's worth of slots is kept (a few thousand draws); only a map grown past that is freed.
  if (slots_.size() <= kKeptSlots) {
    if (used_ != 0) std::fill(slots_.begin(), slots_.end(), Slot{});
  } else {
    slots_ = {};
  }
  used_ = 0;
}

size_t UniformDedup::entries() const { return used_; }

std::vector<uint8_t> resident_upload_bytes(const void* data, uint64_t length) {
  std::vector<uint8_t> bytes((length + 3) & ~uint64_t{3}, 0);
  if (length > 0) std::memcpy(bytes.data(), data, length);
  return bytes;
}

void copy_texture_rows(uint8_t* destination, const uint8_t* rows, uint32_t row_bytes, uint32_t row_count) {
  const uint32_t pitch = texture_row_pitch(row_bytes);
  for (uint32_t r = 0; r < row_count; ++r) {
    std::memcpy(destination + uint64_t{r} * pitch, rows + uint64_t{r} * row_bytes, row_bytes);
  }
}

}  // namespace ruvive::gfx
