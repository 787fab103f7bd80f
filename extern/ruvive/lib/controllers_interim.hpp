#pragma once

// Minimal stand-in for the kit's controller list: one ControllerRecord per opened SDL gamepad,
// keyed by joystick instance id and kept in a stable order (the PAD emulation's controller index
// is the position in that order), with the port operations the PAD emulation relies on.

#include <cstddef>
#include <cstdint>
#include <string>

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gamepad.h>

#include "pad/pad_mapping_types.hpp"

struct ControllerRecord {
  SDL_Gamepad* gamepad = nullptr;
  uint8_t is_native_adapter = 0;
  SDL_JoystickID instance_id = 0;
  uint8_t can_rumble = 1;
  PadSettingsBlock settings{};
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  PadButtonMapping button_mappings[kPadButtonMappingCount]{};
  PadAxisMapping axis_mappings[kPadAxisMappingCount]{};
  uint16_t rumble_low = 32767;
  uint16_t rumble_high = 32767;
  uint8_t flag_byte = 0;
  uint8_t mapping_loaded = 0;
  uint8_t light_r = 255;
  uint8_t light_g = 255;
  uint8_t light_b = 255;
  uint8_t light_changed = 1;
  uint8_t has_light = 0;
  uint8_t raw_stick_origin[4]{};
  uint8_t raw_trigger_origin[2]{};
  uint8_t raw_calibrated = 0;
  uint64_t recalibrate_since_ms = 0;
};

namespace ruvive {

// USB identity of the console's own controller adapter.
constexpr uint16_t kNativeAdapterVendor = 0x057E;
constexpr uint16_t kNativeAdapterProduct = 0x0337;

// Opens the gamepad and adds its record (giving it the lowest free port when it has none);
// false when it is not a gamepad, cannot be opened or is a device the list leaves out.
bool add_controller(SDL_JoystickID id);
void remove_controller(SDL_JoystickID id);
// Adds and removes records for gamepad events; other events are ignored.
void handle_controller_event(const SDL_Event& event);
// Closes every gamepad and empties the list.
void clear_controllers();

size_t controller_count();
ControllerRecord* controller_at(size_t index);
ControllerRecord* controller_for_port(int port);
int port_of_controller(SDL_JoystickID id);
SDL_JoystickID controller_id_for_port(int port);
std::string controller_name_by_id(SDL_JoystickID id);
void rumble_controller(SDL_JoystickID id, uint16_t low, uint16_t high, uint16_t duration_ms);
// Remembers which controller (or that none) the user chose for a port.
void remember_port_assignment(int port, const ControllerRecord* record);
// The remembered choice of a port: the controller's instance id, 0 for explicitly empty, -1 for
// no choice.
int64_t remembered_port_assignment(int port);

}  // namespace ruvive
