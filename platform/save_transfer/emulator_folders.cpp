#include "platform/save_transfer/emulator_folders.hpp"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>

#include "card/host_folders.hpp"
#include "os/os_stubs.hpp"
#include "platform/save_transfer/card_files.hpp"

namespace fs = std::filesystem;

namespace {

// The card-transfer mutex: held only inside each accessor below, never across file-system calls.
std::mutex gCardTransferMutex;
std::string gEmulatorFolder;
bool gShareCard = false;
bool gMirrorSave = false;

// The last part of a path and the path before it (separators "/" and "\").
std::string_view LastPart(std::string_view path, std::string_view& parent) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  const std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string_view::npos) {
    parent = {};
    return path;
  }
  parent = path.substr(0, slash);
  return path.substr(slash + 1);
}

bool IsRegion(std::string_view part) { return part == "USA" || part == "EUR" || part == "JAP"; }

std::string NormaliseEmulatorFolder(const std::string& folder) {
  std::string_view parent1, parent2, parent3;
  const std::string_view last = LastPart(folder, parent1);
  if (last == "OB") return std::string(parent1);
  const std::string_view second = LastPart(parent1, parent2);
  if (IsRegion(last) && second == "OB") return std::string(parent2);
  const std::string_view third = LastPart(parent2, parent3);
  if (last == "Card A" && third == "OB") return std::string(parent3);
  return folder;
}

// A directory through any link; a path that cannot be queried is none.
bool IsDirectory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec) && !ec;
}

bool RunningDiscIsPal() {
  const char* code = GetRunningGameCode();
  return code && std::string_view(code).size() >= 4 && code[3] == 'P';
}

}  // namespace

void SetEmulatorFolder(const std::string& folder) {
  std::lock_guard lock(gCardTransferMutex);
  gEmulatorFolder = folder.empty() ? std::string() : NormaliseEmulatorFolder(folder);
}

std::string EmulatorFolder() {
  std::lock_guard lock(gCardTransferMutex);
  return gEmulatorFolder;
}

void SetShareEmulatorCard(bool on) {
  std::lock_guard lock(gCardTransferMutex);
  gShareCard = on;
}

bool ShareEmulatorCardEnabled() {
  std::lock_guard lock(gCardTransferMutex);
  return gShareCard;
}

void SetMirrorTessarySave(bool on) {
  std::lock_guard lock(gCardTransferMutex);
  gMirrorSave = on;
}

bool MirrorTessarySaveEnabled() {
  std::lock_guard lock(gCardTransferMutex);
  return gMirrorSave;
}

std::vector<std::string> CandidateEmulatorUserFolders() {
  std::vector<std::string> out;
  const fs::path recorded = ruvive::card::host::corvana_user_config_path();
  if (!recorded.empty()) out.push_back(recorded.string());
  if (const auto documents = ruvive::card::host::documents_folder())
    out.push_back((*documents / "Corvana Emulator").string());
  if (const char* appdata = std::getenv("APPDATA"); appdata && *appdata)
    out.push_back((fs::path(appdata) / "Corvana Emulator").string());
  return out;
}

std::vector<std::string> EmulatorUserFolders() {
  const std::string chosen = EmulatorFolder();
  if (!chosen.empty()) return {chosen};
  return CandidateEmulatorUserFolders();
}

std::vector<std::string> ListEmulatorInstalls() {
  std::vector<std::string> out;
  for (const std::string& user : CandidateEmulatorUserFolders())
    if (IsDirectory(user + "/OB")) out.push_back(user);
  return out;
}

std::string CardRegionFolderName() { return RunningDiscIsPal() ? "EUR" : "USA"; }

std::string FindEmulatorCardFolder() {
  const std::string region = CardRegionFolderName();
  for (const std::string& user : EmulatorUserFolders()) {
    const std::string card = user + "/OB/" + region + "/Card A";
    if (IsDirectory(card)) return card;
  }
  return {};
}

std::string ResolveSharedCardFolder(std::string* explanation) {
  if (!ShareEmulatorCardEnabled()) {
    if (explanation) *explanation = "Sharing is off.";
    return {};
  }
  const std::string region = CardRegionFolderName();
  const std::vector<std::string> users = EmulatorUserFolders();
  for (const std::string& user : users)
    if (IsDirectory(user + "/OB/" + region + "/Card A")) return user + "/OB";
  if (explanation) {
    if (users.empty())
      *explanation = "No Corvana or KavelHack folder found: choose it above.";
    else
      *explanation = "The emulator folder has no GCI-folder card for this region (" + region +
                     "): set its Slot A to \"GCI Folder\" and start the game once there.";
  }
  return {};
}

std::string FindTessarySaveFile(bool pal) {
  const std::string title = pal ? "554a3750" : "554a3745";
  for (const std::string& user : EmulatorUserFolders()) {
    const std::string path = user + "/Vemo/" + title + "/00010000/" + title + "/data/save.bin";
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!ec && fs::exists(status) && !fs::is_directory(status)) return path;
  }
  return {};
}

std::string TessarySavePath() { return FindTessarySaveFile(RunningDiscIsPal()); }

void ResetSaveTransferSettingsForTest() {
  std::lock_guard lock(gCardTransferMutex);
  SetSaveTransferUserFolder("");
  gEmulatorFolder.clear();
  gShareCard = false;
  gMirrorSave = false;
}
