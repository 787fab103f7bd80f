#include "platform/save_transfer/save_transfer_interim.hpp"

#include <mutex>
#include <string_view>

#include "platform/save_transfer/card_files.hpp"

namespace {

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
  if (last == "Card A" && IsRegion(second) && third == "OB") return std::string(parent3);
  return folder;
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

bool ShareEmulatorCard() {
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

void ResetSaveTransferSettingsForTest() {
  std::lock_guard lock(gCardTransferMutex);
  SetSaveTransferUserFolder("");
  gEmulatorFolder.clear();
  gShareCard = false;
  gMirrorSave = false;
}
