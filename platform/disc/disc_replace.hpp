#pragma once
// Picking another disc image for the next start while the game runs: the open-file dialog, the
// test of the picked file, a worker that validates it (and copies a content URI into the data
// folder), the status the overlay's disc page polls, and the commit to the `disc_path` setting.
#include <atomic>
#include <cstdint>
#include <string>

struct DiscReplaceStatus {
  std::int32_t state = 0;  // 0 idle, 1 working, 2 replaced, 3 not changed
  std::uint64_t bytesCopied = 0;
  std::uint64_t totalBytes = 0;
  bool copying = false;
  std::string message;
  std::string path;
  std::string releaseName;
};

// Shows the system's open-file dialog (does nothing while a worker works); the choice arrives
// through OnDiscImageDialogResult.
void OpenDiscImageDialog();
// The dialog's callback: null list (dialog failed), empty list (cancelled), else the picks.
void OnDiscImageDialogResult(const char* const* paths);
// Starts the worker on the picked path; false while a worker is working.
bool StartDiscReplace(const std::string& path);
void CancelDiscReplace();
DiscReplaceStatus GetDiscReplaceStatus();
// Commits a finished replacement once; true when it committed now.
bool ApplyDiscReplace();
// Shutdown: cancels, joins the worker and commits a replacement that finished meanwhile.
void StopDiscReplace();
void SetDiscReplaceStatus(std::int32_t state, const std::string& message, const std::string& path,
                          const std::string& releaseName);

// The empty string when the pick is usable, else the refusal text.
std::string ValidatePickedDiscImage(const std::string& path, std::string* releaseName);
std::string DiscReleaseName(const std::uint8_t header[8]);
std::string DescribeUnsupportedDisc(const std::uint8_t header[8]);
bool IsContentUri(const std::string& path);

// The folder of "settings.cfg", without a trailing separator; empty when there is none.
std::string DataFolderPath();
// Copies the picked image into the data folder as "disc.iso" (through "disc.iso.part", flushed to
// disk before the rename). The empty string on success, else the text for the player.
std::string CopyDiscImageToDataFolder(const std::string& path, std::string* newPath,
                                      std::atomic<std::uint64_t>* bytesCopied,
                                      std::atomic<std::uint64_t>* totalBytes, std::atomic<std::uint8_t>* cancel);
