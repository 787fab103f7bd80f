// Frame staging: the pushes that copy a frame's vertices, indices, uniforms and storage data into
// its mapped staging windows (spilling into host memory past a window's end), the per-frame
// uniform de-duplication, and the resident-buffer and texture-row uploads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gfx/byte_buffer.hpp"

namespace ruvive::gfx {

// A staging range: byte offset in the low 32 bits, byte size in the high 32. A failed push gives
// kStagingFailed (offset 0xFFFFFFFF, size 0).
inline constexpr uint64_t kStagingFailed = 0xFFFFFFFFu;
constexpr uint32_t range_offset(uint64_t range) { return static_cast<uint32_t>(range); }
constexpr uint32_t range_size(uint64_t range) { return static_cast<uint32_t>(range >> 32); }
constexpr uint64_t make_range(uint64_t offset, uint64_t size) { return size << 32 | (offset & 0xFFFFFFFFu); }

// Reserve kept free behind every uniform push (the zeroed tail the frame's end stages).
inline constexpr uint64_t kUniformReserve = 16384;
inline constexpr uint64_t kMappedUniformBytes = 8192;

// One staging kind of the frame being recorded: its window onto the mapped staging buffer, the
// host spill that takes what no longer fits (its size is its used length), the largest byte
// space the kind may use in one frame, and where the kind's frame region starts in its device
// buffer.
struct StagingSpace {
  ByteBuffer* window = nullptr;
  std::vector<uint8_t>* spill = nullptr;
  uint64_t spill_limit = 0;
  uint64_t region_base = 0;
  uint32_t kind = 0;  // a StagingKind, for messages and device growth
  // Called before a push needs `needed` bytes of the kind's frame region (null: nothing grows).
  void (*grow)(uint32_t kind, uint64_t needed) = nullptr;
};

// Used bytes of the kind's byte space: window plus spill.
uint64_t staging_used(const StagingSpace& space);
// Reserves n bytes at alignment `alignment` (0 or 1: none) with `reserve` bytes kept free behind
// them; returns the range and, through `out`, where to write (null on failure).
uint64_t stage_allocate(const StagingSpace& space, uint64_t n, uint64_t alignment, uint64_t reserve, uint8_t** out);
// Copies n bytes in; an unaligned push without reserve that runs past the window's end is split
// between the window and the start of the spill so the range stays contiguous.
uint64_t stage_bytes(const StagingSpace& space, const void* source, uint64_t n, uint64_t alignment, uint64_t reserve);
// Gives back the unfilled tail of the latest reservation: the fill level becomes the range's
// offset + new_size, the range's size new_size.
void stage_trim(const StagingSpace& space, uint64_t& range, uint64_t new_size);

// The per-frame uniform de-duplication: a hash of the bytes to the range they were last staged at.
class UniformDedup {
 public:
  // The stored range when the same bytes are still staged there; otherwise stages them and
  // remembers where (a failed push is returned and not remembered).
  uint64_t push(const StagingSpace& space, const void* source, uint64_t n, uint64_t alignment);
  // Empties the map, keeping its storage while it is small.
  void clear();
  size_t entries() const;

 private:
  struct Slot {
    uint64_t hash = 0;
    uint64_t range = 0;
  };
  std::vector<Slot> slots_;  // open addressing, a power of two in size; hash 0 marks a free slot
  size_t used_ = 0;
  // The last few ranges pushed or found: a repeat of a recent block is found by comparing its
  // bytes, without hashing them.
  static constexpr size_t kRecent = 4;
  static constexpr size_t kKeptSlots = 8192;
  uint64_t recent_[kRecent] = {};
  size_t recent_next_ = 0;
  void remember(uint64_t range);
};

// 64-bit hash of a byte run (the de-duplication key).
uint64_t hash_bytes(const void* data, size_t length);

// Bytes of a resident upload: the data followed by zeros up to a multiple of 4.
std::vector<uint8_t> resident_upload_bytes(const void* data, uint64_t length);
// Texture rows lie 256 bytes apart.
constexpr uint32_t texture_row_pitch(uint32_t row_bytes) { return (row_bytes + 255u) & ~255u; }
// Copies `row_count` rows of `row_bytes` to `destination`, `texture_row_pitch` apart.
void copy_texture_rows(uint8_t* destination, const uint8_t* rows, uint32_t row_bytes, uint32_t row_count);

}  // namespace ruvive::gfx
