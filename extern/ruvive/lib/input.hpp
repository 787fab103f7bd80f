// Connected SDL gamepads, which of them sits on which of the four controller ports, and the
// user's port assignments kept in "controller_ports.dat".
#pragma once

#include <SDL3/SDL_gamepad.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pad/pad_mapping_types.hpp"

namespace ruvive::input {

inline constexpr int32_t kPortCount = 4;

// One connected gamepad. The fields after the identity belong to the PAD emulation: its button
// and axis mapping, its two bytes, the LED colour it sets, and the raw-axes calibration of the
// console adapter's controllers. Records are copied whole when the table changes: keep no pointer
// across an add or a remove.
struct ControllerRecord {
  SDL_Gamepad* gamepad = nullptr;
  bool is_adapter = false;
  int32_t instance = 0;
  bool has_rumble = true;
  // Trigger emulation, dead zones and trigger activation thresholds, read and edited in place by the
  // PAD emulation.
  PadSettingsBlock settings{1, 1, 8000, 8000, 31150, 31150};
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  PadButtonMapping button_mappings[kPadButtonMappingCount]{};
  PadAxisMapping axis_mappings[kPadAxisMappingCount]{};
  uint16_t rumble_low = 32767;
  uint16_t rumble_high = 32767;
  uint8_t flag_byte = 0;
  uint8_t mapping_loaded = 0;
  uint8_t led_red = 255;
  uint8_t led_green = 255;
  uint8_t led_blue = 255;
  uint8_t led_dirty = 1;
  bool has_rgb_led = false;
  uint8_t raw_stick_origin[4]{};
  uint8_t raw_trigger_origin[2]{};
  uint8_t raw_calibrated = 0;
  uint64_t recalibrate_since_ms = 0;  // when the recalibration combination started to be held; 0 none
};

// The controller adapter of the emulated console and the one gamepad that reports its triggers as
// clicks; neither gets trigger emulation.
inline constexpr uint16_t kAdapterVendorId = 0x057E;
inline constexpr uint16_t kAdapterProductId = 0x0337;
inline constexpr int kNoTriggerEmulationGamepadType = 7;
inline constexpr uint16_t kNoTriggerEmulationProductId = 0x2073;
// A device that presents itself as a gamepad but is not one.
inline constexpr uint16_t kRefusedVendorId = 0x05AC;
inline constexpr uint16_t kRefusedProductId = 0x0003;

enum PreferenceKind : uint8_t {
  kNoPreference = 0,  // SDL's own assignment stands
  kPortEmpty = 1,     // the port stays empty
  kPortOwned = 2,     // the port belongs to one controller (guid and serial)
};

struct PortPreference {
  uint8_t kind = kNoPreference;
  std::string guid;
  std::string serial;
  bool operator==(const PortPreference&) const = default;
};

struct PortPreferences {
  std::array<PortPreference, kPortCount> ports;
  uint16_t fallback_rumble_low = 32768;
  uint16_t fallback_rumble_high = 32768;
  bool operator==(const PortPreferences&) const = default;
};

// "controller_ports.dat": little-endian, "CPRT", version 3 (2 and 3 are read), four port records
// (kind byte, then guid and serial as 32-bit length and bytes), then the two fallback strengths.
inline constexpr uint32_t kPortFileMagic = 0x54525043;
inline constexpr uint32_t kPortFileVersion = 3;
inline constexpr uint32_t kPortStringCap = 256;
inline constexpr const char* kPortFileName = "controller_ports.dat";

std::vector<uint8_t> encode_port_preferences(const PortPreferences& preferences);
// Empty when the bytes are not a valid file (magic, version 2 or 3, kinds up to 2, strings up to
// 256 bytes, nothing cut short). Version 2 keeps the default fallback strengths.
std::optional<PortPreferences> decode_port_preferences(std::span<const uint8_t> bytes);

struct GamepadIdentity {
  std::string guid;    // 32 hexadecimal characters
  std::string serial;  // normalised
  uint16_t vendor = 0;
  uint16_t product = 0;
};

// ASCII capitals lowered, "-" and ":" dropped.
std::string normalize_serial(std::string_view serial);
// 0 none, 1 weak (same serial, vendor and product over another GUID), 2 strong.
int match_preference(const PortPreference& stored, const GamepadIdentity& pad);

void initialize();
void shutdown();
int32_t add_controller(SDL_JoystickID instance);
void remove_controller(SDL_JoystickID instance);
ControllerRecord* controller_for_port(int32_t port);
int32_t port_of_instance(SDL_JoystickID instance);
SDL_JoystickID instance_on_port(int32_t port);
std::string controller_name(SDL_JoystickID instance);
void rumble(SDL_JoystickID instance, uint16_t low, uint16_t high, uint32_t duration_ms);
void set_port_preference(int32_t port, SDL_Gamepad* gamepad);
void fallback_rumble_strengths(uint16_t* low, uint16_t* high);
void set_fallback_rumble_strengths(uint16_t low, uint16_t high);
const PortPreferences& port_preferences();
// Connected instance ids in the order they arrived.
std::vector<SDL_JoystickID> connected_instances();
// The connected controllers in that order: the PAD emulation's controller index is the position.
// The pointer is valid until the next add or remove.
size_t controller_count();
ControllerRecord* controller_at(size_t index);

// Closes every gamepad and forgets the table and the loaded preferences (tests).
void reset_for_testing();

}  // namespace ruvive::input
