#include "pad/controller_mapping.hpp"

#include <array>
#include <cstring>
#include <system_error>
#include <vector>

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_joystick.h>
#include <fmt/format.h>

#include "input.hpp"
#include "gfx/file_services.hpp"
#include "kit_config.hpp"
#include "pad/controller_mapping_file.hpp"
#include "pad/keyboard_bindings.hpp"
#include "pad/pad_files.hpp"
#include "pad/pad.hpp"
#include "pad/pad_log.hpp"

namespace fs = std::filesystem;

namespace ruvive::pad {
namespace {

constexpr int32_t kSouth = 0, kEast = 1, kWest = 2, kNorth = 3, kBack = 4, kStart = 6, kLeftShoulder = 9,
                  kRightShoulder = 10, kUp = 11, kDown = 12, kLeft = 13, kRight = 14, kMisc3 = 22, kMisc4 = 23;

using ButtonTable = std::array<PadButtonMapping, kPadButtonMappingCount>;

ButtonTable table(int32_t a_src, uint16_t second, int32_t second_src, uint16_t third, int32_t third_src, int32_t y_src,
                  int32_t z_src, int32_t l_src, int32_t r_src) {
  return {{{a_src, PAD_BUTTON_A, 0},
           {second_src, second, 0},
           {third_src, third, 0},
           {y_src, PAD_BUTTON_Y, 0},
           {kStart, PAD_BUTTON_START, 0},
           {z_src, PAD_TRIGGER_Z, 0},
           {l_src, PAD_TRIGGER_L, 0},
           {r_src, PAD_TRIGGER_R, 0},
           {kUp, PAD_BUTTON_UP, 0},
           {kDown, PAD_BUTTON_DOWN, 0},
           {kLeft, PAD_BUTTON_LEFT, 0},
           {kRight, PAD_BUTTON_RIGHT, 0}}};
}

std::array<ButtonTable, 13> builtin_tables() {
  std::array<ButtonTable, 13> t;
  const ButtonTable standard =
      table(kSouth, PAD_BUTTON_B, kEast, PAD_BUTTON_X, kWest, kNorth, kRightShoulder, -1, -1);
  const ButtonTable swapped = table(kEast, PAD_BUTTON_B, kSouth, PAD_BUTTON_X, kNorth, kWest, kRightShoulder, -1, -1);
  for (ButtonTable& entry : t) entry = standard;
  t[7] = t[10] = swapped;
  t[11] = table(kSouth, PAD_BUTTON_X, kEast, PAD_BUTTON_B, kWest, kNorth, kRightShoulder, kMisc3, kMisc4);
  t[12] = table(kSouth, PAD_BUTTON_X, kEast, PAD_BUTTON_B, kWest, kNorth, kBack, kLeftShoulder, kRightShoulder);
  return t;
}

std::array<ButtonTable, 13> g_tables = builtin_tables();
bool g_tables_locked = false;
std::string g_last_name_key;

const PadAxisMapping kDefaultAxes[kPadAxisMappingCount] = {
    {SDL_GAMEPAD_AXIS_LEFTX, 1, -1, 0, 0},         {SDL_GAMEPAD_AXIS_LEFTX, -1, -1, 1, 0},
    {SDL_GAMEPAD_AXIS_LEFTY, -1, -1, 2, 0},        {SDL_GAMEPAD_AXIS_LEFTY, 1, -1, 3, 0},
    {SDL_GAMEPAD_AXIS_RIGHTX, 1, -1, 4, 0},        {SDL_GAMEPAD_AXIS_RIGHTX, -1, -1, 5, 0},
    {SDL_GAMEPAD_AXIS_RIGHTY, -1, -1, 6, 0},       {SDL_GAMEPAD_AXIS_RIGHTY, 1, -1, 7, 0},
    {SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 1, -1, 8, 0},  {SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 1, -1, 9, 0},
};

const ButtonTable& table_for(int32_t layout) { return g_tables[layout >= 1 && layout <= 12 ? layout : 1]; }

bool g_virtual_as_devices = false;

bool is_virtual(const ControllerRecord& r) { return is_virtual_controller(r); }

}  // namespace

std::string sanitize_mapping_name(const std::string& name) {
  std::string out;
  for (char c : name)
    if (c != '/' && c != '\\' && c != '\0') out += c;
  for (size_t at; (at = out.find("..")) != std::string::npos;) out.erase(at, 2);
  return out;
}

fs::path mapping_file_path(const ControllerRecord& r, const std::string& name) {
  const char* folder_text = user_folder();
  if (!folder_text) return {};
  const fs::path folder = path_from_utf8(folder_text);
  const std::string suffix = fmt::format("_{:04X}_{:04X}.controller", r.vendor_id, r.product_id);
  if (!name.empty() && name[0] == '#') {
    // A name key instead of a device name: use the newest mapping file of the same device.
    std::error_code ec;
    fs::path best;
    fs::file_time_type best_time{};
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string file = path_to_utf8(it->path().filename());
      if (file.size() <= suffix.size() || file[0] == '#' ||
          file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
      std::error_code ec2;
      if (!it->is_regular_file(ec2)) continue;
      const fs::file_time_type t = it->last_write_time(ec2);
      if (ec2) continue;
      if (best.empty() || t > best_time) {
        best = it->path();
        best_time = t;
      }
    }
    if (!best.empty()) {
      if (name != g_last_name_key) {
        g_last_name_key = name;
        kInputLog.info("Controller reports Steam's name key \"{}\"; using its mappings in \"{}\"", name,
                       path_to_utf8(best.filename()));
      }
      return best;
    }
  }
  return folder / path_from_utf8(sanitize_mapping_name(name) + suffix);
}

bool is_virtual_controller(const ControllerRecord& r) {
  return !g_virtual_as_devices && SDL_IsJoystickVirtual(r.instance);
}

namespace detail {
void treat_virtual_controllers_as_devices(bool enable) { g_virtual_as_devices = enable; }
}  // namespace detail

void reset_mapping_state() {
  g_virtual_as_devices = false;
  g_tables = builtin_tables();
  g_tables_locked = false;
  g_last_name_key.clear();
}

void set_mapping_tables_locked(bool locked) { g_tables_locked = locked; }

const PadAxisMapping* default_axis_mapping() { return kDefaultAxes; }

int32_t layout_type_of(const ControllerRecord& r) {
  const int32_t type = SDL_GetGamepadType(r.gamepad);
  return type == 7 && r.product_id == 0x2073 ? PAD_LAYOUT_TYPE7_2073 : type;
}

}  // namespace ruvive::pad

using namespace ruvive::pad;
using ruvive::pad::kInputLog;

namespace {

bool valid_port(int32_t port) { return port >= 0 && port < 4; }

ControllerRecord* record_of_port(int32_t port) { return valid_port(port) ? ruvive::input::controller_for_port(port) : nullptr; }

}  // namespace

extern "C" void PADDropMissingTriggerClicks(ControllerRecord* r) {
  if (!r || SDL_GamepadHasButton(r->gamepad, SDL_GamepadButton(22))) return;
  bool changed = false;
  for (PadButtonMapping& m : r->button_mappings) {
    if ((m.pad_button == PAD_TRIGGER_L || m.pad_button == PAD_TRIGGER_R) && (m.native_button == 22 || m.native_button == 23)) {
      m.native_button = -1;
      changed = true;
    }
  }
  if (changed) {
    const char* name = SDL_GetGamepadName(r->gamepad);
    kInputLog.info("{} has no trigger click: L and R follow the analog triggers", name ? name : "");
  }
}

extern "C" void PADApplyDefaultButtonMap(ControllerRecord* r) {
  if (!r) return;
  const int32_t layout = layout_type_of(*r);
  const auto& t = table_for(layout);
  std::memcpy(r->button_mappings, t.data(), sizeof r->button_mappings);
  if (layout == 11) PADDropMissingTriggerClicks(r);
}

extern "C" void __PADLoadMapping(ControllerRecord* r) {
  if (!r) return;
  const int port = SDL_GetGamepadPlayerIndex(r->gamepad);
  if (port < 0) return;
  if (!r->mapping_loaded) {
    PADApplyDefaultButtonMap(r);
    std::memcpy(r->axis_mappings, kDefaultAxes, sizeof r->axis_mappings);
    r->mapping_loaded = 1;
  }
  // Without a configuration folder the defaults stay: a controller must work without files.
  if (!ruvive::user_folder() || is_virtual(*r)) return;
  const char* name = SDL_GetGamepadName(r->gamepad);
  const fs::path path = mapping_file_path(*r, name ? name : "");
  SDL_IOStream* io = ruvive::open_io(path, "rb");
  if (!io) return;
  StreamCloser closer{io};
  const std::string shown = ruvive::path_to_utf8(path);

  // No valid file is longer than this: read what is there, up to that, and decode it.
  std::vector<uint8_t> bytes(kMappingFileMaxBytes);
  size_t got = 0;
  while (got < bytes.size()) {
    const size_t n = SDL_ReadIO(io, bytes.data() + got, bytes.size() - got);
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  MappingFileRecord m;
  const MappingFileResult result = decode_mapping_file(bytes, port, m);
  switch (result.status) {
    case MappingFileStatus::kOk: break;
    case MappingFileStatus::kBadMagic: kInputLog.warn("Invalid controller mapping magic!"); return;
    case MappingFileStatus::kBadVersion:
      kInputLog.warn("Invalid controller mapping version! (Expected {0}..{1}, found {2})", kMappingVersionMin,
                     kMappingVersionMax, result.version);
      return;
    case MappingFileStatus::kShortHeader:
      kInputLog.warn("Unable to read controller bindings header! Path: \"{}\"", shown);
      return;
    case MappingFileStatus::kBadPort: return;
    case MappingFileStatus::kShortRecord: kInputLog.warn("Unable to read controller bindings! Path: \"{}\"", shown); return;
  }
  r->settings = m.settings;
  std::memcpy(r->button_mappings, m.buttons, sizeof m.buttons);
  std::memcpy(r->axis_mappings, m.axes, sizeof m.axes);
  if (m.has_extras) {
    r->rumble_low = m.rumble_low;
    r->rumble_high = m.rumble_high;
    if (m.has_flag) r->flag_byte = m.flag_byte;
  }
  if (!valid_axis_mappings(r->axis_mappings)) {
    kInputLog.warn("__PADLoadMapping port={}: corrupt axis data in file, resetting axes to defaults", port);
    std::memcpy(r->axis_mappings, kDefaultAxes, sizeof r->axis_mappings);
  }
  if (!valid_button_mappings(r->button_mappings)) {
    kInputLog.warn("__PADLoadMapping port={}: corrupt button data in file, resetting buttons to defaults", port);
    PADApplyDefaultButtonMap(r);
  } else {
    PADDropMissingTriggerClicks(r);
  }
}

extern "C" void PADEnsureMappingLoaded(ControllerRecord* r) {
  if (r && !r->mapping_loaded) __PADLoadMapping(r);
}

extern "C" void PADStoreMaps(void) {
  if (ruvive::config_writes_suspended() || !ruvive::user_folder()) return;
  for (size_t i = 0; i < ruvive::input::controller_count(); ++i) {
    ControllerRecord* r = ruvive::input::controller_at(i);
    PADEnsureMappingLoaded(r);
    // A controller without a port never had its mapping loaded: writing its empty mappings would
    // replace a stored file with nothing useful.
    if (!r->mapping_loaded || is_virtual(*r)) continue;
    const fs::path path = mapping_file_path(*r, ruvive::input::controller_name(r->instance));
    const std::string shown = ruvive::path_to_utf8(path);
    ruvive::AtomicFileWriter writer;
    if (!writer.open(path, ruvive::AtomicFileWriter::kCopyIfExists)) {
      kInputLog.warn("Unable to open controller bindings! Path: \"{}\": {}", shown, SDL_GetError());
      continue;
    }
    const bool per_port = r->is_adapter != 0;
    std::vector<uint8_t> header;
    append_le32(header, kMappingMagic);
    append_le32(header, uint32_t(kMappingVersionMax));
    header.push_back(per_port ? 1 : 0);
    header.resize(32, 0);
    int64_t offset = 32;
    if (per_port) {
      const int port = SDL_GetGamepadPlayerIndex(r->gamepad);
      if (port < 0 || port > 3) {
        kInputLog.warn("Unable to write controller bindings for invalid port {}! Path: \"{}\"", port, shown);
        continue;
      }
      offset += int64_t(kMappingRecordBytes) * port;
    }
    std::vector<uint8_t> record;
    append_mapping_record(record, r->settings, r->button_mappings, r->axis_mappings);
    if (!per_port) {
      append_le16(record, r->rumble_low);
      append_le16(record, r->rumble_high);
      record.push_back(r->flag_byte);
    }
    if (!ruvive::write_exact_at(writer.stream(), 0, header.data(), header.size()) ||
        !ruvive::write_exact_at(writer.stream(), offset, record.data(), record.size()) || !writer.commit())
      kInputLog.warn("Unable to write controller bindings! Path: \"{}\": {}", shown, SDL_GetError());
  }
  save_keyboard_bindings();
}

extern "C" void PADSetDefaultMapping(const PadButtonMapping* mappings, int32_t layout_type) {
  if (g_tables_locked) kInputLog.fatal("PADSetDefaultMapping called after PADInit()!");
  if (!mappings || layout_type < 1 || layout_type > 12) return;
  std::memcpy(g_tables[layout_type].data(), mappings, sizeof(ButtonTable));
}

extern "C" void PADGetDefaultMapping(PadDefaultMapping* out, int32_t layout_type) {
  if (!out) return;
  std::memcpy(out->buttons, table_for(layout_type >= 2 && layout_type <= 12 ? layout_type : 1).data(), sizeof out->buttons);
  std::memcpy(out->axes, kDefaultAxes, sizeof out->axes);
}

extern "C" void PADResetAxisMap(int32_t port) {
  ControllerRecord* r = record_of_port(port);
  if (!r) return;
  PADApplyDefaultButtonMap(r);
  std::memcpy(r->axis_mappings, kDefaultAxes, sizeof r->axis_mappings);
}

extern "C" bool PADHasDefaultMapping(int32_t port) {
  ControllerRecord* r = record_of_port(port);
  if (!r) return false;
  PADEnsureMappingLoaded(r);
  const ButtonTable& t = table_for(layout_type_of(*r));
  for (int i = 0; i < kPadButtonMappingCount; ++i)
    if (r->button_mappings[i].native_button != t[i].native_button || r->button_mappings[i].pad_button != t[i].pad_button)
      return false;
  for (int i = 0; i < kPadAxisMappingCount; ++i) {
    const PadAxisMapping &a = r->axis_mappings[i], &d = kDefaultAxes[i];
    if (a.native_axis != d.native_axis || a.sign != d.sign || a.native_button != d.native_button ||
        a.pad_axis != d.pad_axis || a.reserved != d.reserved)
      return false;
  }
  return true;
}

extern "C" void PADRemapButton(int32_t port, const PadButtonMapping* mapping) {
  ControllerRecord* r = record_of_port(port);
  if (!r || !mapping || is_virtual(*r)) return;
  for (PadButtonMapping& m : r->button_mappings) {
    if (m.pad_button == mapping->pad_button) {
      m = *mapping;
      return;
    }
  }
}

extern "C" void PADRemapAllButtons(int32_t port, const PadButtonMapping* mappings) {
  if (!mappings) return;
  for (int i = 0; i < kPadButtonMappingCount; ++i) PADRemapButton(port, &mappings[i]);
}

extern "C" void PADRemapAxis(int32_t port, const PadAxisMapping* mapping) {
  ControllerRecord* r = record_of_port(port);
  if (!r || !mapping || is_virtual(*r)) return;
  for (PadAxisMapping& m : r->axis_mappings) {
    if (m.pad_axis == mapping->pad_axis) {
      m = *mapping;
      return;
    }
  }
}

extern "C" void PADRemapAllAxes(int32_t port, const PadAxisMapping* mappings) {
  if (!mappings) return;
  for (int i = 0; i < kPadAxisMappingCount; ++i) PADRemapAxis(port, &mappings[i]);
}

extern "C" PadButtonMapping* PADButtonMapOfPort(int32_t port, uint32_t* count) {
  if (count) *count = 0;
  ControllerRecord* r = record_of_port(port);
  if (!r) return nullptr;
  PADEnsureMappingLoaded(r);
  if (count) *count = kPadButtonMappingCount;
  return r->button_mappings;
}

extern "C" PadAxisMapping* PADAxisMapOfPort(int32_t port, uint32_t* count) {
  if (count) *count = 0;
  ControllerRecord* r = record_of_port(port);
  if (!r) return nullptr;
  PADEnsureMappingLoaded(r);
  if (count) *count = kPadAxisMappingCount;
  return r->axis_mappings;
}

extern "C" PadSettingsBlock* PADSettingsOfPort(int32_t port) {
  ControllerRecord* r = record_of_port(port);
  return r ? &r->settings : nullptr;
}

extern "C" const char* PADButtonName(uint16_t pad_button) {
  switch (pad_button) {
    case PAD_BUTTON_LEFT: return "Left";
    case PAD_BUTTON_RIGHT: return "Right";
    case PAD_BUTTON_DOWN: return "Down";
    case PAD_BUTTON_UP: return "Up";
    case PAD_TRIGGER_Z: return "Z";
    case PAD_TRIGGER_R: return "R";
    case PAD_TRIGGER_L: return "L";
    case PAD_BUTTON_A: return "A";
    case PAD_BUTTON_B: return "B";
    case PAD_BUTTON_X: return "X";
    case PAD_BUTTON_Y: return "Y";
    case PAD_BUTTON_START: return "Start";
    default: return nullptr;
  }
}

extern "C" const char* PADAxisName(uint16_t pad_axis) {
  static const char* const names[10] = {"Left X+",  "Left X-",  "Left Y+",  "Left Y-",   "Right X+",
                                        "Right X-", "Right Y+", "Right Y-", "Trigger L", "Trigger R"};
  return pad_axis < 10 ? names[pad_axis] : nullptr;
}

extern "C" const char* PADAxisDirectionName(uint16_t pad_axis) {
  static const char* const names[10] = {"Right", "Left", "Up", "Down", "Right", "Left", "Up", "Down", "N/A", "N/A"};
  return pad_axis < 10 ? names[pad_axis] : nullptr;
}

extern "C" const char* PADNativeButtonName(int32_t native_button) {
  if (native_button == PAD_NATIVE_LEFT_TRIGGER) return SDL_GetGamepadStringForAxis(SDL_GAMEPAD_AXIS_LEFT_TRIGGER);
  if (native_button == PAD_NATIVE_RIGHT_TRIGGER) return SDL_GetGamepadStringForAxis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER);
  return SDL_GetGamepadStringForButton(SDL_GamepadButton(native_button));
}

extern "C" const char* PADNativeAxisName(int32_t native_axis) {
  return SDL_GetGamepadStringForAxis(SDL_GamepadAxis(native_axis));
}

extern "C" int32_t PADFirstPressedNativeButton(int32_t port) {
  ControllerRecord* r = record_of_port(port);
  if (!r) return -1;
  for (int32_t b = 0; b <= 25; ++b)
    if (SDL_GetGamepadButton(r->gamepad, SDL_GamepadButton(b))) return b;
  return -1;
}

extern "C" void PADFirstDeflectedNativeAxis(int32_t port, int32_t* axis, int32_t* sign) {
  int32_t found_axis = -1, found_sign = 1;
  if (ControllerRecord* r = record_of_port(port)) {
    for (int32_t a = 0; a < 4 && found_axis < 0; ++a) {
      const int16_t v = SDL_GetGamepadAxis(r->gamepad, SDL_GamepadAxis(a));
      if (v > 0x3FFF) found_axis = a, found_sign = 1;
      else if (v < -0x3FFF) found_axis = a, found_sign = -1;
    }
    for (int32_t a = 4; a < 6 && found_axis < 0; ++a)
      if (SDL_GetGamepadAxis(r->gamepad, SDL_GamepadAxis(a)) > 0x3FFF) found_axis = a, found_sign = 1;
  }
  if (axis) *axis = found_axis;
  if (sign) *sign = found_sign;
}
