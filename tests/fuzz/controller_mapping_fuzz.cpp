// libFuzzer target for the PAD's controller mapping files. Any bytes must be read or refused for
// every port without a crash; a record the loader keeps must hold what the mapping types promise
// (ten console axes in order with a sign of +1 or -1 and an SDL axis or a native button; twelve
// mappings each naming one console button and a native button the PAD can read); and a record
// read and written again must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "pad/controller_mapping_file.hpp"
#include "pad/pad.hpp"

namespace {

using namespace ruvive::pad;

bool one_console_button(uint16_t bit) {
  for (uint16_t b : {PAD_BUTTON_LEFT, PAD_BUTTON_RIGHT, PAD_BUTTON_DOWN, PAD_BUTTON_UP, PAD_TRIGGER_Z, PAD_TRIGGER_R,
                     PAD_TRIGGER_L, PAD_BUTTON_A, PAD_BUTTON_B, PAD_BUTTON_X, PAD_BUTTON_Y, PAD_BUTTON_START})
    if (bit == b) return true;
  return false;
}

bool readable_native_button(int32_t b) {
  return b == -1 || (b >= 0 && b <= 25) || b == PAD_NATIVE_LEFT_TRIGGER || b == PAD_NATIVE_RIGHT_TRIGGER;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  for (int port = -1; port <= 4; ++port) {
    MappingFileRecord record;
    const MappingFileResult result = decode_mapping_file(bytes, port, record);
    if (result.status != MappingFileStatus::kOk) continue;
    if (valid_axis_mappings(record.axes)) {
      for (int i = 0; i < kPadAxisMappingCount; ++i) {
        const PadAxisMapping& a = record.axes[i];
        if (a.pad_axis != i || (a.sign != 1 && a.sign != -1) || a.native_axis < -1 || a.native_axis > 5) std::abort();
        if (!readable_native_button(a.native_button)) std::abort();
      }
    }
    if (valid_button_mappings(record.buttons)) {
      for (const PadButtonMapping& b : record.buttons) {
        if (!one_console_button(b.pad_button) || !readable_native_button(b.native_button)) std::abort();
      }
    }
    const std::vector<uint8_t> again = encode_mapping_file(record, result.per_port, port);
    MappingFileRecord back;
    if (decode_mapping_file(again, port, back).status != MappingFileStatus::kOk) std::abort();
    if (std::memcmp(&back.settings, &record.settings, sizeof record.settings) != 0 ||
        std::memcmp(back.buttons, record.buttons, sizeof record.buttons) != 0 ||
        std::memcmp(back.axes, record.axes, sizeof record.axes) != 0 || back.has_extras != record.has_extras ||
        back.rumble_low != record.rumble_low || back.rumble_high != record.rumble_high ||
        back.flag_byte != record.flag_byte)
      std::abort();
  }
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: extern/ruvive/lib/pad/controller_mapping_file.cpp
// fuzz-libs: @sdl3-headers
// fuzz-max-len: 4096
