#pragma once
// Moving progress between the ported game's USA card layout (HX4E) and the compilation's layout:
// its card saves (UJ7E, UJ7P) and its own 4,000-byte file data. A slot and the system block are
// read whole into a record, converted with the layout tables and written again.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/save_transfer/release_conversion.hpp"
#include "platform/save_transfer/slot_records.hpp"

namespace save_transfer {

// USA -> compilation and back, by the layout tables.
const ReleaseConversion& UsaToCompilation();
const ReleaseConversion& CompilationToUsa();

struct CardFileChoice {
  const ReleaseLayout* layout = nullptr;
  const ReleaseConversion* export_conversion = nullptr;  // none for UJ7E and UJ7P
  const ReleaseConversion* import_conversion = nullptr;
  uint32_t region_tag = kCompilationRegionTag;
  size_t copy_size = 0;
  int chosen_copy = 0;  // 1 or 2; 0 for none
  bool crc_little_endian = false;
};

bool IsCompilationCode(std::string_view code);
bool CanConvertViaCompilationLayout(std::string_view source, std::string_view target);

bool ParseCardFile(const std::vector<uint8_t>& file, CardFileChoice& choice, std::string& error);
bool ConvertSlotRecord(const SlotRecord& source, const ReleaseConversion& conversion, SlotRecord& target,
                       ConversionCounts& counts, std::string& error);
void CopySlotRecord(SlotRecord& target, const SlotRecord& source);

// Slot `slot` (0 to 2) of the card file's chosen copy as the compilation's part A and part B.
bool ExportCardSlotToCompilationFile(const std::vector<uint8_t>& file, size_t slot, uint8_t* part_a,
                                     uint8_t* part_b, std::string& error, ConversionCounts* counts);
// The compilation's file data into the newest slot of the card file, which is changed in place.
bool ImportCompilationFileIntoCard(const uint8_t* file_data, std::vector<uint8_t>& card, std::string& error,
                                   ConversionCounts* counts);
bool ConvertCardFileViaCompilationLayout(const std::vector<uint8_t>& file, std::string_view target,
                                         std::vector<uint8_t>& out, std::string& error, ConversionCounts* counts);

}  // namespace save_transfer
