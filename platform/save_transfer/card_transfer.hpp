#pragma once
// Moving card save files between slot A's card and the outside: export (unchanged copies into a
// file, a folder or the save-backups folder), import (converted from another release when needed,
// after a copy of the save it replaces), and the offer to bring over another release's saves.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

bool ExportCardSaves(const std::string& destination, std::string& message);
// The source is a path, a bare name in the save-backups folder, or "latest" (the newest backup).
bool ImportCardSave(const std::string& source, std::string& message);
bool CanConvertSave(std::string_view source, std::string_view target);
// One step, or two through HX4E; every step adds its line to the report text.
bool ConvertSaveBetween(std::vector<uint8_t>& bytes, std::string_view source, std::string_view target,
                        std::string& report, std::string& error);

struct CardRelease {
  const char* code;
  const char* display_name;
  const char* region_folder;
};
extern const CardRelease kCardReleases[4];

// A file time in whole seconds since 1601 that cannot be read.
constexpr int64_t kNoSaveTimeSeconds = -922337203685;

struct RestoreCandidate {
  std::string folder;
  std::string game_code;
  std::string display_name;
  std::string save_file;
  int64_t time = kNoSaveTimeSeconds;  // whole seconds since 1601-01-01

  bool Restore(std::string& message) const;
};

// The folder's files of the game, in directory order, with their last-write times in seconds.
std::vector<std::pair<std::string, int64_t>> ListGameSavesWithTimes(const std::string& folder,
                                                                    const std::string& code);
// The newest save of every other release that converts to the running one, newest first.
std::vector<RestoreCandidate> FindOtherReleaseSaves();
// The candidates to offer at start-up: none when the card has a save of the running game or the
// offer was already made for this card folder.
std::vector<RestoreCandidate> RestoreOffers();
std::string RestoreOfferMarkerPath(const std::string& card_folder);
void MarkRestoreOffered();
