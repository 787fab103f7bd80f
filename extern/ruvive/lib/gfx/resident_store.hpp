// The resident store: copies of the vertex arrays and display lists the game retains by address,
// placed once in the resident parts of the shared vertex, index and storage buffers so that later
// frames draw from there instead of staging the same bytes again. Used only by the thread that
// interprets the GX command stream; the published byte total is read anywhere.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace ruvive::gfx {

// First-fit allocator over one resident region; lengths are rounded up to 256 bytes.
class RangeAllocator {
 public:
  void initialize(uint32_t start, uint32_t capacity);
  // False when no free range holds the rounded length (or n is 0).
  bool allocate(uint32_t n, uint32_t& offset);
  void free(uint32_t offset, uint32_t n);
  uint64_t in_use() const { return inUse_; }
  const std::vector<std::pair<uint32_t, uint32_t>>& free_ranges() const { return free_; }

 private:
  std::vector<std::pair<uint32_t, uint32_t>> free_;  // (offset, length) by offset, neighbours merged
  uint64_t inUse_ = 0;
};

// One batch of a resident display list: draws of one vertex format sharing 16-bit indices.
struct ResidentBatch {
  uint32_t format = 0;
  uint16_t vertexCount = 0;
  uint32_t vertexOffset = 0;
  uint32_t vertexBytes = 0;
  uint32_t indexOffset = 0;
  uint32_t indexCount = 0;
  uint32_t listOffset = 0;
  uint8_t contiguous = 0;
};

struct ResidentRange {
  uint32_t offset = 0;
  uint32_t length = 0;
};

struct ResidentEntry {
  std::unique_ptr<std::vector<uint8_t>> bytes;
  // The kit recorded the list itself (its streams are trusted as the kit's own).
  bool kitRecorded = false;
  bool arrayAttempted = false;
  ResidentRange array;
  // Display list: tried once; the vertex sizes of the eight formats when its draws were made (0:
  // format unused); the draws.
  bool displayListAttempted = false;
  uint32_t arrayIdentities[8] = {};
  std::vector<ResidentBatch> recordedDraws;
  ResidentRange vertices;
  ResidentRange indices;
};

void retain_resident(uint64_t address, std::vector<uint8_t>* bytes, bool kit_recorded = false);
void drop_resident(uint64_t address);
ResidentEntry* find_resident(uint64_t address);
bool make_array_resident(uint64_t address, uint32_t length, uint32_t& offset, uint32_t& out_length);
bool make_display_list_resident(ResidentEntry& entry, std::span<const uint8_t> vertex_bytes,
                                std::span<const uint8_t> index_bytes);
void release_display_list_ranges(ResidentEntry& entry);
uint64_t resident_bytes_in_use();
size_t resident_entry_count();

// Tests: forgets every entry and the allocators (they are initialised again at the next request)
// and the once-only warning.
void reset_resident_store_for_testing();
// Tests: the three allocators (vertices, indices, arrays).
const RangeAllocator& resident_allocator(uint32_t kind);

}  // namespace ruvive::gfx
