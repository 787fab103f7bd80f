#pragma once
// A whole save slot and its system block held as one record: read from a card slot or from the
// compilation's file data, changed in memory, written again as a card slot, a card system block or
// the compilation's file data.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/save_transfer/release_layouts.hpp"

namespace save_transfer {

constexpr size_t kCompilationFileSize = 4000;
constexpr size_t kCompilationPartSize = 2000;
constexpr size_t kCompilationPartBits = kCompilationPartSize * 8;  // 16,000
constexpr size_t kCompilationLastHeaderBit = 15952;
constexpr uint32_t kCompilationRegionTag = 0xFE44ECC0;
constexpr uint32_t kCompilationPalRegionTag = 0xEE42FFAE;

// Every bit list holds one element per bit, or per 2-bit entry for scans and area bits.
struct PlayerStateRecord {
  std::vector<uint8_t> plst, prst, powr, scans, tail;  // 77, 186, 8, scan count (2-bit), 18
};

struct WorldStateRecord {
  uint32_t word0 = 0, word1 = 0;
  std::vector<uint8_t> relays, area_bits, doors, unmappable;
  uint8_t single_bit = 0;
  std::vector<std::vector<uint8_t>> layers;  // per area, one entry per layer; entry 0 unused
};

struct SlotRecord {
  const ReleaseLayout* layout = nullptr;
  uint32_t save_time = 0;
  uint8_t flag1 = 0, flag2 = 0, flag3 = 0;
  uint32_t current_world = 0;
  uint32_t word0 = 0, word1 = 0;
  std::array<PlayerStateRecord, 4> players;
  std::vector<std::pair<uint8_t, uint32_t>> hints;
  std::vector<uint8_t> prev;  // 180 bits
  uint32_t after_prev = 0;
  std::vector<uint8_t> extra;
  uint8_t system_value = 0;
  std::vector<uint8_t> system_flags;
  uint32_t system_tail = 0;
  size_t last_world_header_bit = 0;
  std::vector<WorldStateRecord> worlds;
};

// The system block: 1,536 bits from save-data byte 15.
bool ParseSystemBlock(const uint8_t* block, const ReleaseLayout& layout, SlotRecord& record, std::string& error);
// A card slot of `length` bytes (2,616 on a card).
bool ParseSlot(const uint8_t* slot, size_t length, const ReleaseLayout& layout, SlotRecord& record,
               std::string& error);
// The compilation's 4,000 bytes of file data, in the compilation's layout.
bool ParseCompilationFile(const uint8_t* file, size_t length, SlotRecord& record, std::string& error);

// The record as a 2,616-byte card slot.
bool WriteCardSlot(const SlotRecord& record, std::vector<uint8_t>& out, std::string& error);
// The record's system block into save-data bytes 15 to 206; never writes past them.
void WriteSystemBlock(const SlotRecord& record, uint8_t* destination);
// The record as the compilation's file data: part A and part B, 2,000 bytes each.
bool WriteCompilationFileData(const SlotRecord& record, uint32_t region_tag, uint8_t* part_a, uint8_t* part_b,
                              std::string& error);

}  // namespace save_transfer
