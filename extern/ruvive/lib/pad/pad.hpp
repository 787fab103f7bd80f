#pragma once

// The emulated PAD interface: four controller ports read from SDL gamepads (through per-device
// mappings), the keyboard and mouse (through keyboard bindings) and statuses injected by other
// subsystems, with the console's clamping, rumble, the release latch after blocked input, and the
// port's extras (light colour, motion sensors, battery, port assignment).

#include <cstdint>

#include "pad/pad_mapping_types.hpp"

struct SDL_Gamepad;
namespace ruvive::input {
struct ControllerRecord;
}
using ruvive::input::ControllerRecord;

extern "C" {

enum : uint16_t {
  PAD_BUTTON_LEFT = 0x0001,
  PAD_BUTTON_RIGHT = 0x0002,
  PAD_BUTTON_DOWN = 0x0004,
  PAD_BUTTON_UP = 0x0008,
  PAD_TRIGGER_Z = 0x0010,
  PAD_TRIGGER_R = 0x0020,
  PAD_TRIGGER_L = 0x0040,
  PAD_BUTTON_A = 0x0100,
  PAD_BUTTON_B = 0x0200,
  PAD_BUTTON_X = 0x0400,
  PAD_BUTTON_Y = 0x0800,
  PAD_BUTTON_START = 0x1000,
};

// Extra buttons the console pad does not have, in the status record's extension word.
enum : uint32_t {
  PAD_EXT_BACK = 0x00002000,
  PAD_EXT_GUIDE = 0x00004000,
  PAD_EXT_MISC1 = 0x00008000,
  PAD_EXT_MISC2 = 0x00010000,  // MISC3..MISC6 follow at 0x20000..0x100000
  PAD_EXT_RIGHT_PADDLE1 = 0x00200000,
  PAD_EXT_LEFT_PADDLE1 = 0x00400000,
  PAD_EXT_RIGHT_PADDLE2 = 0x00800000,
  PAD_EXT_LEFT_PADDLE2 = 0x01000000,
  PAD_EXT_RIGHT_STICK = 0x02000000,
  PAD_EXT_LEFT_STICK = 0x04000000,
  PAD_EXT_TOUCHPAD = 0x08000000,
};

enum : int8_t { PAD_ERR_NONE = 0, PAD_ERR_NO_CONTROLLER = -1 };
enum : uint32_t { PAD_MOTOR_STOP = 0, PAD_MOTOR_RUMBLE = 1, PAD_MOTOR_STOP_HARD = 2 };
// Pad axis ids shared by the keyboard bindings and the controller mappings.
enum : uint16_t {
  PAD_AXIS_LEFT_X_POS = 0,
  PAD_AXIS_LEFT_X_NEG = 1,
  PAD_AXIS_LEFT_Y_POS = 2,
  PAD_AXIS_LEFT_Y_NEG = 3,
  PAD_AXIS_RIGHT_X_POS = 4,
  PAD_AXIS_RIGHT_X_NEG = 5,
  PAD_AXIS_RIGHT_Y_POS = 6,
  PAD_AXIS_RIGHT_Y_NEG = 7,
  PAD_AXIS_TRIGGER_L = 8,
  PAD_AXIS_TRIGGER_R = 9,
};
// Native button ids of the analog triggers used as buttons.
enum : int32_t { PAD_NATIVE_LEFT_TRIGGER = 4096, PAD_NATIVE_RIGHT_TRIGGER = 4097 };
// Layout type of a type-7 gamepad with product id 0x2073.
enum : int32_t { PAD_LAYOUT_TYPE7_2073 = 12 };

struct PadStatusRecord {
  uint16_t buttons;
  int8_t stick_x;
  int8_t stick_y;
  int8_t substick_x;
  int8_t substick_y;
  uint8_t trigger_l;
  uint8_t trigger_r;
  uint8_t analog_a;
  uint8_t analog_b;
  int8_t err;
  uint8_t reserved;
  uint32_t extension;
};

struct PadNativeState {
  uint32_t buttons;  // bit i: SDL gamepad button i; 26/27: triggers above 0x3FFF; 28/29: above the thresholds
  int16_t axes[6];
};

using PadRumbleHook = int32_t (*)(int32_t port, uint32_t command);

// ---- core ----
int32_t PADInit(void);
uint32_t PADRead(PadStatusRecord* status);
void PADClampValues(PadStatusRecord* status);
void PADClampValuesCircle(PadStatusRecord* status);
void PADSuspendInput(bool block);
void PADSetRumble(int32_t port, uint32_t command);
void PADSetRumbleAll(uint32_t command0, uint32_t command1, uint32_t command2, uint32_t command3);
PadRumbleHook PADSetRumbleHook(PadRumbleHook hook);

// ---- injection ----
void PADInjectStatus(int32_t port, const PadStatusRecord* status);
void PADInjectNextStatus(int32_t port, const PadStatusRecord* status);
void PADSetInjectedStatusReplaces(int32_t port, bool replaces);
void PADClearInjectedStatus(int32_t port);
void PADClearAllInjectedStatuses(void);

// ---- controllers and ports ----
uint32_t PADControllerCount(void);
const char* PADControllerName(uint32_t index);
SDL_Gamepad* PADControllerOfPort(uint32_t index);
int32_t PADLayoutTypeOfIndex(uint32_t index);
int32_t PADIndexOfPort(int32_t port);
void PADAssignControllerToPort(uint32_t index, int32_t port);
void PADReleasePort(int32_t port);
void PADVendorProductOfPort(int32_t port, uint16_t* vendor, uint16_t* product);
int32_t PADGamepadTypeOfPort(int32_t port);
bool PADIsNativeAdapter(int32_t port);
int32_t PADBatteryLevel(int32_t port, float* level);
uint32_t PADDeviceTypeOfPort(int32_t port);
int32_t PADSetLightColor(int32_t port, uint8_t r, uint8_t g, uint8_t b);
bool PADGetLightColor(int32_t port, uint8_t* r, uint8_t* g, uint8_t* b);
bool PADHasLight(int32_t port);
bool PADHasSensor(int32_t port, int32_t sensor_type);
bool PADEnableSensor(int32_t port, int32_t sensor_type, bool enable);
bool PADReadSensor(int32_t port, int32_t sensor_type, float* data, int32_t count);
bool PADSetRumbleStrength(int32_t port, uint16_t low, uint16_t high);
bool PADGetRumbleStrength(int32_t port, uint16_t* low, uint16_t* high);
bool PADCanSetRumbleStrength(int32_t port);
int32_t PADReadNativeState(int32_t port, PadNativeState* state);
bool PADGetControllerFlag(int32_t port, uint8_t* flag);
bool PADSetControllerFlag(int32_t port, uint8_t flag);

// ---- controller mappings ----
void PADApplyDefaultButtonMap(ControllerRecord* record);
void PADDropMissingTriggerClicks(ControllerRecord* record);
void __PADLoadMapping(ControllerRecord* record);
void PADEnsureMappingLoaded(ControllerRecord* record);
void PADStoreMaps(void);
void PADSetDefaultMapping(const PadButtonMapping* mappings, int32_t layout_type);
struct PadDefaultMapping {
  PadButtonMapping buttons[kPadButtonMappingCount];
  PadAxisMapping axes[kPadAxisMappingCount];
};
void PADGetDefaultMapping(PadDefaultMapping* out, int32_t layout_type);
void PADResetAxisMap(int32_t port);
bool PADHasDefaultMapping(int32_t port);
void PADRemapButton(int32_t port, const PadButtonMapping* mapping);
void PADRemapAllButtons(int32_t port, const PadButtonMapping* mappings);
void PADRemapAxis(int32_t port, const PadAxisMapping* mapping);
void PADRemapAllAxes(int32_t port, const PadAxisMapping* mappings);
PadButtonMapping* PADButtonMapOfPort(int32_t port, uint32_t* count);
PadAxisMapping* PADAxisMapOfPort(int32_t port, uint32_t* count);
PadSettingsBlock* PADSettingsOfPort(int32_t port);
const char* PADButtonName(uint16_t pad_button);
const char* PADAxisName(uint16_t pad_axis);
const char* PADAxisDirectionName(uint16_t pad_axis);
const char* PADNativeButtonName(int32_t native_button);
const char* PADNativeAxisName(int32_t native_axis);
int32_t PADFirstPressedNativeButton(int32_t port);
void PADFirstDeflectedNativeAxis(int32_t port, int32_t* axis, int32_t* sign);

}  // extern "C"

namespace ruvive::pad {

// Stick arithmetic of the PAD, exposed for the input layers and tests.
int8_t PADMergeStickValue(int8_t current, int32_t candidate, int32_t lower_bound);
void PADClampOctagon(int8_t& x, int8_t& y, int32_t max, int32_t diagonal, int32_t dead_zone);
void PADClampCircle(int8_t& x, int8_t& y, int32_t radius, int32_t dead_zone);
int32_t PADAxisValue(const ControllerRecord& record, uint16_t pad_axis);
bool PADNativeButtonPressed(SDL_Gamepad* gamepad, int32_t native_button);
bool PADTriggerUsedAsButton(const ControllerRecord& record, uint16_t pad_axis);
int32_t layout_type_of(const ControllerRecord& record);
const PadAxisMapping* default_axis_mapping();

// The keyboard and mouse state PADRead samples once per call. The default source is SDL's.
struct KeyboardState {
  const bool* keys = nullptr;  // indexed by SDL scancode
  int key_count = 0;
  uint32_t mouse_buttons = 0;  // SDL mouse button mask: left 1, middle 2, right 4, X1 8, X2 16
};
using KeyboardStateSource = KeyboardState (*)();
void set_keyboard_state_source(KeyboardStateSource source);  // null: SDL's state

namespace detail {
// Returns the PAD to its process-start state: not initialised, no injections, default tables
// and keyboard bindings (tests only).
void reset_pad_state();
}  // namespace detail

}  // namespace ruvive::pad
