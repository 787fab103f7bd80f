#pragma once

// Records of the per-device controller mappings, identical in memory and in the mapping files.

#include <cstdint>

struct PadButtonMapping {
  int32_t native_button;  // SDL gamepad button 0..25, 4096/4097 the left/right analog trigger, -1 none
  uint16_t pad_button;    // a PadStatusRecord button bit
  uint16_t reserved;
};
static_assert(sizeof(PadButtonMapping) == 8);

struct PadAxisMapping {
  int32_t native_axis;    // SDL gamepad axis 0..5, -1 none
  int32_t sign;           // +1 or -1
  int32_t native_button;  // used when native_axis is -1; -1 none
  uint16_t pad_axis;      // 0..9
  uint16_t reserved;
};
static_assert(sizeof(PadAxisMapping) == 16);

struct PadSettingsBlock {
  uint8_t emulate_triggers;
  uint8_t use_dead_zones;
  uint16_t stick_dead_zone;     // SDL's 0..32767 scale
  uint16_t substick_dead_zone;
  uint16_t left_trigger_activation;   // L threshold
  uint16_t right_trigger_activation;  // R threshold
};
static_assert(sizeof(PadSettingsBlock) == 10);

constexpr int kPadButtonMappingCount = 12;
constexpr int kPadAxisMappingCount = 10;
