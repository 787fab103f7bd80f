#include "platform/save_transfer/card_transfer.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "card/card_api.hpp"
#include "card/card_raw_file.hpp"
#include "os/os_stubs.hpp"
#include "platform/save_transfer/card_files.hpp"
#include "platform/save_transfer/card_save_file.hpp"
#include "platform/save_transfer/compilation_conversion.hpp"
#include "platform/save_transfer/release_conversion.hpp"

namespace fs = std::filesystem;
namespace st = save_transfer;

const CardRelease kCardReleases[4] = {
    {"HX4E", "Zorvani Kavel 2: Halden (USA Orbitrex)", "USA"},
    {"HX4P", "Zorvani Kavel 2: Halden (PAL Orbitrex)", "EUR"},
    {"UJ7E", "Zorvani Kavel Tessary (USA)", "USA"},
    {"UJ7P", "Zorvani Kavel Tessary (PAL)", "EUR"},
};

namespace {

constexpr size_t kGciFileNameAt = 8;
constexpr size_t kGciFileNameSize = 32;

std::string RunningCode() {
  const char* code = GetRunningGameCode();
  return code ? std::string(code).substr(0, 4) : std::string();
}

bool IsDirectory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec) && !ec;
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec) && !ec;
}

bool ConvertsInOneStep(std::string_view a, std::string_view b) {
  return st::FindReleaseConversion(a, b) != nullptr || st::CanConvertViaCompilationLayout(a, b);
}

// Keeps a copy of a save that an import is about to replace, as save-backups/replaced-<time>.gci;
// returns its path, or empty when no copy could be made.
std::string KeepReplacedCopy(const std::vector<uint8_t>& bytes) {
  const std::string backups = SaveBackupsFolder();
  if (backups.empty() || bytes.empty()) return {};
  std::error_code ec;
  fs::create_directories(backups, ec);
  const std::string copy = UniqueTargetPath(backups + "/replaced-" + LocalTimestamp() + ".gci");
  std::string error;
  if (copy.empty() || !WriteFileAtomically(copy, bytes, error)) return {};
  return copy;
}

// The save in the raw image with the same game code, maker and file name as the GCI bytes.
std::vector<uint8_t> ExportSameSaveFromImage(const std::string& image, const std::vector<uint8_t>& gci) {
  const std::string code(reinterpret_cast<const char*>(gci.data()), 4);
  const std::string maker(reinterpret_cast<const char*>(gci.data()) + 4, 2);
  const char* raw_name = reinterpret_cast<const char*>(gci.data()) + kGciFileNameAt;
  const std::string name(raw_name, strnlen(raw_name, kGciFileNameSize));
  const uint32_t size = CARDRawExportFile(image.c_str(), code.c_str(), maker.c_str(), name.c_str(), nullptr, 0);
  if (size == 0) return {};
  std::vector<uint8_t> bytes(size);
  if (CARDRawExportFile(image.c_str(), code.c_str(), maker.c_str(), name.c_str(), bytes.data(), size) != size)
    return {};
  return bytes;
}

}  // namespace

bool ExportCardSaves(const std::string& destination, std::string& message) {
  const std::vector<std::string> files = ListCardSaveFiles();
  if (files.empty()) {
    message = "the card has no save file (is it mounted? `save info` reads a file directly)";
    return false;
  }
  std::string folder;
  std::string single_target;
  if (!destination.empty() && destination.back() == '/') {
    folder = destination.substr(0, destination.size() - 1);
  } else if (!destination.empty() && IsDirectory(destination)) {
    folder = destination;
  } else if (!destination.empty()) {
    if (files.size() >= 2) {
      message = "the card holds " + std::to_string(files.size()) + " save files; give a directory to export them into";
      return false;
    }
    single_target = destination;
  }
  if (single_target.empty() && folder.empty()) {
    folder = SaveBackupsFolder();
    if (folder.empty()) {
      message = "no user directory to export into; give a path";
      return false;
    }
  }
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
  }
  std::string list;
  for (const std::string& file : files) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!st::ReadSaveFile(file, bytes, error)) {
      message = error;
      return false;
    }
    std::string target = single_target;
    if (target.empty()) {
      const std::string wanted = !destination.empty() ? folder + "/" + PathFileName(file)
                                                              : folder + "/export-" + LocalTimestamp() + ".gci";
      target = UniqueTargetPath(wanted);
      if (target.empty()) {
        message = "no free name for " + wanted;
        return false;
      }
    }
    if (!WriteFileAtomically(target, bytes, error)) {
      message = error;
      return false;
    }
    if (!list.empty()) list += ", ";
    list += target;
  }
  message = "exported " + std::to_string(files.size()) + " file(s): " + list;
  return true;
}

bool CanConvertSave(std::string_view a, std::string_view b) {
  if (ConvertsInOneStep(a, b)) return true;
  return ConvertsInOneStep(a, "HX4E") && ConvertsInOneStep("HX4E", b);
}

bool ConvertSaveBetween(std::vector<uint8_t>& bytes, std::string_view a, std::string_view b, std::string& report,
                        std::string& error) {
  if (ConvertsInOneStep(a, b)) return st::ConvertCardFileToRelease(bytes, a, b, report, error);
  // Two steps through HX4E; the caller's bytes and report change only when both succeed.
  std::vector<uint8_t> work = bytes;
  std::string text = report;
  if (!st::ConvertCardFileToRelease(work, a, "HX4E", text, error)) return false;
  if (!st::ConvertCardFileToRelease(work, "HX4E", b, text, error)) return false;
  bytes.swap(work);
  report.swap(text);
  return true;
}

bool ImportCardSave(const std::string& source_name, std::string& message) {
  std::string source = source_name;
  if (source_name == "latest") {
    const std::vector<std::string> backups = ListCardBackups();
    if (backups.empty()) {
      message = "no card backup to import";
      return false;
    }
    source = backups.back();
  } else if (source_name.find('/') == std::string::npos) {
    const std::string backups = SaveBackupsFolder();
    if (!backups.empty() && Exists(backups + "/" + source_name)) source = backups + "/" + source_name;
  }
  std::vector<uint8_t> bytes;
  std::string error;
  if (!st::ReadSaveFile(source, bytes, error)) {
    message = error;
    return false;
  }
  st::CardSaveInfo info;
  if (!st::ValidateCardSaveBytes(source, bytes.data(), bytes.size(), info, error)) {
    message = error;
    return false;
  }
  const std::string running = RunningCode();
  std::string note;
  if (info.game_code != running) {
    if (!CanConvertSave(info.game_code, running)) {
      message = source + " is a " + info.game_code + " save; this card is " + running +
                ", and it does not convert (HX4E, HX4P, UJ7E and UJ7P do)";
      return false;
    }
    std::string report;
    if (!ConvertSaveBetween(bytes, info.game_code, running, report, error)) {
      message = source + ": cannot convert " + info.game_code + " to " + running + ": " + error;
      return false;
    }
    note = " (converted: " + report + ")";
  }
  std::string replaced;
  if (CardIsRawImage()) {
    const std::string image = CardImagePath();
    if (image.empty()) {
      message = "the card's image is not reachable";
      return false;
    }
    // The save this import replaces in the image is kept first, as for a GCI folder.
    replaced = KeepReplacedCopy(ExportSameSaveFromImage(image, bytes));
    if (!CARDRawImportGci(image.c_str(), bytes.data(), bytes.size(), true)) {
      message = "Ruvive could not write " + image;
      return false;
    }
    MarkCardChanged();
    message = "imported " + source + " into " + image + note;
    if (!replaced.empty()) message += " (the file it replaced is " + replaced + ")";
    return true;
  }
  const std::string folder = CardFolderPath();
  if (folder.empty()) {
    message = "the card folder is not reachable";
    return false;
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  std::string target = folder + "/01-" + running + "-ZorvaniKavel2.gci";
  const std::vector<std::string> existing = ListCardSaveFiles();
  if (!existing.empty()) {
    target = existing.front();
    std::vector<uint8_t> old;
    std::string read_error;
    if (st::ReadSaveFile(target, old, read_error)) replaced = KeepReplacedCopy(old);
  }
  if (!WriteFileAtomically(target, bytes, error)) {
    message = error;
    return false;
  }
  MarkCardChanged();
  message = "imported " + source + " as " + target + note;
  if (!replaced.empty()) message += " (the file it replaced is " + replaced + ")";
  return true;
}

std::vector<std::pair<std::string, int64_t>> ListGameSavesWithTimes(const std::string& folder,
                                                                    const std::string& code) {
  std::vector<std::pair<std::string, int64_t>> out;
  for (std::string& path : ListGameFilesIn(folder, code)) {
    int64_t time = 0;
    const bool known = FileWriteTime(path, time);
    out.emplace_back(std::move(path), known ? time / kFileTimeUnitsPerSecond : kNoSaveTimeSeconds);
  }
  return out;
}

namespace {

// Slot A's GCI folder without trailing separators; empty for a raw image or no folder.
std::string CardFolderForOffers() {
  if (CardIsRawImage()) return {};
  std::string folder = CardFolderPath();
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder;
}

}  // namespace

std::vector<RestoreCandidate> FindOtherReleaseSaves() {
  std::vector<RestoreCandidate> out;
  const std::string card = CardFolderForOffers();
  if (card.empty()) return out;
  const fs::path p(card);
  const std::string base = p.parent_path().parent_path().string();
  const std::string name = p.filename().string();
  const std::string running = RunningCode();
  for (const CardRelease& r : kCardReleases) {
    if (running == r.code || !CanConvertSave(r.code, running)) continue;
    const std::string folder = base + "/" + r.region_folder + "/" + name;
    const auto saves = ListGameSavesWithTimes(folder, r.code);
    const std::pair<std::string, int64_t>* newest = nullptr;
    for (const auto& s : saves)
      if (!newest || s.second > newest->second) newest = &s;
    if (newest) out.push_back({folder, r.code, r.display_name, newest->first, newest->second});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const RestoreCandidate& a, const RestoreCandidate& b) { return a.time > b.time; });
  return out;
}

std::string RestoreOfferMarkerPath(const std::string& card_folder) {
  return card_folder + "/.restore-offered-" + RunningCode();
}

std::vector<RestoreCandidate> RestoreOffers() {
  const std::string card = CardFolderForOffers();
  if (card.empty()) return {};
  if (!ListGameSavesWithTimes(card, RunningCode()).empty()) return {};
  std::error_code ec;
  if (fs::exists(fs::symlink_status(RestoreOfferMarkerPath(card), ec))) return {};
  return FindOtherReleaseSaves();
}

void MarkRestoreOffered() {
  const std::string card = CardFolderForOffers();
  if (card.empty()) return;
  if (std::FILE* f = std::fopen(RestoreOfferMarkerPath(card).c_str(), "w")) {
    std::fputs("asked\n", f);
    std::fclose(f);
  }
}

bool RestoreCandidate::Restore(std::string& message) const {
  if (save_file.empty()) {
    message = "nothing to restore";
    return false;
  }
  return ImportCardSave(save_file, message);
}
