#include "platform/save_transfer/card_save_file.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/foundation/basics.hpp"
#include "engine/mainflow/save_slot_summary_interim.hpp"
#include "platform/save_transfer/release_layouts.hpp"

namespace save_transfer {
namespace {

bool StartsWithGmst(const uint8_t* slot) { return std::memcmp(slot, "GMST", 4) == 0; }

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool ReadSaveFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = "cannot open " + path;
    return false;
  }
  long size = -1;
  if (std::fseek(file.get(), 0, SEEK_END) == 0) size = std::ftell(file.get());
  if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) {
    error = "cannot read " + path;
    return false;
  }
  if (size_t(size) > kMaxSaveFileSize) {
    error = path + ": too large to be a save file";
    return false;
  }
  std::vector<uint8_t> data(static_cast<size_t>(size));
  if (!data.empty() && std::fread(data.data(), 1, data.size(), file.get()) != data.size()) {
    error = "cannot read " + path;
    return false;
  }
  bytes = std::move(data);
  return true;
}

uint32_t CopyCrc(const uint8_t* bytes, size_t size) { return Crc32Update(bytes, size, 0xFFFFFFFFu); }

void ParseSaveData(const uint8_t* data, size_t length, uint32_t scans, SaveCopyCheck& check) {
  if (length < kMinSaveDataSize) {
    check.error = "the save data is too short";
    return;
  }
  if (std::memcmp(data + 11, "SAVH", 4) != 0) {
    check.error = "the save data has no SAVH header";
    return;
  }
  check.header_slot = LoadBe32(data + 4);
  check.newest_save_time = 0;
  for (size_t k = 0; k < 3; ++k) {
    check.slots[k] = SlotSummary{};
    if (data[8 + k] == 0) continue;
    const size_t at = kFirstSlotOffset + kSlotSize * k;
    // A slot past the end of the data is not there; only the first is guaranteed by the length.
    if (length < at + kSlotSize) break;
    if (!StartsWithGmst(data + at)) {
      check.error = "a slot does not start with GMST";
      return;
    }
    const SaveSlotSummaryFields f = ReadSaveSlotSummary(data + at, kSlotSize, scans);
    check.slots[k] = SlotSummary{true,         f.world_id,        f.play_time,       f.energy, f.energy_tanks,
                                 f.save_time,  f.item_percentage, f.scan_percentage, f.hard_mode};
    check.newest_save_time = std::max(check.newest_save_time, f.save_time);
  }
  check.save_data_parsed = true;
}

SaveCopyCheck JudgeSaveCopy(const uint8_t* file, size_t size, int index, uint32_t scans) {
  SaveCopyCheck check;
  const size_t copy_size = CopySize(size);
  const uint8_t* copy = file + CopyOffset(size, index);
  const uint32_t crc = CopyCrc(copy + 4, copy_size - 4);
  const bool little = LoadLe32(copy) == crc;
  check.crc_little_endian = little;
  check.generation = little ? LoadLe32(copy + 4) : LoadBe32(copy + 4);
  check.crc_matched = little || LoadBe32(copy) == crc;
  if (!check.crc_matched) {
    check.error = "CRC mismatch";
    return check;
  }
  ParseSaveData(copy + kSaveDataOffsetInCopy, kSaveDataSize, scans, check);
  return check;
}

int PickWinningCopy(const SaveCopyCheck& copy1, const SaveCopyCheck& copy2) {
  if (copy1.Good() && copy2.Good()) return copy2.newest_save_time > copy1.newest_save_time ? 1 : 0;
  if (copy1.Good()) return 0;
  if (copy2.Good()) return 1;
  return -1;
}

bool ValidateCardSaveBytes(const std::string& path, const uint8_t* bytes, size_t size, CardSaveInfo& info,
                           std::string& error) {
  if (size < kMinCardSaveFileSize) {
    error = path + ": not a save file (too short for a directory entry and three blocks)";
    return false;
  }
  const std::string maker(reinterpret_cast<const char*>(bytes) + 4, 2);
  if (maker != "01") {
    error = path + ": maker code '" + maker + "', not 01";
    return false;
  }
  const std::string code(reinterpret_cast<const char*>(bytes), 4);
  const ReleaseLayout* layout = LayoutForCode(code);
  if (layout == nullptr) {
    error = path + ": game code '" + code + "', not this game's save (HX4E, HX4P, UJ7E or UJ7P)";
    return false;
  }
  if ((size - kDirEntrySize) % kCardBlockSize != 0) {
    error = path + ": not a whole number of 0x2000 blocks";
    return false;
  }
  const size_t blocks = (size - kDirEntrySize) / kCardBlockSize;
  if (blocks < 3 || (blocks - 1) % 2 != 0) {
    error = fmt::format("{}: {} blocks, not a header block and two copies", path, blocks);
    return false;
  }
  const SaveCopyCheck copies[2] = {JudgeSaveCopy(bytes, size, 0, layout->scans),
                                   JudgeSaveCopy(bytes, size, 1, layout->scans)};
  const int winner = PickWinningCopy(copies[0], copies[1]);
  if (winner < 0) {
    const std::string& reason = !copies[0].error.empty()   ? copies[0].error
                                : !copies[1].error.empty() ? copies[1].error
                                                           : std::string("both copies are bad");
    error = path + ": no readable save copy (" + reason + ")";
    return false;
  }
  const SaveCopyCheck& won = copies[winner];
  const SaveCopyCheck& other = copies[1 - winner];
  CardSaveInfo out;
  out.path = path;
  out.game_code = code;
  out.maker_code = maker;
  out.copy_count = 2;
  out.winning_copy = uint32_t(winner);
  out.generation = won.generation;
  out.header_slot = won.header_slot;
  out.newest_save_time = won.newest_save_time;
  out.slots = won.slots;
  out.summary = fmt::format("copy {} of 2 (generation {})", winner + 1, int32_t(won.generation));
  if (!other.crc_matched) {
    out.summary += "; the other copy's CRC is bad";
  } else if (!other.save_data_parsed) {
    out.summary += "; the other copy does not parse (" + other.error + ")";
  }
  info = std::move(out);
  return true;
}

bool ValidateCardSaveFile(const std::string& path, CardSaveInfo& info, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadSaveFile(path, bytes, error)) return false;
  return ValidateCardSaveBytes(path, bytes.data(), bytes.size(), info, error);
}

}  // namespace save_transfer
