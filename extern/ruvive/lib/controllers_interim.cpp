#include "controllers_interim.hpp"

#include <map>
#include <memory>

#include <SDL3/SDL_joystick.h>
#include <SDL3/SDL_properties.h>

namespace ruvive {
namespace {

std::map<SDL_JoystickID, std::unique_ptr<ControllerRecord>>& list() {
  static std::map<SDL_JoystickID, std::unique_ptr<ControllerRecord>> records;
  return records;
}

int64_t g_remembered[4] = {-1, -1, -1, -1};

bool port_taken(int port) {
  for (auto& [id, r] : list())
    if (SDL_GetGamepadPlayerIndex(r->gamepad) == port) return true;
  return false;
}

}  // namespace

bool add_controller(SDL_JoystickID id) {
  if (list().count(id)) return true;
  if (!SDL_IsGamepad(id)) return false;
  const uint16_t vendor = SDL_GetGamepadVendorForID(id), product = SDL_GetGamepadProductForID(id);
  if (vendor == 0x05AC && product == 0x0003) return false;
  SDL_Gamepad* pad = SDL_OpenGamepad(id);
  if (!pad) return false;
  auto r = std::make_unique<ControllerRecord>();
  r->gamepad = pad;
  r->instance_id = id;
  r->vendor_id = vendor;
  r->product_id = product;
  r->is_native_adapter = vendor == kNativeAdapterVendor && product == kNativeAdapterProduct;
  const SDL_PropertiesID props = SDL_GetJoystickProperties(SDL_GetGamepadJoystick(pad));
  r->can_rumble = SDL_GetBooleanProperty(props, SDL_PROP_JOYSTICK_CAP_RUMBLE_BOOLEAN, true);
  r->has_light = SDL_GetBooleanProperty(props, SDL_PROP_JOYSTICK_CAP_RGB_LED_BOOLEAN, false);
  const bool plain_triggers = r->is_native_adapter || (SDL_GetGamepadType(pad) == 7 && product == 0x2073);
  r->settings = {uint8_t(plain_triggers ? 0 : 1), 1, 8000, 8000, 31150, 31150};
  if (SDL_GetGamepadPlayerIndex(pad) < 0 || port_taken(SDL_GetGamepadPlayerIndex(pad))) {
    SDL_SetGamepadPlayerIndex(pad, -1);
    for (int port = 0; port < 4; ++port) {
      if (!port_taken(port) && g_remembered[port] != 0) {
        SDL_SetGamepadPlayerIndex(pad, port);
        break;
      }
    }
  }
  list()[id] = std::move(r);
  return true;
}

void remove_controller(SDL_JoystickID id) {
  auto it = list().find(id);
  if (it == list().end()) return;
  SDL_CloseGamepad(it->second->gamepad);
  list().erase(it);
}

void handle_controller_event(const SDL_Event& event) {
  if (event.type == SDL_EVENT_GAMEPAD_ADDED) add_controller(event.gdevice.which);
  if (event.type == SDL_EVENT_GAMEPAD_REMOVED) remove_controller(event.gdevice.which);
}

void clear_controllers() {
  for (auto& [id, r] : list()) SDL_CloseGamepad(r->gamepad);
  list().clear();
  for (int64_t& p : g_remembered) p = -1;
}

size_t controller_count() { return list().size(); }

ControllerRecord* controller_at(size_t index) {
  if (index >= list().size()) return nullptr;
  auto it = list().begin();
  std::advance(it, index);
  return it->second.get();
}

ControllerRecord* controller_for_port(int port) {
  if (port < 0) return nullptr;
  for (auto& [id, r] : list())
    if (SDL_GetGamepadPlayerIndex(r->gamepad) == port) return r.get();
  return nullptr;
}

int port_of_controller(SDL_JoystickID id) {
  auto it = list().find(id);
  return it == list().end() ? -1 : SDL_GetGamepadPlayerIndex(it->second->gamepad);
}

SDL_JoystickID controller_id_for_port(int port) {
  ControllerRecord* r = controller_for_port(port);
  return r ? r->instance_id : 0;
}

std::string controller_name_by_id(SDL_JoystickID id) {
  auto it = list().find(id);
  if (it == list().end()) return {};
  const char* name = SDL_GetGamepadName(it->second->gamepad);
  return name ? name : "";
}

void rumble_controller(SDL_JoystickID id, uint16_t low, uint16_t high, uint16_t duration_ms) {
  auto it = list().find(id);
  if (it != list().end()) SDL_RumbleGamepad(it->second->gamepad, low, high, duration_ms);
}

void remember_port_assignment(int port, const ControllerRecord* record) {
  if (port < 0 || port > 3) return;
  g_remembered[port] = record ? int64_t(record->instance_id) : 0;
}

int64_t remembered_port_assignment(int port) { return port >= 0 && port < 4 ? g_remembered[port] : -1; }

}  // namespace ruvive
