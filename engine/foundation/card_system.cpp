#include "engine/foundation/card_system.hpp"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "card/card_api.hpp"
#include "os/os_stubs.hpp"
#include "platform/save_transfer/card_transfer.hpp"
#include "platform/save_transfer/emulator_folders.hpp"

namespace {

constexpr std::size_t kCardPathBuffer = 1025;  // a path of up to 1,024 characters and its end
constexpr const char* kOfferTitle = "Zorvani Kavel 2: saves from another version";
constexpr const char* kNotCopiedTitle = "Zorvani Kavel 2: saves not copied";

// All of it main thread only.
std::vector<std::uint8_t> g_workAreas[2];
std::string g_defaultFolder;
std::string g_currentFolder;
bool g_startupDone = false;
bool g_alive = false;

bool SdlHasWindow() {
  int count = 0;
  SDL_Window** windows = SDL_GetWindows(&count);
  const bool any = windows && count > 0;
  SDL_free(windows);
  return any;
}

SDL_Window* FirstWindow() {
  int count = 0;
  SDL_Window** windows = SDL_GetWindows(&count);
  SDL_Window* first = windows && count > 0 ? windows[0] : nullptr;
  SDL_free(windows);
  return first;
}

int SdlShowQuestion(const char* title, const char* text, std::string& error) {
  const SDL_MessageBoxButtonData buttons[] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Copy saves"},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Start fresh"},
  };
  SDL_MessageBoxData box{};
  box.flags = SDL_MESSAGEBOX_INFORMATION;
  box.window = FirstWindow();
  box.title = title;
  box.message = text;
  box.numbuttons = 2;
  box.buttons = buttons;
  int pressed = 0;
  if (!SDL_ShowMessageBox(&box, &pressed)) {
    error = SDL_GetError();
    return -1;
  }
  return pressed;
}

void SdlShowWarning(const char* title, const char* text) {
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title, text, FirstWindow());
}

bool RestoreThroughCandidate(const RestoreCandidate& candidate, std::string& message) { return candidate.Restore(message); }

SCardOfferSeam MakeDefaultSeam() {
  SCardOfferSeam seam;
  seam.hasWindow = &SdlHasWindow;
  seam.showQuestion = &SdlShowQuestion;
  seam.showWarning = &SdlShowWarning;
  seam.listCandidates = &RestoreOffers;
  seam.markAsked = &MarkRestoreOffered;
  seam.restore = &RestoreThroughCandidate;
  return seam;
}

SCardOfferSeam& Seam() {
  static SCardOfferSeam seam = MakeDefaultSeam();
  return seam;
}

const char* RunningCode() {
  const char* code = GetRunningGameCode();
  return code ? code : "";
}

void RunStartup() {
  const char* code = RunningCode();
  CARDInit(code, "01");
  const std::int32_t form = CARDIsPresent(0);
  char path[kCardPathBuffer];
  const std::size_t length = CARDImagePathOf(code, form, 0, path, sizeof path);
  g_defaultFolder = DefaultCardFolderOfPath(path, length, form);
  g_currentFolder = g_defaultFolder;
  SwitchCardFolder(ResolveSharedCardFolder().c_str());
  OfferOtherReleaseSaves();
  g_startupDone = true;
}

}  // namespace

std::string DefaultCardFolderOfPath(const char* path, std::size_t length, std::int32_t cardForm) {
  if (length < 1 || length > kCardPathBuffer || !path) return {};
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (cardForm == CARD_PATH_FORM_GCI_FOLDER) folder = folder.parent_path();
  return folder.string();
}

CCardSystem::CCardSystem() {
  if (!g_startupDone) RunStartup();
  g_alive = true;
}

CCardSystem::~CCardSystem() {
  g_alive = false;
  for (auto& area : g_workAreas) std::vector<std::uint8_t>().swap(area);
}

bool IsCardSystemAlive() { return g_alive; }

bool SwitchCardFolder(const char* path) {
  if (g_defaultFolder.empty() && !g_startupDone) return false;
  const std::string target = path && *path ? std::string(path) : g_defaultFolder;
  if (target.empty() || target == g_currentFolder) return false;
  std::error_code error;
  std::filesystem::create_directories(target, error);
  const bool mounted = CARDMoveBaseFolder(target.c_str());
  g_currentFolder = target;
  std::fprintf(stderr, "port: memory card: switched to %s%s\n", target.c_str(),
               mounted ? "" : " (no card could be mounted there)");
  return true;
}

bool IsOnDefaultCardFolder() { return !g_defaultFolder.empty() && g_currentFolder == g_defaultFolder; }
const std::string& DefaultCardFolder() { return g_defaultFolder; }
const std::string& CurrentCardFolder() { return g_currentFolder; }

std::int32_t MountCardSlot(std::int32_t slot) {
  if (slot < 0 || slot > 1) return CARDAttach(slot, nullptr, nullptr, nullptr);
  g_workAreas[slot].assign(kCardWorkAreaBytes, 0);
  return CARDAttach(slot, g_workAreas[slot].data(), nullptr, nullptr);
}

std::int32_t UnmountCardSlot(std::int32_t slot) {
  const std::int32_t result = CARDDetach(slot);
  if (slot >= 0 && slot <= 1) std::vector<std::uint8_t>().swap(g_workAreas[slot]);
  return result;
}

const std::vector<std::uint8_t>& CardWorkArea(std::int32_t slot) {
  static const std::vector<std::uint8_t> none;
  return slot >= 0 && slot <= 1 ? g_workAreas[slot] : none;
}

SCardGeometry CardSlotGeometry(std::int32_t slot) {
  SCardGeometry g;
  g.result = CARDGeometry(slot, &g.memorySize, &g.sectorSize);
  return g;
}
std::int32_t FormatCardSlot(std::int32_t slot) { return CARDFormatAsync(slot, nullptr); }
std::int32_t VerifyCardSlot(std::int32_t slot) { return CARDVerifyAsync(slot, nullptr); }
SCardFreeSpace CardSlotFreeSpace(std::int32_t slot) {
  SCardFreeSpace f;
  f.result = CARDFreeSpace(slot, &f.freeBytes, &f.freeEntries);
  return f;
}
std::int32_t DeleteCardFile(std::int32_t slot, std::int32_t fileNumber) {
  return CARDDeleteByNumber(slot, fileNumber, nullptr);
}
std::int32_t CardSerialNumber(std::int32_t slot, std::uint64_t* serial) { return CARDSerialNumber(slot, serial); }

const SCardOfferSeam& DefaultCardOfferSeam() {
  static const SCardOfferSeam seam = MakeDefaultSeam();
  return seam;
}
void SetCardOfferSeam(const SCardOfferSeam& seam) { Seam() = seam; }

void OfferOtherReleaseSaves() {
  if (std::getenv("ZK2_NO_DISC_DIALOG") || std::getenv("ZK2_CONSOLE")) return;
  const SCardOfferSeam& seam = Seam();
  const std::vector<RestoreCandidate> candidates = seam.listCandidates();
  if (candidates.empty() || !seam.hasWindow()) return;
  const RestoreCandidate& candidate = candidates.front();
  const std::string text = "This disc has no saves yet, but there are saves from\n" + candidate.display_name +
                           ".\n\nCopy them over? They are converted for this disc;\nthe originals stay where they "
                           "are.\n\nYou can also do it later: overlay, System tab,\nMemory card.";
  std::string error;
  const int pressed = seam.showQuestion(kOfferTitle, text.c_str(), error);
  if (pressed < 0) {
    std::fprintf(stderr, "port: memory card: could not offer the other release's saves: %s\n", error.c_str());
    return;
  }
  seam.markAsked();
  if (pressed != 1) return;
  std::string message;
  const bool copied = seam.restore(candidate, message);
  std::fprintf(stderr, "port: memory card: from %s: %s\n", candidate.display_name.c_str(), message.c_str());
  if (!copied) seam.showWarning(kNotCopiedTitle, message.c_str());
}

void ResetCardSystemForTest() {
  for (auto& area : g_workAreas) std::vector<std::uint8_t>().swap(area);
  g_defaultFolder.clear();
  g_currentFolder.clear();
  g_startupDone = false;
  g_alive = false;
  Seam() = MakeDefaultSeam();
}
