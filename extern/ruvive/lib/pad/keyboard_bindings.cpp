#include "pad/keyboard_bindings.hpp"

#include <cstring>
#include <memory>

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_iostream.h>

#include "gfx/file_services.hpp"
#include "kit_config.hpp"
#include "pad/pad_files.hpp"
#include "pad/pad_log.hpp"

namespace ruvive::pad {

const uint16_t kKeyboardButtonOrder[12] = {0x0100, 0x0200, 0x0400, 0x0800, 0x1000, 0x0010,
                                           0x0040, 0x0020, 0x0008, 0x0004, 0x0001, 0x0002};

namespace {

constexpr uint32_t kMagic = 0x444E424B;  // "KBND"
constexpr int32_t kVersionMin = 3, kVersionMax = 4;
constexpr const char* kFileName = "keyboard_bindings.dat";
constexpr size_t kSlotBytes = 12 * 8 + 10 * 8;

KeyboardSlotBindings default_slot() {
  KeyboardSlotBindings s{};
  for (int i = 0; i < 12; ++i) s.buttons[i] = {-1, kKeyboardButtonOrder[i], 0};
  for (int i = 0; i < 10; ++i) s.axes[i] = {-1, uint16_t(i), 0};
  return s;
}

KeyboardPortBindings g_table[4] = {
    {{default_slot(), default_slot()}, 0},
    {{default_slot(), default_slot()}, 0},
    {{default_slot(), default_slot()}, 0},
    {{default_slot(), default_slot()}, 0},
};

bool valid_port(int32_t port) { return port >= 0 && port < 4; }
bool valid_slot(int32_t slot) { return slot == 0 || slot == 1; }

std::filesystem::path bindings_path() {
  const char* folder = user_folder();
  return folder ? path_from_utf8(folder) / kFileName : std::filesystem::path();
}

void slot_from_bytes(const uint8_t* p, KeyboardSlotBindings& s) {
  for (int i = 0; i < 12; ++i, p += 8) s.buttons[i] = {int32_t(get_le32(p)), get_le16(p + 4), get_le16(p + 6)};
  for (int i = 0; i < 10; ++i, p += 8) s.axes[i] = {int32_t(get_le32(p)), get_le16(p + 4), get_le16(p + 6)};
}

void append_slot(std::vector<uint8_t>& out, const KeyboardSlotBindings& s) {
  for (const KeyButtonBinding& b : s.buttons) {
    append_le32(out, uint32_t(b.key));
    append_le16(out, b.pad_button);
    append_le16(out, b.reserved);
  }
  for (const KeyAxisBinding& a : s.axes) {
    append_le32(out, uint32_t(a.key));
    append_le16(out, a.pad_axis);
    append_le16(out, a.reserved);
  }
}

// Stores the binding's key in the first entry of the list with the binding's pad input.
template <typename Binding, size_t N, typename Id>
int32_t bind_key(Binding (&list)[N], const Binding& binding, Id Binding::*id) {
  for (Binding& b : list) {
    if (b.*id == binding.*id) {
      b.key = binding.key;
      return 1;
    }
  }
  return 0;
}

bool slot_has_key(const KeyboardSlotBindings& s) {
  for (const KeyButtonBinding& b : s.buttons)
    if (b.key != -1) return true;
  for (const KeyAxisBinding& a : s.axes)
    if (a.key != -1) return true;
  return false;
}

}  // namespace

const KeyboardPortBindings& keyboard_port_bindings(int port) { return g_table[port]; }

void reset_keyboard_slots_to_defaults() {
  for (KeyboardPortBindings& p : g_table) p.slots[0] = p.slots[1] = default_slot();
}

void reset_keyboard_bindings() {
  reset_keyboard_slots_to_defaults();
  for (KeyboardPortBindings& p : g_table) p.enabled = 0;
}

}  // namespace ruvive::pad

using namespace ruvive::pad;

extern "C" void PADReadKeyboardBindings(void) {
  const std::filesystem::path path = bindings_path();
  if (path.empty()) return;
  SDL_IOStream* io = ruvive::open_io(path, "rb");
  if (!io) return;
  StreamCloser closer{io};
  int32_t version;
  if (!read_magic_and_version(io, kMagic, version)) {
    kInputLog.warn("keyboard_bindings.dat: invalid magic");
    return;
  }
  if (version < kVersionMin || version > kVersionMax) {
    kInputLog.warn("keyboard_bindings.dat: unsupported version {} (expected {} to {})", version, kVersionMin, kVersionMax);
    return;
  }
  if (SDL_SeekIO(io, 32, SDL_IO_SEEK_SET) != 32) {
    kInputLog.warn("keyboard_bindings.dat: unable to seek to bindings");
    return;
  }

  auto table = std::make_unique<KeyboardPortBindings[]>(4);
  for (int port = 0; port < 4; ++port) table[port] = g_table[port];
  const KeyboardSlotBindings defaults = default_slot();
  const int slots = version >= 4 ? 2 : 1;
  for (int port = 0; port < 4; ++port) {
    uint8_t bytes[1 + 2 * kSlotBytes];
    if (!ruvive::read_exact(io, bytes, 1 + slots * kSlotBytes)) {
      kInputLog.warn("keyboard_bindings.dat: truncated bindings for port {}", port);
      return;
    }
    KeyboardPortBindings& p = table[port];
    p.enabled = bytes[0] ? 1 : 0;
    for (int slot = 0; slot < slots; ++slot) slot_from_bytes(bytes + 1 + slot * kSlotBytes, p.slots[slot]);
    for (int slot = 0; slot < 2; ++slot) {
      KeyboardSlotBindings& s = p.slots[slot];
      bool buttons_ok = true, axes_ok = true;
      for (int i = 0; i < 12; ++i) buttons_ok &= s.buttons[i].pad_button == kKeyboardButtonOrder[i];
      for (int i = 0; i < 10; ++i) axes_ok &= s.axes[i].pad_axis == i;
      if (!buttons_ok) {
        kInputLog.warn("keyboard_bindings.dat port={} slot={}: corrupt button identifiers, resetting to defaults", port, slot);
        std::memcpy(s.buttons, defaults.buttons, sizeof s.buttons);
      }
      if (!axes_ok) {
        kInputLog.warn("keyboard_bindings.dat port={} slot={}: corrupt axis identifiers, resetting to defaults", port, slot);
        std::memcpy(s.axes, defaults.axes, sizeof s.axes);
      }
    }
    if (!slot_has_key(p.slots[0]) && !slot_has_key(p.slots[1])) p.enabled = 0;
  }
  for (int port = 0; port < 4; ++port) g_table[port] = table[port];
}

extern "C" void save_keyboard_bindings(void) {
  const std::filesystem::path path = bindings_path();
  if (path.empty() || ruvive::config_writes_suspended()) return;
  std::vector<uint8_t> bytes;
  append_le32(bytes, kMagic);
  append_le32(bytes, uint32_t(int32_t(kVersionMax)));
  bytes.resize(32, 0);
  for (const KeyboardPortBindings& port : g_table) {
    bytes.push_back(port.enabled ? 1 : 0);
    for (const KeyboardSlotBindings& slot : port.slots) append_slot(bytes, slot);
  }
  const std::string shown = ruvive::path_to_utf8(path);
  ruvive::AtomicFileWriter writer;
  if (!writer.open(path, ruvive::AtomicFileWriter::kFresh)) {
    kInputLog.warn("save_keyboard_bindings: failed to open {} for writing: {}", shown, SDL_GetError());
    return;
  }
  if (!ruvive::write_exact(writer.stream(), bytes.data(), bytes.size()) || !writer.commit())
    kInputLog.warn("save_keyboard_bindings: failed to write {}: {}", shown, SDL_GetError());
}

extern "C" int32_t PADBindKeyToButton(int32_t port, int32_t slot, const KeyButtonBinding* binding) {
  if (!valid_port(port) || !valid_slot(slot) || !binding) return 0;
  return bind_key(g_table[port].slots[slot].buttons, *binding, &KeyButtonBinding::pad_button);
}

extern "C" int32_t PADBindKeyToButtonSlot0(int32_t port, const KeyButtonBinding* binding) {
  return PADBindKeyToButton(port, 0, binding);
}

extern "C" int32_t PADBindKeysToButtons(int32_t port, const KeyButtonBinding* bindings) {
  if (!bindings) return 0;
  for (int i = 0; i < 12; ++i)
    if (!PADBindKeyToButton(port, 0, &bindings[i])) return 0;
  return 1;
}

extern "C" int32_t PADBindKeyToAxis(int32_t port, int32_t slot, const KeyAxisBinding* binding) {
  if (!valid_port(port) || !valid_slot(slot) || !binding) return 0;
  return bind_key(g_table[port].slots[slot].axes, *binding, &KeyAxisBinding::pad_axis);
}

extern "C" int32_t PADBindKeyToAxisSlot0(int32_t port, const KeyAxisBinding* binding) {
  return PADBindKeyToAxis(port, 0, binding);
}

extern "C" int32_t PADBindKeysToAxes(int32_t port, const KeyAxisBinding* bindings) {
  if (!bindings) return 0;
  for (int i = 0; i < 10; ++i)
    if (!PADBindKeyToAxis(port, 0, &bindings[i])) return 0;
  return 1;
}

extern "C" const KeyButtonBinding* PADKeyboardButtonBindings(int32_t port, int32_t slot, uint32_t* count) {
  if (count) *count = 0;
  if (!valid_port(port) || !valid_slot(slot) || !g_table[port].enabled) return nullptr;
  if (count) *count = 12;
  return g_table[port].slots[slot].buttons;
}

extern "C" const KeyButtonBinding* PADKeyboardButtonBindingsSlot0(int32_t port, uint32_t* count) {
  return PADKeyboardButtonBindings(port, 0, count);
}

extern "C" const KeyAxisBinding* PADKeyboardAxisBindings(int32_t port, int32_t slot, uint32_t* count) {
  if (count) *count = 0;
  if (!valid_port(port) || !valid_slot(slot) || !g_table[port].enabled) return nullptr;
  if (count) *count = 10;
  return g_table[port].slots[slot].axes;
}

extern "C" const KeyAxisBinding* PADKeyboardAxisBindingsSlot0(int32_t port, uint32_t* count) {
  return PADKeyboardAxisBindings(port, 0, count);
}

extern "C" void PADEnableKeyboardPort(int32_t port, bool enable) {
  if (valid_port(port)) g_table[port].enabled = enable ? 1 : 0;
}

extern "C" void PADResetKeyboardPort(int32_t port) {
  if (!valid_port(port)) return;
  g_table[port].slots[0] = g_table[port].slots[1] = default_slot();
  g_table[port].enabled = 0;
}
