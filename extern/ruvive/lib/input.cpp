#include "input.hpp"

#include <SDL3/SDL.h>
#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "gfx/file_services.hpp"
#include "kit_config.hpp"
#include "log.hpp"

namespace ruvive::input {
namespace {

constexpr LogModule kLog{"ruvive::input"};

absl::flat_hash_map<SDL_JoystickID, ControllerRecord> g_controllers;
std::vector<SDL_JoystickID> g_arrival_order;  // decides which controller counts as "first"
PortPreferences g_preferences;
bool g_preferences_loaded = false;

class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool u8(uint8_t& out) { return take(&out, 1); }
  bool u16(uint16_t& out) {
    uint8_t b[2];
    if (!take(b, 2)) return false;
    out = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
  }
  bool u32(uint32_t& out) {
    uint8_t b[4];
    if (!take(b, 4)) return false;
    out = uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
    return true;
  }
  bool text(std::string& out) {
    uint32_t length = 0;
    if (!u32(length) || length > kPortStringCap || length > bytes_.size() - offset_) {
      return false;
    }
    out.assign(reinterpret_cast<const char*>(bytes_.data() + offset_), length);
    offset_ += length;
    return true;
  }

 private:
  bool take(void* out, size_t count) {
    if (bytes_.size() - offset_ < count) return false;
    std::memcpy(out, bytes_.data() + offset_, count);
    offset_ += count;
    return true;
  }
  std::span<const uint8_t> bytes_;
  size_t offset_ = 0;
};

void put_u16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void put_u32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<uint8_t>(value >> shift));
  }
}

void put_text(std::vector<uint8_t>& out, const std::string& text) {
  const uint32_t length = static_cast<uint32_t>(std::min<size_t>(text.size(), kPortStringCap));
  put_u32(out, length);
  out.insert(out.end(), text.begin(), text.begin() + length);
}

std::filesystem::path preferences_path() {
  const char* folder = user_folder();
  if (folder == nullptr) {
    return {};
  }
  return std::filesystem::path(folder) / kPortFileName;
}

void load_preferences() {
  if (g_preferences_loaded) {
    return;
  }
  g_preferences_loaded = true;
  const auto path = preferences_path();
  if (path.empty()) {
    return;
  }
  SDL_IOStream* file = open_io(path, "rb");
  if (file == nullptr) {
    return;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  size_t read = 0;
  // A valid file is a few kilobytes at most; read a little beyond that so an oversized one fails.
  while ((read = SDL_ReadIO(file, chunk, sizeof(chunk))) > 0 && bytes.size() < 65536) {
    bytes.insert(bytes.end(), chunk, chunk + read);
  }
  close_io(file);
  if (const auto decoded = decode_port_preferences(bytes)) {
    g_preferences = *decoded;
  } else {
    kLog.warn("Ignoring invalid controller port preference file '{}'", path_to_utf8(path));
  }
}

void save_preferences() {
  if (config_writes_suspended()) {
    return;
  }
  const auto path = preferences_path();
  if (path.empty()) {
    return;
  }
  AtomicFileWriter writer;
  if (!writer.open(path)) {
    kLog.warn("Failed to open controller port preference file '{}': {}", path_to_utf8(path), SDL_GetError());
    return;
  }
  const std::vector<uint8_t> bytes = encode_port_preferences(g_preferences);
  if (!write_exact(writer.stream(), bytes.data(), bytes.size()) || !writer.commit()) {
    kLog.warn("Failed to write controller port preference file '{}': {}", path_to_utf8(path), SDL_GetError());
  }
}

GamepadIdentity identity_of(SDL_JoystickID instance, SDL_Gamepad* gamepad) {
  GamepadIdentity identity;
  char guid[33] = {};
  SDL_GUIDToString(SDL_GetGamepadGUIDForID(instance), guid, sizeof(guid));
  identity.guid = guid;
  const char* serial = SDL_GetGamepadSerial(gamepad);
  identity.serial = serial != nullptr ? normalize_serial(serial) : std::string();
  identity.vendor = SDL_GetGamepadVendor(gamepad);
  identity.product = SDL_GetGamepadProduct(gamepad);
  return identity;
}

std::string name_or_unknown(SDL_Gamepad* gamepad) {
  const char* name = SDL_GetGamepadName(gamepad);
  return name != nullptr ? std::string(name) : std::string("unknown");
}

void apply_preferences() {
  load_preferences();
  const auto& ports = g_preferences.ports;
  if (std::all_of(ports.begin(), ports.end(), [](const PortPreference& p) { return p.kind == kNoPreference; })) {
    return;
  }
  for (const SDL_JoystickID id : g_arrival_order) {
    SDL_Gamepad* gamepad = g_controllers[id].gamepad;
    const int index = SDL_GetGamepadPlayerIndex(gamepad);
    if (index >= 0 && index < kPortCount && ports[index].kind != kNoPreference) {
      SDL_SetGamepadPlayerIndex(gamepad, -1);
    }
  }
  std::vector<SDL_JoystickID> placed;
  for (int port = 0; port < kPortCount; ++port) {
    if (ports[port].kind != kPortOwned) {
      continue;
    }
    SDL_JoystickID weak = 0;
    SDL_JoystickID strong = 0;
    for (const SDL_JoystickID id : g_arrival_order) {
      if (std::find(placed.begin(), placed.end(), id) != placed.end()) {
        continue;
      }
      const int match = match_preference(ports[port], identity_of(id, g_controllers[id].gamepad));
      if (match == 2) {
        strong = id;
        break;
      }
      if (match == 1 && weak == 0) {
        weak = id;
      }
    }
    const SDL_JoystickID chosen = strong != 0 ? strong : weak;
    if (chosen != 0) {
      SDL_SetGamepadPlayerIndex(g_controllers[chosen].gamepad, port);
      placed.push_back(chosen);
    }
  }
}

void ensure_port_zero() {
  if (g_preferences.ports[0].kind != kNoPreference) {
    return;
  }
  // Controllers that a preference placed on their port are taken for port 0 only when no other
  // controller is there to take, so a port assignment holds whenever it can.
  SDL_JoystickID port_zero = 0;
  SDL_JoystickID first_real[2] = {0, 0};     // [free, placed by a preference]
  SDL_JoystickID first_virtual[2] = {0, 0};
  for (const SDL_JoystickID id : g_arrival_order) {
    const int index = SDL_GetGamepadPlayerIndex(g_controllers[id].gamepad);
    if (index == 0) {
      port_zero = id;
      continue;
    }
    const int owned = index > 0 && index < kPortCount && g_preferences.ports[index].kind == kPortOwned ? 1 : 0;
    SDL_JoystickID& slot = SDL_IsJoystickVirtual(id) ? first_virtual[owned] : first_real[owned];
    slot = slot != 0 ? slot : id;
  }
  SDL_JoystickID candidate = 0;
  for (const SDL_JoystickID choice : {first_real[0], first_virtual[0], first_real[1], first_virtual[1]}) {
    if (candidate == 0) {
      candidate = choice;
    }
  }
  if (candidate == 0) {
    return;
  }
  if (port_zero != 0 && (!SDL_IsJoystickVirtual(port_zero) || SDL_IsJoystickVirtual(candidate))) {
    return;
  }
  SDL_Gamepad* moving = g_controllers[candidate].gamepad;
  if (port_zero != 0) {
    SDL_SetGamepadPlayerIndex(g_controllers[port_zero].gamepad, SDL_GetGamepadPlayerIndex(moving));
  }
  SDL_SetGamepadPlayerIndex(moving, 0);
  kLog.info("Controller '{}' moved to port 0", name_or_unknown(moving));
}

}  // namespace

std::vector<uint8_t> encode_port_preferences(const PortPreferences& preferences) {
  std::vector<uint8_t> out;
  put_u32(out, kPortFileMagic);
  put_u32(out, kPortFileVersion);
  for (const PortPreference& port : preferences.ports) {
    out.push_back(port.kind);
    put_text(out, port.guid);
    put_text(out, port.serial);
  }
  put_u16(out, preferences.fallback_rumble_low);
  put_u16(out, preferences.fallback_rumble_high);
  return out;
}

std::optional<PortPreferences> decode_port_preferences(std::span<const uint8_t> bytes) {
  ByteReader reader(bytes);
  uint32_t magic = 0;
  uint32_t version = 0;
  if (!reader.u32(magic) || !reader.u32(version) || magic != kPortFileMagic || (version != 2 && version != 3)) {
    return std::nullopt;
  }
  PortPreferences preferences;
  for (PortPreference& port : preferences.ports) {
    if (!reader.u8(port.kind) || port.kind > kPortOwned || !reader.text(port.guid) || !reader.text(port.serial)) {
      return std::nullopt;
    }
  }
  if (version == 3 &&
      (!reader.u16(preferences.fallback_rumble_low) || !reader.u16(preferences.fallback_rumble_high))) {
    return std::nullopt;
  }
  return preferences;
}

std::string normalize_serial(std::string_view serial) {
  std::string out;
  for (const char c : serial) {
    if (c == '-' || c == ':') {
      continue;
    }
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

int match_preference(const PortPreference& stored, const GamepadIdentity& pad) {
  if (stored.guid.empty()) {
    return 0;
  }
  const std::string stored_serial = normalize_serial(stored.serial);
  const bool serials_equal = !stored_serial.empty() && !pad.serial.empty() && stored_serial == pad.serial;
  if (stored.guid == pad.guid) {
    return stored.serial.empty() || serials_equal ? 2 : 0;
  }
  if (!serials_equal) {
    return 0;
  }
  Uint16 vendor = 0;
  Uint16 product = 0;
  SDL_GetJoystickGUIDInfo(SDL_StringToGUID(stored.guid.c_str()), &vendor, &product, nullptr, nullptr);
  return vendor != 0 && vendor == pad.vendor && product != 0 && product == pad.product ? 1 : 0;
}

void initialize() {
  SDL_InitFlags flags = SDL_INIT_JOYSTICK | SDL_INIT_GAMEPAD | SDL_INIT_SENSOR;
  if (is_headless()) {
    SDL_SetHint("SDL_JOYSTICK_LINUX_CLASSIC", "1");
    SDL_SetHint("SDL_JOYSTICK_HIDAPI", "0");
  } else {
    flags |= SDL_INIT_HAPTIC;
  }
  if (!SDL_InitSubSystem(flags)) {
    kLog.fatal("Failed to initialize SDL subsystems: {}", SDL_GetError());
  }
}

void shutdown() {
  for (const SDL_JoystickID id : g_arrival_order) {
    const ControllerRecord& record = g_controllers[id];
    if (record.has_rumble) {
      SDL_RumbleGamepad(record.gamepad, 0, 0, 0);
    }
  }
}

int32_t add_controller(SDL_JoystickID instance) {
  SDL_Gamepad* gamepad = SDL_OpenGamepad(instance);
  if (gamepad == nullptr) {
    return -1;
  }
  const uint16_t vendor = SDL_GetGamepadVendor(gamepad);
  const uint16_t product = SDL_GetGamepadProduct(gamepad);
  if (vendor == kRefusedVendorId && product == kRefusedProductId) {
    SDL_CloseGamepad(gamepad);
    return -1;
  }
  const SDL_PropertiesID props = SDL_GetGamepadProperties(gamepad);
  ControllerRecord record;
  record.gamepad = gamepad;
  record.instance = static_cast<int32_t>(instance);
  record.vendor_id = vendor;
  record.product_id = product;
  record.is_adapter = vendor == kAdapterVendorId && product == kAdapterProductId;
  const int type = SDL_GetGamepadType(gamepad);
  record.settings.emulate_triggers =
      !(record.is_adapter || (type == kNoTriggerEmulationGamepadType && product == kNoTriggerEmulationProductId));
  record.has_rumble = SDL_GetBooleanProperty(props, SDL_PROP_GAMEPAD_CAP_RUMBLE_BOOLEAN, true);
  record.has_rgb_led = SDL_GetBooleanProperty(props, SDL_PROP_GAMEPAD_CAP_RGB_LED_BOOLEAN, false);

  const SDL_JoystickID key = SDL_GetGamepadID(gamepad);
  if (auto it = g_controllers.find(key); it != g_controllers.end()) {
    // SDL may report one gamepad as added twice; opening it again took a second reference, which
    // the record does not keep.
    SDL_CloseGamepad(it->second.gamepad);
    it->second = record;
  } else {
    g_controllers.emplace(key, record);
    g_arrival_order.push_back(key);
  }
  apply_preferences();
  ensure_port_zero();
  kLog.info("Added controller '{}' (instance {}, vid {:04x}, pid {:04x}, type {}, port {})", name_or_unknown(gamepad),
            instance, vendor, product, type, SDL_GetGamepadPlayerIndex(gamepad));
  return static_cast<int32_t>(instance);
}

void remove_controller(SDL_JoystickID instance) {
  const auto it = g_controllers.find(instance);
  if (it == g_controllers.end()) {
    return;
  }
  kLog.info("Removed controller '{}' (instance {})", name_or_unknown(it->second.gamepad), instance);
  SDL_CloseGamepad(it->second.gamepad);
  g_controllers.erase(it);
  std::erase(g_arrival_order, instance);
  apply_preferences();
  ensure_port_zero();
}

ControllerRecord* controller_for_port(int32_t port) {
  for (const SDL_JoystickID id : g_arrival_order) {
    ControllerRecord& record = g_controllers[id];
    if (SDL_GetGamepadPlayerIndex(record.gamepad) == port) {
      return &record;
    }
  }
  return nullptr;
}

int32_t port_of_instance(SDL_JoystickID instance) {
  const auto it = g_controllers.find(instance);
  return it == g_controllers.end() ? -1 : SDL_GetGamepadPlayerIndex(it->second.gamepad);
}

SDL_JoystickID instance_on_port(int32_t port) {
  for (const SDL_JoystickID id : g_arrival_order) {
    if (SDL_GetGamepadPlayerIndex(g_controllers[id].gamepad) == port) {
      return id;
    }
  }
  return 0;
}

std::string controller_name(SDL_JoystickID instance) {
  const auto it = g_controllers.find(instance);
  if (it == g_controllers.end()) {
    return {};
  }
  const char* name = SDL_GetGamepadName(it->second.gamepad);
  return name != nullptr ? std::string(name) : std::string();
}

void rumble(SDL_JoystickID instance, uint16_t low, uint16_t high, uint32_t duration_ms) {
  const auto it = g_controllers.find(instance);
  if (it != g_controllers.end()) {
    SDL_RumbleGamepad(it->second.gamepad, low, high, duration_ms);
  }
}

void set_port_preference(int32_t port, SDL_Gamepad* gamepad) {
  if (port < 0 || port >= kPortCount) {
    return;
  }
  load_preferences();
  PortPreference& preference = g_preferences.ports[port];
  if (gamepad == nullptr) {
    preference = PortPreference{kPortEmpty, {}, {}};
  } else {
    const GamepadIdentity identity = identity_of(SDL_GetGamepadID(gamepad), gamepad);
    preference = PortPreference{kPortOwned, identity.guid, identity.serial};
  }
  save_preferences();
}

void fallback_rumble_strengths(uint16_t* low, uint16_t* high) {
  load_preferences();
  if (low != nullptr) {
    *low = g_preferences.fallback_rumble_low;
  }
  if (high != nullptr) {
    *high = g_preferences.fallback_rumble_high;
  }
}

void set_fallback_rumble_strengths(uint16_t low, uint16_t high) {
  load_preferences();
  g_preferences.fallback_rumble_low = low;
  g_preferences.fallback_rumble_high = high;
  save_preferences();
}

const PortPreferences& port_preferences() {
  load_preferences();
  return g_preferences;
}

std::vector<SDL_JoystickID> connected_instances() { return g_arrival_order; }

size_t controller_count() { return g_arrival_order.size(); }

ControllerRecord* controller_at(size_t index) {
  if (index >= g_arrival_order.size()) {
    return nullptr;
  }
  const auto it = g_controllers.find(g_arrival_order[index]);
  return it != g_controllers.end() ? &it->second : nullptr;
}

void reset_for_testing() {
  for (const SDL_JoystickID id : g_arrival_order) {
    SDL_CloseGamepad(g_controllers[id].gamepad);
  }
  g_controllers.clear();
  g_arrival_order.clear();
  g_preferences = PortPreferences{};
  g_preferences_loaded = false;
}

}  // namespace ruvive::input
