#include "platform/save_transfer/tessary_transfer.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "card/card_api.hpp"
#include "platform/save_transfer/card_files.hpp"
#include "platform/save_transfer/card_save_file.hpp"
#include "platform/save_transfer/compilation_conversion.hpp"
#include "platform/save_transfer/compilation_save.hpp"
#include "platform/save_transfer/emulator_folders.hpp"

namespace fs = std::filesystem;
namespace st = save_transfer;

namespace {

constexpr int64_t kMirrorIntervalNs = 500000000;

// The mirror's state; touched only on the main thread inside the save screen's update.
int64_t gMirrorNextRunNs = 0;
int64_t gLastFailedExportTime = 0;
int64_t gLastFailedImportTime = 0;

int64_t MonotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t TimeOrSmallest(const std::string& path) {
  int64_t time = 0;
  return FileWriteTime(path, time) ? time : kNoFileTime;
}

}  // namespace

std::vector<std::string> ListCardSaveFilesNewestFirst() {
  std::vector<std::pair<int64_t, std::string>> timed;
  for (const std::string& path : ListCardSaveFiles()) timed.emplace_back(TimeOrSmallest(path), path);
  std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> out;
  for (auto& entry : timed) out.push_back(std::move(entry.second));
  return out;
}

bool BuildTessarySaveWithCardSlot(const std::vector<uint8_t>& bin, std::vector<uint8_t>& out,
                                  std::string& description, std::string& error) {
  const std::vector<std::string> files = ListCardSaveFilesNewestFirst();
  if (files.empty()) {
    error = "the card has no save file to export";
    return false;
  }
  if (!st::ValidateCompilationSave(bin.data(), bin.size(), error)) return false;
  const int f = st::SelectedCompilationFile(bin.data());
  if (f < 0) {
    error = "the Tessary save has no Zorvani Kavel file yet: start Zorvani Kavel in the Tessary once first";
    return false;
  }
  const std::string* chosen_file = nullptr;
  size_t chosen_slot = 0;
  st::SlotSummary chosen{};
  for (const std::string& path : files) {
    st::CardSaveInfo info;
    std::string ignored;
    if (!st::ValidateCardSaveFile(path, info, ignored)) continue;
    for (size_t k = 0; k < 3; ++k) {
      const st::SlotSummary& s = info.slots[k];
      if (!s.present) continue;
      if (!chosen_file || s.save_time > chosen.save_time) {
        chosen_file = &path;
        chosen_slot = k;
        chosen = s;
      }
    }
  }
  if (!chosen_file) {
    error = "the card's save has no slots";
    return false;
  }
  std::vector<uint8_t> card;
  if (!st::ReadSaveFile(*chosen_file, card, error)) return false;
  st::CompilationFile file;
  if (!st::ExportCardSlotToCompilationFile(card, chosen_slot, file.data.data(), file.data.data() + 2000, error,
                                           nullptr))
    return false;
  file.hard_mode = chosen.hard_mode ? 1 : 0;
  file.item_percentage = chosen.item_percentage;
  file.play_time = chosen.play_time;
  file.energy_tanks = chosen.energy_tanks;
  file.world_id = chosen.world_id;
  if (!st::WriteCompilationFile(bin, f, file, out, error)) return false;
  description = "slot " + std::to_string(chosen_slot + 1) + " of " + *chosen_file + " in Tessary file " +
                std::to_string(f + 1);
  return true;
}

bool ExportCardToTessarySave(const std::string& path, std::string& message) {
  if (ListCardSaveFilesNewestFirst().empty()) {
    message = "the card has no save file to export";
    return false;
  }
  std::vector<uint8_t> bin;
  std::string error;
  if (!st::ReadSaveFile(path, bin, error)) {
    message = error + " (start the Tessary once so that it makes its save)";
    return false;
  }
  std::vector<uint8_t> out;
  std::string description;
  if (!BuildTessarySaveWithCardSlot(bin, out, description, error)) {
    message = error;
    return false;
  }
  const std::string backup = path + ".bak";
  std::error_code ec;
  fs::copy_file(path, backup, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    message = "cannot back up " + path + ": " + ec.message();
    return false;
  }
  if (!WriteFileAtomically(path, out, error)) {
    message = error;
    return false;
  }
  message = description + " written into " + path + "; the previous save is kept as " + PathFileName(backup);
  return true;
}

bool ImportTessarySaveIntoCard(const std::string& path, std::string& message) {
  std::vector<uint8_t> bin;
  std::string error;
  if (!st::ReadSaveFile(path, bin, error) || !st::ValidateCompilationSave(bin.data(), bin.size(), error)) {
    message = error;
    return false;
  }
  const int f = st::SelectedCompilationFile(bin.data());
  st::CompilationFile file;
  if (f < 0 || !st::ReadCompilationFile(bin.data(), f, file)) {
    message = "the Tessary save has no Halden progress";
    return false;
  }
  if (CardFolderPath().empty() || CardIsRawImage()) {
    message = "the card is not a GCI folder";
    return false;
  }
  const std::vector<std::string> files = ListCardSaveFilesNewestFirst();
  std::vector<uint8_t> card;
  if (!files.empty() && !st::ReadSaveFile(files.front(), card, error)) {
    message = error;
    return false;
  }
  if (!st::ImportCompilationFileIntoCard(file.data.data(), card, error, nullptr)) {
    message = error;
    return false;
  }
  const std::string& target = files.front();
  if (!BackupCardSave(target, nullptr, error) || !WriteFileAtomically(target, card, error)) {
    message = error;
    return false;
  }
  CARDRemount(0);
  message = "Tessary file " + std::to_string(f + 1) + " imported as " + target;
  return true;
}

std::string TessarySavePathIfMirroring() {
  if (!ShareEmulatorCardEnabled() || !MirrorTessarySaveEnabled()) return {};
  return TessarySavePath();
}

bool MirrorTessarySave(bool import_allowed) {
  const int64_t now = MonotonicNs();
  if (now < gMirrorNextRunNs) return false;
  gMirrorNextRunNs = now + kMirrorIntervalNs;
  const std::string path = TessarySavePathIfMirroring();
  if (path.empty()) return false;
  int64_t bin_time = 0;
  if (!FileWriteTime(path, bin_time)) return false;
  const std::vector<std::string> files = ListCardSaveFilesNewestFirst();
  int64_t card_time = kNoFileTime;
  for (const std::string& file : files) card_time = std::max(card_time, TimeOrSmallest(file));

  if (!files.empty() && card_time > bin_time && card_time != gLastFailedExportTime) {
    std::string message;
    if (!ExportCardToTessarySave(path, message)) {
      std::fprintf(stderr, "[save] Tessary mirror: export failed: %s\n", message.c_str());
      gLastFailedExportTime = card_time;
      return false;
    }
    if (const int err = SetFileWriteTime(path, card_time); err != 0) {
      std::fprintf(stderr, "[save] Tessary mirror: cannot set the bin's time: %s\n",
                   std::generic_category().message(err).c_str());
      gLastFailedExportTime = card_time;
    }
    return false;
  }
  if (import_allowed && bin_time > card_time && bin_time != gLastFailedImportTime) {
    std::string message;
    if (!ImportTessarySaveIntoCard(path, message)) {
      std::fprintf(stderr, "[save] Tessary mirror: import failed: %s\n", message.c_str());
      gLastFailedImportTime = bin_time;
      return false;
    }
    for (const std::string& file : ListCardSaveFilesNewestFirst()) {
      if (const int err = SetFileWriteTime(file, bin_time); err != 0) {
        std::fprintf(stderr, "[save] Tessary mirror: cannot set a card file's time: %s\n",
                     std::generic_category().message(err).c_str());
        gLastFailedImportTime = bin_time;
      }
    }
    return true;
  }
  return false;
}

void ResetTessaryMirrorForTest(bool keep_failure_times) {
  gMirrorNextRunNs = 0;
  if (keep_failure_times) return;
  gLastFailedExportTime = 0;
  gLastFailedImportTime = 0;
}
