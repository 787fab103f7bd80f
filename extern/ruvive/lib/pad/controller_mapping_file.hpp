#pragma once

// The controller mapping file of one device, as bytes: a 32-byte header ("CTRL", version 3 or 4,
// a per-port flag), then either one record per port (the adapter's four controllers) or one
// record followed by the rumble strengths (and, from version 4, the controller flag). A record
// is the stick and trigger block, 12 button mappings and 10 axis mappings, little-endian.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pad/pad_mapping_types.hpp"

namespace ruvive::pad {

inline constexpr uint32_t kMappingMagic = 0x4C525443;  // "CTRL"
inline constexpr int32_t kMappingVersionMin = 3, kMappingVersionMax = 4;
inline constexpr size_t kMappingHeaderBytes = 32;
inline constexpr size_t kMappingRecordBytes = 10 + 12 * 8 + 10 * 16;  // 266
// No valid file is longer: the header and four per-port records.
inline constexpr size_t kMappingFileMaxBytes = kMappingHeaderBytes + 4 * kMappingRecordBytes;

struct MappingFileRecord {
  PadSettingsBlock settings{};
  PadButtonMapping buttons[kPadButtonMappingCount]{};
  PadAxisMapping axes[kPadAxisMappingCount]{};
  bool has_extras = false;  // the single-record form: rumble strengths and the flag follow
  uint16_t rumble_low = 0;
  uint16_t rumble_high = 0;
  bool has_flag = false;  // version 4 of the single-record form
  uint8_t flag_byte = 0;
};

enum class MappingFileStatus { kOk, kBadMagic, kBadVersion, kShortHeader, kShortRecord, kBadPort };

struct MappingFileResult {
  MappingFileStatus status = MappingFileStatus::kOk;
  int32_t version = -1;  // as read, once the magic matched
  bool per_port = false;
};

// Reads the record of `port` (0 to 3; used only by the per-port form) from the file's bytes.
MappingFileResult decode_mapping_file(std::span<const uint8_t> bytes, int port, MappingFileRecord& out);
// Appends one record: the stick and trigger block, the button and the axis mappings.
void append_mapping_record(std::vector<uint8_t>& out, const PadSettingsBlock& settings,
                           const PadButtonMapping (&buttons)[kPadButtonMappingCount],
                           const PadAxisMapping (&axes)[kPadAxisMappingCount]);
// The bytes of a file holding the record; the per-port form puts it at `port`'s place and leaves
// the other places zero.
std::vector<uint8_t> encode_mapping_file(const MappingFileRecord& record, bool per_port, int port);

// A native button of a mapping: -1 none, an SDL gamepad button 0 to 25, or one of the analog
// triggers used as a button.
bool valid_native_button(int32_t native_button);
// The axis mappings are the ten console axes in order, each read from one SDL gamepad axis (or a
// native button) with a sign of +1 or -1.
bool valid_axis_mappings(const PadAxisMapping (&axes)[kPadAxisMappingCount]);
// Every button mapping names one console button and a valid native button.
bool valid_button_mappings(const PadButtonMapping (&buttons)[kPadButtonMappingCount]);

}  // namespace ruvive::pad
