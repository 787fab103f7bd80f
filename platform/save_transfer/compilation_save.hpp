#pragma once
// The compilation's "save.bin": 114,688 bytes with a format id, a checksum, three file entries
// with their headers and 4,000 bytes of file data each. Checking, reading and writing one entry.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace save_transfer {

constexpr size_t kCompilationSaveSize = 0x1C000;  // 114,688
constexpr uint32_t kCompilationFormatId = 0x030D1624;

struct CompilationFile {
  std::vector<uint8_t> data = std::vector<uint8_t>(4000, 0);
  uint32_t hard_mode = 0;
  uint32_t item_percentage = 0;
  double play_time = 0;
  uint32_t energy_tanks = 0;
  uint32_t world_id = 0;
};

bool ValidateCompilationSave(const uint8_t* bytes, size_t size, std::string& error);
bool CompilationFileExists(const uint8_t* bytes, int f);
bool CompilationFileUsed(const uint8_t* bytes, int f);
bool CompilationHeaderValid(const uint8_t* bytes, int f);
// The entry the file has selected when it is used, else the first used one; -1 for none.
int SelectedCompilationFile(const uint8_t* bytes);
bool ReadCompilationFile(const uint8_t* bytes, int f, CompilationFile& file);
bool WriteCompilationFile(const std::vector<uint8_t>& bytes, int f, const CompilationFile& file,
                          std::vector<uint8_t>& out, std::string& error);
// The checksum over bytes 4 to 104,459.
uint32_t CompilationChecksum(const uint8_t* bytes);

}  // namespace save_transfer
