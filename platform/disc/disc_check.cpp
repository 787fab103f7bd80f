#include "platform/disc/disc_check.hpp"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

constexpr std::size_t kMiB = 1048576;
constexpr std::size_t kHashSlice = 16384;
constexpr std::size_t kMinimumImage = 1088;
constexpr std::size_t kHeaderBytes = 0x430;
constexpr std::uint64_t kMaxTableBytes = 16777216;

// Status lock: the path and the status; the worker takes it once per MiB. Thread lock: the
// worker handle, taken by start and stop before the status lock.
std::mutex gStatusMutex;
std::string gPath;
DiscCheckStatus gStatus;
std::mutex gThreadMutex;
std::thread gWorker;
std::atomic<std::uint8_t> gCancel{0};

// Written by SetKnownDiscReleases, read when a worker starts.
std::mutex gReleasesMutex;
std::vector<KnownDiscRelease> gReleases;

std::uint32_t Be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::size_t ReadFully(std::FILE* file, std::uint8_t* buffer, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const std::size_t got = std::fread(buffer + done, 1, length - done, file);
    if (got == 0) break;
    done += got;
  }
  return done;
}

bool IsAllZero(const std::uint8_t* bytes, std::size_t length) {
  return std::all_of(bytes, bytes + length, [](std::uint8_t b) { return b == 0; });
}

std::optional<KnownDiscRelease> FindRelease(const std::string& gameId, std::uint32_t revision) {
  std::lock_guard lock(gReleasesMutex);
  for (const auto& release : gReleases)
    if (release.gameId == gameId && release.revision == revision) return release;
  return std::nullopt;
}

void CompareDiscMiB(const KnownDiscRelease& release, std::uint32_t index, const std::uint8_t* bytes,
                    std::size_t length, std::uint32_t crc, std::vector<DiscMiBMismatch>& mismatches) {
  if (index >= release.mibCrcs.size()) return;
  const std::uint64_t start = std::uint64_t(index) * kMiB;
  const std::uint64_t expected = start >= release.imageSize ? 0 : std::min<std::uint64_t>(kMiB, release.imageSize - start);
  if (length == expected && crc == release.mibCrcs[index]) return;
  DiscMiBMismatch mismatch;
  mismatch.mibIndex = index;
  mismatch.unreadable = length < expected;
  mismatch.zeroed = mismatch.unreadable ? 0 : IsAllZero(bytes, length);
  mismatches.push_back(mismatch);
}

std::vector<std::string> DamagedFiles(std::FILE* file, const std::vector<DiscMiBMismatch>& mismatches) {
  std::vector<std::string> files;
  std::uint8_t header[kHeaderBytes];
  if (std::fseek(file, 0, SEEK_SET) != 0 || ReadFully(file, header, sizeof header) < sizeof header) return files;
  const std::uint32_t offset = Be32(header + 0x424);
  const std::uint32_t size = Be32(header + 0x428);
  if (size == 0 || size > kMaxTableBytes) return files;
  std::vector<std::uint8_t> table(size);
  if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0 || ReadFully(file, table.data(), size) < size)
    return files;
  const std::vector<DiscFileSpan> spans = ParseDiscFileTable(table);
  for (const auto& mismatch : mismatches) {
    const std::uint64_t start = std::uint64_t(mismatch.mibIndex) * kMiB;
    for (auto& path : FilesInByteRange(spans, start, start + kMiB))
      if (std::find(files.begin(), files.end(), path) == files.end()) files.push_back(std::move(path));
  }
  return files;
}

void FinishCouldNotRun(const char* error) {
  std::lock_guard lock(gStatusMutex);
  gStatus.state = 4;
  gStatus.error = error;
}

std::string HexDigest(const unsigned char* digest, unsigned length) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
struct DigestFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

void DiscCheckWorker(std::string path) {
  const auto started = std::chrono::steady_clock::now();
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return FinishCouldNotRun("the disc image can't be opened");
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  std::vector<std::uint8_t> buffer(kMiB);
  std::size_t got = ReadFully(file.get(), buffer.data(), kMiB);
  if (got < kMinimumImage) return FinishCouldNotRun("the disc image is too short");
  const std::string gameId(reinterpret_cast<const char*>(buffer.data()), 6);
  if (gameId != "HX4E77" && gameId != "HX4P77" && gameId != "UJ7E77" && gameId != "UJ7P77")
    return FinishCouldNotRun(
        "this is not a plain Orbitrex disc image (an .iso or .gcm); the check does not read compressed images");

  std::optional<KnownDiscRelease> release = FindRelease(gameId, buffer[7]);
  if (buffer[6] != 0) release.reset();
  const std::uint32_t mibCount = release ? static_cast<std::uint32_t>(release->mibCrcs.size()) : 0;
  {
    std::lock_guard lock(gStatusMutex);
    gStatus.known = release.has_value();
    gStatus.label = release ? release->label : "unknown disc";
    gStatus.totalBytes = release ? release->imageSize : 0;
    gStatus.mibCount = mibCount;
  }

  std::unique_ptr<EVP_MD_CTX, DigestFree> sha(EVP_MD_CTX_new());
  const bool hashing = sha && EVP_DigestInit_ex(sha.get(), EVP_sha1(), nullptr) == 1;
  std::vector<DiscMiBMismatch> mismatches;
  std::uint32_t index = 0;
  std::uint64_t done = 0;
  bool cancelled = false;
  while (got > 0) {
    if (gCancel.load() & 1) {
      cancelled = true;
      break;
    }
    // The SHA-1 and the CRC-32 take the MiB in slices that stay in the cache between the two.
    const bool compare = release && index < mibCount;
    std::uint32_t crc = 0;
    for (std::size_t at = 0; at < got; at += kHashSlice) {
      const std::size_t n = std::min(kHashSlice, got - at);
      if (compare) crc = static_cast<std::uint32_t>(crc32(crc, buffer.data() + at, static_cast<uInt>(n)));
      if (hashing) EVP_DigestUpdate(sha.get(), buffer.data() + at, n);
    }
    if (compare) CompareDiscMiB(*release, index, buffer.data(), got, crc, mismatches);
    done += got;
    {
      std::lock_guard lock(gStatusMutex);
      gStatus.bytesDone = done;
    }
    ++index;
    if (got < kMiB || (release && done >= release->imageSize)) break;
    got = ReadFully(file.get(), buffer.data(), kMiB);
  }
  if (!cancelled && gCancel.load() & 1) cancelled = true;
  if (!cancelled && release)
    for (std::uint32_t i = index; i < mibCount; ++i) mismatches.push_back({i, 0, 1});
  std::vector<std::string> files;
  if (!cancelled && !mismatches.empty()) files = DamagedFiles(file.get(), mismatches);
  file.reset();

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned digestLength = 0;
  if (hashing) EVP_DigestFinal_ex(sha.get(), digest, &digestLength);
  DiscCheckStatus status;
  {
    std::lock_guard lock(gStatusMutex);
    status = gStatus;
  }
  status.state = cancelled ? 3 : 2;
  status.bytesDone = done;
  status.sha1 = HexDigest(digest, digestLength);
  status.sha1Matches = release && status.sha1 == release->sha1;
  status.mismatches = std::move(mismatches);
  status.zeroedCount = static_cast<std::uint32_t>(
      std::count_if(status.mismatches.begin(), status.mismatches.end(), [](const auto& m) { return m.zeroed; }));
  status.files = std::move(files);
  status.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::fprintf(stderr, "zorvani_kavel2_port: %s (%.1f s)\n", DiscCheckSummary(status, 6).c_str(), status.seconds);
  std::lock_guard lock(gStatusMutex);
  gStatus = std::move(status);
}

}  // namespace

void SetKnownDiscReleases(std::vector<KnownDiscRelease> releases) {
  std::lock_guard lock(gReleasesMutex);
  gReleases = std::move(releases);
}

void SetDiscCheckPath(const std::string& path) {
  std::lock_guard lock(gStatusMutex);
  gPath = path;
}

std::string DiscCheckPath() {
  std::lock_guard lock(gStatusMutex);
  return gPath;
}

bool StartDiscCheck() {
  std::lock_guard threadLock(gThreadMutex);
  std::string path;
  {
    std::lock_guard lock(gStatusMutex);
    if (gStatus.state == 1 || gPath.empty()) return false;
    path = gPath;
  }
  if (gWorker.joinable()) gWorker.join();
  gCancel.store(0);
  {
    std::lock_guard lock(gStatusMutex);
    gStatus = {};
    gStatus.state = 1;
  }
  try {
    gWorker = std::thread(DiscCheckWorker, path);
  } catch (const std::system_error&) {
    FinishCouldNotRun("the check could not start");
    return false;
  }
  return true;
}

void CancelDiscCheck() { gCancel.store(1); }

DiscCheckStatus GetDiscCheckStatus() {
  std::lock_guard lock(gStatusMutex);
  return gStatus;
}

void StopDiscCheck() {
  gCancel.store(1);
  std::lock_guard threadLock(gThreadMutex);
  if (gWorker.joinable()) gWorker.join();
}

std::string DiscCheckSummary(const DiscCheckStatus& status, std::size_t maxNames) {
  if (status.state == 3) return "disc check: cancelled";
  if (status.state == 4) return "disc check: could not run: " + status.error;
  if (!status.known) return "disc check: SHA-1 " + status.sha1 + ", not a disc image the port has a Redump record of";
  if (status.mismatches.empty()) {
    if (status.state == 2 && status.sha1Matches) return "disc check: " + status.label + ", SHA-1 " + status.sha1 + " matches Redump";
    return "disc check: " + status.label + ", SHA-1 " + status.sha1 +
           " does NOT match Redump, though every MiB does (extra data after the end?)";
  }
  char head[256];
  std::snprintf(head, sizeof head, "disc check: %s does NOT match: %zu of %u MiB differ (%u zeroed)",
                status.label.c_str(), status.mismatches.size(), status.mibCount, status.zeroedCount);
  std::string text = head;
  const auto unreadable = std::count_if(status.mismatches.begin(), status.mismatches.end(),
                                        [](const auto& m) { return m.unreadable; });
  if (unreadable > 0) text += ", " + std::to_string(unreadable) + " of them unreadable";
  if (!status.files.empty()) {
    text += " in ";
    const std::size_t shown = std::min(maxNames, status.files.size());
    for (std::size_t i = 0; i < shown; ++i) text += (i ? ", " : "") + status.files[i];
    if (status.files.size() > shown) text += ", and " + std::to_string(status.files.size() - shown) + " more";
  }
  return text;
}

std::vector<DiscFileSpan> ParseDiscFileTable(std::span<const std::uint8_t> table) {
  std::vector<DiscFileSpan> spans;
  if (table.size() < 12 || table[0] != 1) return spans;
  const std::uint64_t count = Be32(table.data() + 8);
  if (count == 0 || count * 12 > table.size()) return spans;
  const std::uint64_t stringsStart = count * 12;
  const std::uint64_t stringsEnd = table.size();
  struct OpenDirectory {
    std::uint64_t end;
    std::string path;
  };
  std::vector<OpenDirectory> stack{{count, ""}};
  std::uint64_t pathBytes = 0;
  for (std::uint64_t i = 1; i < count; ++i) {
    while (stack.size() > 1 && i >= stack.back().end) stack.pop_back();
    const std::uint8_t* entry = table.data() + i * 12;
    const std::uint64_t nameOffset = stringsStart + (Be32(entry) & 0xFFFFFF);
    std::string name;
    if (nameOffset < stringsEnd) {
      const auto* begin = table.data() + nameOffset;
      const auto* end = std::find(begin, table.data() + stringsEnd, std::uint8_t{0});
      name.assign(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin));
    }
    if (stack.back().path.size() + name.size() + 1 > kMaxDiscPathBytes) break;
    std::string full = stack.back().path + name;
    pathBytes += full.size();
    if (pathBytes > kMaxDiscPathTotalBytes) break;
    if (entry[0] != 0) {
      if (stack.size() > kMaxDiscTableDepth) break;
      stack.push_back({Be32(entry + 8), full + "/"});
    } else {
      spans.push_back({Be32(entry + 4), Be32(entry + 8), std::move(full)});
    }
  }
  return spans;
}

std::vector<std::string> FilesInByteRange(const std::vector<DiscFileSpan>& spans, std::uint64_t start,
                                          std::uint64_t end) {
  std::vector<std::string> paths;
  for (const auto& span : spans)
    if (span.size > 0 && span.offset < end && span.offset + span.size > start) paths.push_back(span.path);
  return paths;
}
