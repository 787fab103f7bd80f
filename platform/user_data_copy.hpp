#pragma once
// Copies one user-data folder into another so that an interrupted copy can be resumed: a marker
// file flags the destination as unfinished, each file goes through a temporary name, and files
// already in place can be skipped.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct CopyProgress {
  std::atomic<std::uint64_t> bytesCopied{0};
  std::atomic<std::uint64_t> filesDone{0};
  std::atomic<std::uint8_t> cancel{0};
};

struct FolderStatsResult {
  std::uint64_t totalBytes = 0;
  std::uint64_t fileCount = 0;
};

inline constexpr const char kIncompleteCopyMarker[] = ".zkcopy_incomplete";

bool IsCopyArtifact(const std::string& relativePath);
std::vector<std::string> ListFolderFiles(const std::string& folder, std::uint8_t* listingFailed = nullptr);
FolderStatsResult FolderStats(const std::string& folder);
bool FolderHasFiles(const std::string& folder);
bool IsCopyComplete(const std::string& folder);
bool CopyUserFolder(const std::string& source, const std::string& destination, CopyProgress& progress,
                    std::string& error, bool skipUpToDate);
void RemoveFolderContents(const std::string& folder,
                          const std::function<bool(const std::string&)>& keep = nullptr);
bool WriteUserPointerFile(const std::string& pointerFile, const std::string& userFolder);
