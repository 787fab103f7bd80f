#pragma once
// A card save file of the game (the console's GCI form): a 64-byte directory entry, a header block
// and two save copies, each with a copy CRC and a generation word before its save data. Reading,
// judging and picking the copy that counts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace save_transfer {

constexpr size_t kDirEntrySize = 64;
constexpr size_t kCardBlockSize = 0x2000;
constexpr size_t kMinCardSaveFileSize = kDirEntrySize + 3 * kCardBlockSize;  // 24,640
constexpr size_t kSaveDataSize = 8184;
constexpr size_t kSaveDataOffsetInCopy = 8;
constexpr size_t kSlotSize = 2616;
constexpr size_t kFirstSlotOffset = 335;
constexpr size_t kSystemBlockOffset = 15;
constexpr size_t kSystemBlockSize = 192;
constexpr size_t kMinSaveDataSize = kFirstSlotOffset + kSlotSize;  // 2,951
constexpr size_t kMaxSaveFileSize = 0x1000000;

struct SlotSummary {
  bool present = false;
  uint32_t world_id = 0;
  double play_time = 0;
  float energy = 0;
  uint32_t energy_tanks = 0;
  uint32_t save_time = 0;
  uint32_t item_percentage = 0;
  float scan_percentage = 0;
  bool hard_mode = false;
};

struct SaveCopyCheck {
  bool crc_matched = false;
  bool crc_little_endian = false;
  bool save_data_parsed = false;
  uint32_t generation = 0;
  uint32_t header_slot = 0;
  uint32_t newest_save_time = 0;
  std::array<SlotSummary, 3> slots{};
  std::string error;

  bool Good() const { return crc_matched && save_data_parsed; }
};

struct CardSaveInfo {
  std::string path;
  std::string game_code;
  std::string maker_code;
  int32_t copy_count = 2;
  uint32_t winning_copy = 0;
  uint32_t generation = 0;
  uint32_t header_slot = 0;
  uint32_t newest_save_time = 0;
  std::array<SlotSummary, 3> slots{};
  std::string summary;
};

inline uint32_t LoadBe32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
// Stores a word big-endian, or little-endian when asked.
inline void StoreWord32(uint8_t* p, uint32_t v, bool little = false) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (little ? 8 * i : 24 - 8 * i));
}

// Reads a whole file of at most 16 MiB.
bool ReadSaveFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

// Reads and judges a card save file; on false `error` holds one message starting with the path.
bool ValidateCardSaveFile(const std::string& path, CardSaveInfo& info, std::string& error);
// The same judgement over bytes already read; `path` only names the file in messages.
bool ValidateCardSaveBytes(const std::string& path, const uint8_t* bytes, size_t size, CardSaveInfo& info,
                           std::string& error);

// Checks one copy's save data and fills the header slot, slot summaries and newest save time.
// `scans` is the release's scan count (it sizes the player state the summaries read).
void ParseSaveData(const uint8_t* data, size_t length, uint32_t scans, SaveCopyCheck& check);

// The copy CRC: the CRC-32 register started at all ones over the bytes, not complemented.
uint32_t CopyCrc(const uint8_t* bytes, size_t size);

// Judges save copy `index` (0 or 1) of a file whose shape has been checked.
SaveCopyCheck JudgeSaveCopy(const uint8_t* file, size_t size, int index, uint32_t scans);
// Size of one copy of a card save file of `size` bytes.
inline size_t CopySize(size_t size) { return (size - kDirEntrySize - kCardBlockSize) / 2; }
inline size_t CopyOffset(size_t size, int index) {
  return kDirEntrySize + kCardBlockSize + size_t(index) * CopySize(size);
}

// The one rule for the copy that counts: with both good, copy 2 only when its newest save time is
// strictly greater; with one good, that one; -1 when none is good.
int PickWinningCopy(const SaveCopyCheck& copy1, const SaveCopyCheck& copy2);

}  // namespace save_transfer
