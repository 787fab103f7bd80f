#include "platform/save_transfer/compilation_save.hpp"

#include <bit>
#include <cstring>

#include "platform/save_transfer/card_save_file.hpp"

namespace save_transfer {
namespace {

constexpr size_t kChecksumEnd = 104460;
constexpr size_t kRecordAt = 17;
constexpr size_t kRecordSize = 7;
constexpr size_t kHeaderAt = 100;
constexpr size_t kHeaderSize = 600;
constexpr size_t kDataAt = 13920;
constexpr size_t kDataSize = 4000;
constexpr size_t kNonZeroWordAt = 1900;
// Put where a written file finds the word at 1,900 still zero; the compilation only needs it set.
constexpr uint32_t kNonZeroWord = 0x00000001;
constexpr uint32_t kNoHeader = 0xFFFFFFFF;
constexpr uint32_t kNewHeaderKind = 9;
constexpr uint32_t kValidHeaderState = 3;

// Offsets inside a file entry's header.
enum : size_t {
  kUnusedMark = 63,
  kHardMode = 112,
  kHeaderKind = 116,
  kItemPercentage = 120,
  kPlayTime = 124,
  kEnergyTanks = 132,
  kHeaderState = 136,
  kKept140 = 140,
  kKept142 = 142,
  kWorldId = 147,
  kKept151 = 151,
  kHeaderFieldsEnd = 153,
};

const uint8_t* Header(const uint8_t* bytes, int f) { return bytes + kHeaderAt + kHeaderSize * size_t(f); }
uint8_t* Header(uint8_t* bytes, int f) { return bytes + kHeaderAt + kHeaderSize * size_t(f); }
uint16_t LoadBe16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
void StoreBe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

}  // namespace

uint32_t CompilationChecksum(const uint8_t* bytes) { return CopyCrc(bytes + 4, kChecksumEnd - 4); }

bool ValidateCompilationSave(const uint8_t* bytes, size_t size, std::string& error) {
  if (size != kCompilationSaveSize) {
    error = "save.bin is " + std::to_string(size) + " bytes, not " + std::to_string(kCompilationSaveSize);
    return false;
  }
  if (LoadBe32(bytes + 4) != kCompilationFormatId) {
    error = "save.bin has an unknown format id";
    return false;
  }
  if (LoadBe32(bytes) != CompilationChecksum(bytes)) {
    error = "save.bin fails its checksum";
    return false;
  }
  return true;
}

bool CompilationFileExists(const uint8_t* bytes, int f) {
  if (f < 0 || f > 2) return false;
  const uint8_t* record = bytes + kRecordAt + kRecordSize * size_t(f);
  return record[0] != 0 && record[4] != 0;
}

bool CompilationFileUsed(const uint8_t* bytes, int f) {
  if (f < 0 || f > 2) return false;
  const uint8_t* h = Header(bytes, f);
  for (size_t i = kUnusedMark; i < kUnusedMark + 8; ++i)
    if (h[i] != 0xFF) return true;
  return false;
}

bool CompilationHeaderValid(const uint8_t* bytes, int f) {
  if (f < 0 || f > 2) return false;
  const uint8_t* h = Header(bytes, f);
  return LoadBe32(h + kHeaderKind) != kNoHeader && LoadBe32(h + kHeaderState) == kValidHeaderState;
}

int SelectedCompilationFile(const uint8_t* bytes) {
  const uint32_t selected = LoadBe32(bytes + 8);
  if (selected <= 2 && CompilationFileUsed(bytes, int(selected))) return int(selected);
  for (int f = 0; f < 3; ++f)
    if (CompilationFileUsed(bytes, f)) return f;
  return -1;
}

bool ReadCompilationFile(const uint8_t* bytes, int f, CompilationFile& file) {
  if (!CompilationFileExists(bytes, f) || !CompilationHeaderValid(bytes, f)) return false;
  const uint8_t* data = bytes + kDataAt + kDataSize * size_t(f);
  file.data.assign(data, data + kDataSize);
  const uint8_t* h = Header(bytes, f);
  file.hard_mode = LoadBe32(h + kHardMode);
  file.item_percentage = LoadBe32(h + kItemPercentage);
  file.play_time = std::bit_cast<double>(uint64_t(LoadBe32(h + kPlayTime)) << 32 | LoadBe32(h + kPlayTime + 4));
  file.energy_tanks = LoadBe32(h + kEnergyTanks);
  file.world_id = LoadBe32(h + kWorldId);
  return true;
}

bool WriteCompilationFile(const std::vector<uint8_t>& bytes, int f, const CompilationFile& file,
                          std::vector<uint8_t>& result, std::string& error) {
  if (!ValidateCompilationSave(bytes.data(), bytes.size(), error)) {
    error = "the Tessary save to write into: " + error;
    return false;
  }
  if (f < 0 || f > 2) {
    error = "no Tessary file to write into";
    return false;
  }
  std::vector<uint8_t> out = bytes;
  uint8_t* data = out.data() + kDataAt + kDataSize * size_t(f);
  if (!CompilationFileExists(out.data(), f)) {
    uint8_t* record = out.data() + kRecordAt + kRecordSize * size_t(f);
    static constexpr uint8_t kNewRecord[kRecordSize] = {1, 1, 0, 0, 1, 0, 0};
    const uint8_t* from = kNewRecord;
    for (int other = 0; other < 3; ++other)
      if (other != f && CompilationFileExists(out.data(), other)) {
        from = out.data() + kRecordAt + kRecordSize * size_t(other);
        break;
      }
    std::memcpy(record, from, kRecordSize);
    std::memset(data, 0, kDataSize);
  }
  std::memcpy(data, file.data.data(), std::min(file.data.size(), kDataSize));

  uint8_t* h = Header(out.data(), f);
  const bool valid = CompilationHeaderValid(out.data(), f);
  const uint32_t kind = valid ? LoadBe32(h + kHeaderKind) : kNewHeaderKind;
  const uint16_t kept140 = valid ? LoadBe16(h + kKept140) : 1;
  const uint8_t kept142 = valid ? h[kKept142] : 1;
  const uint16_t kept151 = valid ? LoadBe16(h + kKept151) : 1;
  std::memset(h + kHardMode, 0, kHeaderFieldsEnd - kHardMode);
  StoreWord32(h + kHardMode, file.hard_mode);
  StoreWord32(h + kHeaderKind, kind);
  StoreWord32(h + kItemPercentage, file.item_percentage);
  const uint64_t play = std::bit_cast<uint64_t>(file.play_time);
  StoreWord32(h + kPlayTime, uint32_t(play >> 32));
  StoreWord32(h + kPlayTime + 4, uint32_t(play));
  StoreWord32(h + kEnergyTanks, file.energy_tanks);
  StoreWord32(h + kHeaderState, kValidHeaderState);
  StoreBe16(h + kKept140, kept140);
  h[kKept142] = kept142;
  StoreWord32(h + kWorldId, file.world_id);
  StoreBe16(h + kKept151, kept151);

  if (LoadBe32(out.data() + kNonZeroWordAt) == 0) StoreWord32(out.data() + kNonZeroWordAt, kNonZeroWord);
  StoreWord32(out.data(), CompilationChecksum(out.data()));
  result = std::move(out);
  return true;
}

}  // namespace save_transfer
