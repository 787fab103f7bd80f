#include "platform/launcher_request.hpp"

#include <SDL3/SDL.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/overlay/overlay_interim.hpp"
#include "platform/settings.hpp"

namespace {
std::uint32_t gNextPoll = 0;
}  // namespace

void PollLauncherRequest() {
  const std::uint32_t now = static_cast<std::uint32_t>(SDL_GetTicks());
  if (now < gNextPoll) return;
  std::string folder = SettingsFilePath();
  if (folder.empty()) return;
  gNextPoll = static_cast<std::uint32_t>(SDL_GetTicks()) + 250;
  const std::size_t slash = folder.find_last_of("/\\");
  folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  const std::filesystem::path request = std::filesystem::path(folder) / "open_options.request";
  std::error_code ec;
  if (!std::filesystem::remove(request, ec)) return;
  if (!IsOverlayMenuOpen()) ToggleOverlayMenu();
  std::fprintf(stderr, "port: the launcher asked for the options; F1 window %s\n",
               IsOverlayMenuOpen() ? "open" : "still closed");
  int count = 0;
  SDL_Window** windows = SDL_GetWindows(&count);
  if (windows && count > 0) {
    SDL_RaiseWindow(windows[0]);
    SDL_RestoreWindow(windows[0]);
  }
  SDL_free(windows);
}
