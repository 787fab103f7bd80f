#include "platform/bindings_editor/port_evaluation_interim.hpp"

#include <SDL3/SDL_keyboard.h>

#include "platform/input/bind_rows.hpp"
#include "platform/input/controls_store.hpp"

std::string KeyCodeToName(std::uint32_t code) {
  if (code >= SDL_SCANCODE_COUNT) return {};
  const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
  return name ? std::string(name) : std::string();
}

int KeyNameToCode(std::string_view name) {
  const std::string terminated(name);
  const SDL_Scancode code = SDL_GetScancodeFromName(terminated.c_str());
  return code == SDL_SCANCODE_UNKNOWN ? -1 : static_cast<int>(code);
}

void InstallKeyNameTranslators() { SetKeyNameTranslators(KeyCodeToName, KeyNameToCode); }

void RefreshPortBindings() {
  for (int port = 0; port < 4; ++port) CurrentUserBindings(port);
}
