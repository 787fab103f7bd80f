#pragma once
// The disc check: reads the mounted plain image itself on a worker thread, computes its SHA-1 and,
// for a release it has a record of, compares every MiB with the record's CRC-32 table, naming the
// disc files that lie in damaged MiBs. The overlay's disc page starts, cancels and polls it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct KnownDiscRelease {
  std::string gameId;  // six characters
  std::uint32_t revision = 0;
  std::string label;
  std::uint64_t imageSize = 0;
  std::string sha1;  // 40 lower-case hexadecimal characters
  std::vector<std::uint32_t> mibCrcs;
};

struct DiscMiBMismatch {
  std::uint32_t mibIndex = 0;
  std::uint8_t zeroed = 0;
  std::uint8_t unreadable = 0;
  friend bool operator==(const DiscMiBMismatch&, const DiscMiBMismatch&) = default;
};

struct DiscFileSpan {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::string path;
};

struct DiscCheckStatus {
  std::int32_t state = 0;  // 0 idle, 1 running, 2 done, 3 cancelled, 4 could not run
  std::uint64_t bytesDone = 0;
  std::uint64_t totalBytes = 0;
  bool known = false;
  std::string label;
  std::string sha1;
  bool sha1Matches = false;
  std::uint32_t mibCount = 0;
  std::vector<DiscMiBMismatch> mismatches;
  std::uint32_t zeroedCount = 0;
  std::vector<std::string> files;
  std::string error;
  double seconds = 0;
};

// The records of the releases the check knows. The known-good hashes are data of the releases and
// do not ship with the program: until they are handed in here, every image is of an unknown
// release and the check only reports its SHA-1.
void SetKnownDiscReleases(std::vector<KnownDiscRelease> releases);

void SetDiscCheckPath(const std::string& path);
std::string DiscCheckPath();
// False, doing nothing, while a check runs or before a path is set.
bool StartDiscCheck();
void CancelDiscCheck();
DiscCheckStatus GetDiscCheckStatus();
// Shutdown: cancels and joins the worker.
void StopDiscCheck();
std::string DiscCheckSummary(const DiscCheckStatus& status, std::size_t maxNames);

// The disc's file table. Bounded: directories nest at most kMaxDiscTableDepth deep and each path
// holds at most kMaxDiscPathBytes, all paths together at most kMaxDiscPathTotalBytes; the walk
// stops at the first entry past a limit.
constexpr std::size_t kMaxDiscTableDepth = 256;
constexpr std::size_t kMaxDiscPathBytes = 4096;
constexpr std::size_t kMaxDiscPathTotalBytes = 64u << 20;
std::vector<DiscFileSpan> ParseDiscFileTable(std::span<const std::uint8_t> table);
std::vector<std::string> FilesInByteRange(const std::vector<DiscFileSpan>& spans, std::uint64_t start,
                                          std::uint64_t end);
