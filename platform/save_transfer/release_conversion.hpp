#pragma once
// Conversion of a card save file between the ported game's USA and PAL releases: every present
// slot is walked bit by bit and written again in the target layout; what has no place there is
// counted, never guessed.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/save_transfer/release_layouts.hpp"
#include "platform/save_transfer/save_bits.hpp"

namespace save_transfer {

struct ConversionCounts {
  uint32_t scans = 0, hints = 0, relays = 0, doors = 0, unmappable = 0, layers = 0, system_flags = 0;
  uint32_t Total() const { return scans + hints + relays + doors + unmappable + layers + system_flags; }
};

struct ConversionReport {
  std::string source;
  std::string target;
  uint32_t slots = 0;
  ConversionCounts dropped;
};

// One target entry per element: the source index it takes, or -1 for none. Empty: one to one.
using FlagMap = std::vector<int16_t>;

struct AreaLayerMap {
  size_t world = 0;
  size_t area = 0;
  std::vector<int8_t> layers;  // per target layer: the source layer, below 1 for the default
};

struct ReleaseConversion {
  const ReleaseLayout* source = nullptr;
  const ReleaseLayout* target = nullptr;
  FlagMap scans;
  FlagMap hints;
  std::vector<FlagMap> relays, doors, unmappable;  // per target world; empty vectors: one to one
  std::vector<AreaLayerMap> layer_maps;
  std::vector<int> worlds;              // per target world the source world; empty: the same index
  std::vector<FlagMap> system_flags;    // per target world, within its share; empty: one to one
};

// A monotone map: target entries in `no_source` take nothing, source entries in `unused` are
// skipped, every other target takes the next source in order.
FlagMap MonotoneMap(size_t target_count, const std::vector<size_t>& no_source, const std::vector<size_t>& unused);

// USA -> PAL for ("HX4E", "HX4P"), PAL -> USA for the reverse, null otherwise.
const ReleaseConversion* FindReleaseConversion(std::string_view source, std::string_view target);

bool MapFlagList(const std::vector<uint8_t>& source, const FlagMap& map, size_t target_count,
                 std::vector<uint8_t>& out, uint32_t& dropped, std::string_view name, std::string& error);
bool TranscodeSlot(const ReleaseConversion& conversion, const uint8_t* slot, std::vector<uint8_t>& out,
                   ConversionReport& report, std::string& error);
bool ConvertSaveDataBetweenReleases(const uint8_t* data, size_t length, std::string_view source,
                                    std::string_view target, std::vector<uint8_t>& out, ConversionReport& report,
                                    std::string& error);
bool ConvertCardFileBetweenReleases(const std::vector<uint8_t>& file, std::string_view target,
                                    std::vector<uint8_t>& out, ConversionReport& report, std::string& error);

// The one entry that converts a whole card save file to another release: the bit-stream walk for
// USA <-> PAL, the compilation's structured layout for every other pair it serves. On success the
// file is replaced and one line is added to the report text ("; " between lines); on failure
// neither changes.
bool ConvertCardFileToRelease(std::vector<uint8_t>& file, std::string_view source, std::string_view target,
                              std::string& report_text, std::string& error);
std::string FormatConversionReport(const ConversionReport& report);
// Appends " <count> <name>," unless the count is 0.
void AppendReportCount(std::string& text, uint32_t count, std::string_view name);

}  // namespace save_transfer
