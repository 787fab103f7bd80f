#pragma once

// Keyboard and mouse bindings of the four pad ports, kept in "keyboard_bindings.dat" in the
// configuration folder. Each port has two slots (a primary and a secondary key for every pad
// input) and an enabled flag.

#include <cstdint>

extern "C" {

struct KeyButtonBinding {
  int32_t key;  // SDL scancode; -1 unbound; -2..-6 mouse left, middle, right, X1, X2
  uint16_t pad_button;
  uint16_t reserved;
};
static_assert(sizeof(KeyButtonBinding) == 8);

struct KeyAxisBinding {
  int32_t key;
  uint16_t pad_axis;
  uint16_t reserved;
};
static_assert(sizeof(KeyAxisBinding) == 8);

struct KeyboardSlotBindings {
  KeyButtonBinding buttons[12];
  KeyAxisBinding axes[10];
};

struct KeyboardPortBindings {
  KeyboardSlotBindings slots[2];
  uint8_t enabled;
};

void PADReadKeyboardBindings(void);
void save_keyboard_bindings(void);
int32_t PADBindKeyToButton(int32_t port, int32_t slot, const KeyButtonBinding* binding);
int32_t PADBindKeyToButtonSlot0(int32_t port, const KeyButtonBinding* binding);
int32_t PADBindKeysToButtons(int32_t port, const KeyButtonBinding* bindings);
int32_t PADBindKeyToAxis(int32_t port, int32_t slot, const KeyAxisBinding* binding);
int32_t PADBindKeyToAxisSlot0(int32_t port, const KeyAxisBinding* binding);
int32_t PADBindKeysToAxes(int32_t port, const KeyAxisBinding* bindings);
const KeyButtonBinding* PADKeyboardButtonBindings(int32_t port, int32_t slot, uint32_t* count);
const KeyButtonBinding* PADKeyboardButtonBindingsSlot0(int32_t port, uint32_t* count);
const KeyAxisBinding* PADKeyboardAxisBindings(int32_t port, int32_t slot, uint32_t* count);
const KeyAxisBinding* PADKeyboardAxisBindingsSlot0(int32_t port, uint32_t* count);
void PADEnableKeyboardPort(int32_t port, bool enable);
void PADResetKeyboardPort(int32_t port);

}  // extern "C"

namespace ruvive::pad {

// The process-wide table PADRead consults.
const KeyboardPortBindings& keyboard_port_bindings(int port);
// Every port's slots back to the defaults; the enabled flags stay (PADInit).
void reset_keyboard_slots_to_defaults();
// Both slots to the defaults and every port disabled (process start).
void reset_keyboard_bindings();
// The pad buttons of the twelve button bindings, in file order.
extern const uint16_t kKeyboardButtonOrder[12];

}  // namespace ruvive::pad
