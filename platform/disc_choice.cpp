#include "platform/disc_choice.hpp"

#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <vector>

#include "platform/crash_handler.hpp"
#include "platform/options.hpp"
#include "platform/settings.hpp"
#include "platform/user_folder.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char* kExtensions[] = {".iso", ".gcm", ".rvz", ".wia", ".gcz", ".ciso", ".wbfs"};

struct DialogState {
  std::atomic<bool> done{false};
  std::mutex pathMutex;
  std::string picked;
  bool gaveUp = false;
};

DialogState& Dialog() {
  static DialogState state;
  return state;
}

void SDLCALL OnDiscFileDialogDone(void*, const char* const* files, int) {
  DialogState& d = Dialog();
  if (files && files[0]) {
    std::lock_guard<std::mutex> lock(d.pathMutex);
    d.picked = files[0];
  }
  d.done.exchange(true);
}

// A regular file that is not a link or a mount point.
bool IsPlainFile(const std::string& path) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  return !ec && fs::is_regular_file(st);
}

}  // namespace

bool HasDiscImageExtension(const std::string& path) {
  if (path.size() < 5) return false;
  std::string lower = path;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* ext : kExtensions) {
    const std::string e(ext);
    if (lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0) return true;
  }
  return false;
}

std::string ChooseDiscImagePath(int argc, char* argv[], const char* fallback, const std::string& folder) {
  for (int i = 1; i < argc; ++i) {
    if (!argv[i] || argv[i][0] == '-') continue;
    if (HasDiscImageExtension(argv[i])) return argv[i];
  }
  if (fallback && *fallback) return fallback;
  if (folder.empty()) return {};
  std::vector<std::string> found;
  std::error_code ec;
  fs::directory_iterator it(fs::path(folder), ec);
  if (ec) return {};
  for (const fs::directory_entry& entry : it) {
    std::error_code sec;
    if (!entry.is_regular_file(sec) || sec) continue;
    const std::string full = entry.path().string();
    const std::size_t sep = full.find_last_of("/\\");
    const std::string name = sep == std::string::npos ? full : full.substr(sep + 1);
    if (HasDiscImageExtension(name)) found.push_back(full);
  }
  if (found.empty()) return {};
  return *std::min_element(found.begin(), found.end());
}

std::string RememberedOrEnvDiscImage() {
  const char* env = std::getenv("ZK2_DISC");
  if (env && *env) return env;
  const std::string remembered = GetRememberedDiscPath();
  if (remembered.empty()) return {};
  if (IsPlainFile(remembered)) {
    std::fprintf(stderr, "zorvani_kavel2_port: using the remembered disc image: %s\n", remembered.c_str());
    return remembered;
  }
  std::fprintf(stderr, "zorvani_kavel2_port: the remembered disc image is gone: %s\n", remembered.c_str());
  return {};
}

SDL_Window* DiscDialogsAllowed() {
  if (EnvFlag("ZK2_NO_DISC_DIALOG", false) || EnvFlag("ZK2_HEADLESS", false)) return nullptr;
  if (std::getenv("ZK2_FRAMES")) return nullptr;
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return nullptr;
  int count = 0;
  SDL_Window** windows = SDL_GetWindows(&count);
  SDL_Window* first = (windows && count > 0) ? windows[0] : nullptr;
  SDL_free(windows);
  return first;
}

void OpenDiscImageFileDialog(SDL_Window* window, const SDL_DialogFileFilter* filters,
                             void (*done)(void* user, const char* const* paths, int filter)) {
  const SDL_PropertiesID props = SDL_CreateProperties();
  SDL_SetPointerProperty(props, SDL_PROP_FILE_DIALOG_FILTERS_POINTER, const_cast<SDL_DialogFileFilter*>(filters));
  SDL_SetNumberProperty(props, SDL_PROP_FILE_DIALOG_NFILTERS_NUMBER, 2);
  SDL_SetPointerProperty(props, SDL_PROP_FILE_DIALOG_WINDOW_POINTER, window);
  SDL_SetStringProperty(props, SDL_PROP_FILE_DIALOG_TITLE_STRING,
                        "Select your Zorvani Kavel 2: Halden disc image (Orbitrex USA or PAL, or Zorvani Kavel "
                        "Tessary)");
  SDL_ShowFileDialogWithProperties(SDL_FILEDIALOG_OPENFILE, done, nullptr, props);
  SDL_DestroyProperties(props);
}

std::string ShowDiscFileDialog() {
  DialogState& d = Dialog();
  d.done = false;
  {
    std::lock_guard<std::mutex> lock(d.pathMutex);
    d.picked.clear();
  }
  d.gaveUp = false;
  SDL_Window* window = DiscDialogsAllowed();
  if (!window) return {};

  static const SDL_DialogFileFilter kFilters[] = {
      {"Zorvani Kavel 2: Halden disc image (iso, gcm, rvz, wbfs, ciso, nkit)", "iso;gcm;rvz;wbfs;ciso;nkit"},
      {"All files", "*"},
  };
  OpenDiscImageFileDialog(window, kFilters, OnDiscFileDialogDone);

  const Uint64 start = SDL_GetTicks();
  for (;;) {
    if (d.done.load()) {
      std::lock_guard<std::mutex> lock(d.pathMutex);
      if (d.picked.empty()) std::fprintf(stderr, "zorvani_kavel2_port: no disc image picked\n");
      return d.picked;
    }
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (event.type == SDL_EVENT_QUIT) {
        std::fprintf(stderr, "zorvani_kavel2_port: disc selection cancelled\n");
        d.gaveUp = true;
        return {};
      }
    }
    if (SDL_GetTicks() - start > 300000) {
      std::fprintf(stderr, "zorvani_kavel2_port: disc selection timed out\n");
      d.gaveUp = true;
      return {};
    }
    SDL_Delay(10);
  }
}

bool ShowDiscMessage(const std::string& message, const std::string& path, bool offerPick, const char* title,
                     const char* pickLabel) {
  SDL_Window* window = DiscDialogsAllowed();
  if (!window) return false;
  std::string text = message + "\n\n";
  if (!path.empty()) text += path + "\n\n";
  text +=
      "Zorvani Kavel 2: Halden for the Orbitrex is supported:\nUSA 1.00 (HX4E77); PAL (HX4P77) and Zorvani Kavel "
      "Tessary (UJ7E77, UJ7P77) are experimental.";
  SDL_MessageBoxButtonData buttons[2];
  int count = 0;
  if (offerPick) {
    buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, pickLabel};
    buttons[count++] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Close"};
  } else {
    buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Close"};
  }
  SDL_MessageBoxData data{};
  data.flags = SDL_MESSAGEBOX_ERROR;
  data.window = window;
  data.title = title;
  data.message = text.c_str();
  data.numbuttons = count;
  data.buttons = buttons;
  data.colorScheme = nullptr;
  std::fprintf(stderr, "zorvani_kavel2_port: showing the disc message\n");
  int pressed = -1;
  SDL_ClearError();
  bool shown = false;
  {
    const ScopedDialogTermination endable;
    shown = SDL_ShowMessageBox(&data, &pressed);
  }
  if (!shown) {
    // A failed look for a dialog program is left behind when the box's own process ended
    // without an answer (closed or killed): that error is no cause.
    const std::string error = SDL_GetError();
    const bool stale = error.empty() || error.rfind("posix_spawn()", 0) == 0;
    std::fprintf(stderr, "zorvani_kavel2_port: could not show the disc message: %s\n",
                 stale ? "the dialog ended without an answer" : error.c_str());
    return false;
  }
  return offerPick && pressed == 1;
}

std::string AskForDiscImage() {
  for (;;) {
    std::string picked = ShowDiscFileDialog();
    if (!picked.empty()) return picked;
    if (Dialog().gaveUp) return {};
    if (!DiscDialogsAllowed()) return {};
    if (!ShowDiscMessage("No disc image was picked.", "", true, "Zorvani Kavel 2: no disc image", "Pick a disc")) {
      return {};
    }
  }
}

void PrintDiscUsage(const char* argv0) {
  std::fprintf(stderr,
               "zorvani_kavel2_port: no disc image given.\n  usage: %s <path to a Zorvani Kavel 2: Halden (USA or "
               "PAL) or Zorvani Kavel Tessary disc image>\n  or set ZK2_DISC, or place the image next to the "
               "executable.\n",
               argv0 ? argv0 : "zorvani_kavel2_port");
}

DiscChoice ChooseDiscImage(int argc, char* argv[]) {
  DiscChoice choice;
  std::string folder = BaseFolderWithSeparator();
  if (folder.empty()) folder = FolderOfArgument(argc > 0 ? argv[0] : nullptr);
  const std::string fallback = RememberedOrEnvDiscImage();
  choice.path = ChooseDiscImagePath(argc, argv, fallback.c_str(), folder);
  if (!choice.path.empty()) {
    const char* env = std::getenv("ZK2_DISC");
    choice.explicitly = ChooseDiscImagePath(argc, argv, env, std::string()) == choice.path;
    return choice;
  }
  if (DiscDialogsAllowed()) {
    std::fprintf(stderr, "zorvani_kavel2_port: no disc image found; asking for one\n");
    choice.path = AskForDiscImage();
    choice.remember = !choice.path.empty();
  }
  return choice;
}
