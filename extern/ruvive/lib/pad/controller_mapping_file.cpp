#include "pad/controller_mapping_file.hpp"

#include "pad/pad.hpp"
#include "pad/pad_files.hpp"

namespace ruvive::pad {
namespace {

constexpr size_t kPerPortFlagOffset = 8;
constexpr int32_t kGamepadButtonCount = 26;
constexpr int32_t kGamepadAxisCount = 6;

bool is_console_button(uint16_t bit) {
  switch (bit) {
    case PAD_BUTTON_LEFT: case PAD_BUTTON_RIGHT: case PAD_BUTTON_DOWN: case PAD_BUTTON_UP:
    case PAD_TRIGGER_Z: case PAD_TRIGGER_R: case PAD_TRIGGER_L: case PAD_BUTTON_A:
    case PAD_BUTTON_B: case PAD_BUTTON_X: case PAD_BUTTON_Y: case PAD_BUTTON_START:
      return true;
    default:
      return false;
  }
}

}  // namespace

MappingFileResult decode_mapping_file(std::span<const uint8_t> bytes, int port, MappingFileRecord& out) {
  MappingFileResult result;
  if (bytes.size() < 4 || get_le32(bytes.data()) != kMappingMagic) {
    result.status = MappingFileStatus::kBadMagic;
    return result;
  }
  if (bytes.size() >= 8) result.version = int32_t(get_le32(bytes.data() + 4));
  if (result.version < kMappingVersionMin || result.version > kMappingVersionMax) {
    result.status = MappingFileStatus::kBadVersion;
    return result;
  }
  if (bytes.size() <= kPerPortFlagOffset) {
    result.status = MappingFileStatus::kShortHeader;
    return result;
  }
  result.per_port = bytes[kPerPortFlagOffset] != 0;
  if (result.per_port && (port < 0 || port > 3)) {
    result.status = MappingFileStatus::kBadPort;
    return result;
  }
  const size_t offset = kMappingHeaderBytes + (result.per_port ? kMappingRecordBytes * size_t(port) : 0);
  const size_t extras = result.per_port ? 0 : (result.version >= 4 ? 5 : 4);
  if (bytes.size() < offset || bytes.size() - offset < kMappingRecordBytes + extras) {
    result.status = MappingFileStatus::kShortRecord;
    return result;
  }
  const uint8_t* p = bytes.data() + offset;
  MappingFileRecord m;
  m.settings = {p[0], p[1], get_le16(p + 2), get_le16(p + 4), get_le16(p + 6), get_le16(p + 8)};
  p += 10;
  for (PadButtonMapping& b : m.buttons) {
    b = {int32_t(get_le32(p)), get_le16(p + 4), get_le16(p + 6)};
    p += 8;
  }
  for (PadAxisMapping& a : m.axes) {
    a = {int32_t(get_le32(p)), int32_t(get_le32(p + 4)), int32_t(get_le32(p + 8)), get_le16(p + 12), get_le16(p + 14)};
    p += 16;
  }
  if (!result.per_port) {
    m.has_extras = true;
    m.rumble_low = get_le16(p);
    m.rumble_high = get_le16(p + 2);
    if (result.version >= 4) {
      m.has_flag = true;
      m.flag_byte = p[4] ? 1 : 0;
    }
  }
  out = m;
  return result;
}

void append_mapping_record(std::vector<uint8_t>& out, const PadSettingsBlock& s,
                           const PadButtonMapping (&buttons)[kPadButtonMappingCount],
                           const PadAxisMapping (&axes)[kPadAxisMappingCount]) {
  out.push_back(s.emulate_triggers);
  out.push_back(s.use_dead_zones);
  append_le16(out, s.stick_dead_zone);
  append_le16(out, s.substick_dead_zone);
  append_le16(out, s.left_trigger_activation);
  append_le16(out, s.right_trigger_activation);
  for (const PadButtonMapping& b : buttons) {
    append_le32(out, uint32_t(b.native_button));
    append_le16(out, b.pad_button);
    append_le16(out, b.reserved);
  }
  for (const PadAxisMapping& a : axes) {
    append_le32(out, uint32_t(a.native_axis));
    append_le32(out, uint32_t(a.sign));
    append_le32(out, uint32_t(a.native_button));
    append_le16(out, a.pad_axis);
    append_le16(out, a.reserved);
  }
}

std::vector<uint8_t> encode_mapping_file(const MappingFileRecord& r, bool per_port, int port) {
  std::vector<uint8_t> out;
  append_le32(out, kMappingMagic);
  append_le32(out, uint32_t(kMappingVersionMax));
  out.push_back(per_port ? 1 : 0);
  out.resize(kMappingHeaderBytes + (per_port ? kMappingRecordBytes * size_t(port) : 0), 0);
  append_mapping_record(out, r.settings, r.buttons, r.axes);
  if (!per_port) {
    append_le16(out, r.rumble_low);
    append_le16(out, r.rumble_high);
    out.push_back(r.flag_byte);
  }
  return out;
}

bool valid_native_button(int32_t b) {
  return b == -1 || (b >= 0 && b < kGamepadButtonCount) || b == PAD_NATIVE_LEFT_TRIGGER ||
         b == PAD_NATIVE_RIGHT_TRIGGER;
}

bool valid_axis_mappings(const PadAxisMapping (&axes)[kPadAxisMappingCount]) {
  for (int i = 0; i < kPadAxisMappingCount; ++i) {
    const PadAxisMapping& a = axes[i];
    // The sign is a multiplier of the axis value: only +1 and -1 are meaningful.
    if (a.pad_axis != i || (a.sign != 1 && a.sign != -1) || a.native_axis < -1 || a.native_axis >= kGamepadAxisCount ||
        !valid_native_button(a.native_button))
      return false;
  }
  return true;
}

bool valid_button_mappings(const PadButtonMapping (&buttons)[kPadButtonMappingCount]) {
  for (const PadButtonMapping& b : buttons) {
    if (!is_console_button(b.pad_button) || !valid_native_button(b.native_button)) return false;
  }
  return true;
}

}  // namespace ruvive::pad
