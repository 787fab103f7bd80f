#include "platform/disc/disc_replace.hpp"

#include <SDL3/SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/disc_choice.hpp"
#include "platform/disc_kind.hpp"
#include "platform/overlay/overlay_interim.hpp"
#include "platform/save_transfer/card_files.hpp"
#include "platform/settings.hpp"

namespace {

constexpr const char* kCompressedName = "compressed image, checked when mounted";
constexpr const char* kRestartText = "Restart the game to use the new disc image.";
constexpr std::size_t kCopyChunk = 65536;

// Status lock: the record and the applied flag; taken briefly by the page, the dialog callback
// and the worker. Thread lock: the worker handle; taken by start and stop only, before the
// status lock when both are held.
std::mutex gStatusMutex;
DiscReplaceStatus gStatus;
bool gApplied = true;  // false exactly while a replacement waits for its commit
std::mutex gThreadMutex;
std::thread gWorker;
// Written by the page (cancel) and the worker (counters); read without a lock.
std::atomic<std::uint8_t> gCancel{0};
std::atomic<std::uint64_t> gBytesCopied{0};
std::atomic<std::uint64_t> gTotalBytes{0};

const SDL_DialogFileFilter kDialogFilters[] = {
    {"Zorvani Kavel 2: Halden disc image (iso, gcm, rvz, wia, gcz, wbfs, ciso, nkit)",
     "iso;gcm;rvz;wia;gcz;wbfs;ciso;nkit"},
    {"All files", "*"},
};

void DialogCallback(void*, const char* const* paths, int) { OnDiscImageDialogResult(paths); }

void RememberReplacedDiscImage(const std::string& path, const std::string& releaseName) {
  SetRememberedDiscPath(path);
  SaveSettingsIfChanged();
  std::fprintf(stderr, "port: disc image replaced: %s (%s)\n", path.c_str(), releaseName.c_str());
}

void DiscReplaceWorker(std::string picked) {
  std::string releaseName;
  const std::string refusal = ValidatePickedDiscImage(picked, &releaseName);
  if (!refusal.empty()) {
    std::fprintf(stderr, "port: not using the picked disc image: %s\n", refusal.c_str());
    SetDiscReplaceStatus(3, refusal, {}, {});
    return;
  }
  std::string remembered = picked;
  if (IsContentUri(picked)) {
    {
      std::lock_guard lock(gStatusMutex);
      gStatus.copying = true;
    }
    const std::string failure = CopyDiscImageToDataFolder(picked, &remembered, &gBytesCopied, &gTotalBytes, &gCancel);
    if (!failure.empty()) {
      SetDiscReplaceStatus(3, (gCancel.load() & 1) ? "Cancelled; the disc image is unchanged." : failure, {}, {});
      return;
    }
  }
  SetDiscReplaceStatus(2, kRestartText, remembered, releaseName);
}

std::string SdlError() {
  const char* text = SDL_GetError();
  return text ? text : "";
}

// Deletes the part file and hands back the text.
std::string FailCopy(const std::string& partPath, const std::string& text) {
  std::error_code ec;
  std::filesystem::remove(std::filesystem::u8path(partPath), ec);
  return text;
}

}  // namespace

void SetDiscReplaceStatus(std::int32_t state, const std::string& message, const std::string& path,
                          const std::string& releaseName) {
  std::lock_guard lock(gStatusMutex);
  gStatus.state = state;
  gStatus.message = message;
  gStatus.path = path;
  gStatus.releaseName = releaseName;
  gStatus.copying = false;
  gApplied = state != 2;
}

void OpenDiscImageDialog() {
  {
    std::lock_guard lock(gStatusMutex);
    if (gStatus.state == 1) return;
  }
  OpenDiscImageFileDialog(MainWindow(), kDialogFilters, DialogCallback);
}

void OnDiscImageDialogResult(const char* const* paths) {
  if (!paths) {
    SetDiscReplaceStatus(3, "The file dialog failed: " + SdlError(), {}, {});
    return;
  }
  if (!paths[0]) return;
  StartDiscReplace(paths[0]);
}

bool StartDiscReplace(const std::string& path) {
  std::lock_guard threadLock(gThreadMutex);
  {
    std::lock_guard lock(gStatusMutex);
    if (gStatus.state == 1) return false;
  }
  if (gWorker.joinable()) gWorker.join();
  gCancel.store(0);
  gBytesCopied.store(0);
  gTotalBytes.store(0);
  {
    std::lock_guard lock(gStatusMutex);
    gStatus = {};
    gStatus.state = 1;
    gApplied = true;
  }
  try {
    gWorker = std::thread(DiscReplaceWorker, path);
  } catch (const std::system_error&) {
    SetDiscReplaceStatus(3, "The disc image can't be checked now.", {}, {});
    return false;
  }
  return true;
}

void CancelDiscReplace() { gCancel.store(1); }

DiscReplaceStatus GetDiscReplaceStatus() {
  DiscReplaceStatus copy;
  {
    std::lock_guard lock(gStatusMutex);
    copy = gStatus;
  }
  copy.bytesCopied = gBytesCopied.load();
  copy.totalBytes = gTotalBytes.load();
  return copy;
}

bool ApplyDiscReplace() {
  DiscReplaceStatus copy;
  {
    std::lock_guard lock(gStatusMutex);
    if (gApplied) return false;
    gApplied = true;
    copy = gStatus;
  }
  RememberReplacedDiscImage(copy.path, copy.releaseName);
  return true;
}

void StopDiscReplace() {
  gCancel.store(1);
  std::lock_guard threadLock(gThreadMutex);
  if (gWorker.joinable()) gWorker.join();
  ApplyDiscReplace();
}

std::string ValidatePickedDiscImage(const std::string& path, std::string* releaseName) {
  SDL_IOStream* io = SDL_IOFromFile(path.c_str(), "rb");
  if (!io) return "The file can't be opened.";
  std::uint8_t header[8] = {};
  const std::size_t got = SDL_ReadIO(io, header, sizeof header);
  SDL_CloseIO(io);
  if (got < sizeof header) return "The file is too short to be a disc image.";
  if (IsSupportedDiscHeader(header, sizeof header)) {
    if (releaseName) *releaseName = DiscReleaseName(header);
    return {};
  }
  if (IsContainerImageMagic(header, sizeof header)) {
    if (releaseName) *releaseName = kCompressedName;
    return {};
  }
  return DescribeUnsupportedDisc(header);
}

std::string DiscReleaseName(const std::uint8_t header[8]) {
  const std::string id(reinterpret_cast<const char*>(header), 6);
  if (id == "HX4E77") return "USA 1.00";
  if (id == "HX4P77") return "PAL";
  if (id == "UJ7E77") return "Zorvani Kavel Tessary (USA)";
  return "Zorvani Kavel Tessary (PAL)";
}

std::string DescribeUnsupportedDisc(const std::uint8_t header[8]) {
  std::string id;
  for (int i = 0; i < 6; ++i) {
    const char c = static_cast<char>(header[i]);
    id += (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : '?';
  }
  if (id.starts_with("QV3")) return "This is Zorvani Kavel (" + id + "), not Zorvani Kavel 2: Halden.";
  if (id.starts_with("HX4") || id.starts_with("UJ7"))
    return "This release of Zorvani Kavel 2: Halden (" + id +
           ") is not one the port runs (USA 1.00, PAL or Zorvani Kavel Tessary, revision 0, disc 0).";
  return "This disc image is not Zorvani Kavel 2: Halden (game id " + id + ").";
}

bool IsContentUri(const std::string& path) { return path.size() >= 10 && path.starts_with("content://"); }

std::string DataFolderPath() {
  std::string path = SettingsFilePath();
  const std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return {};
  path.resize(slash);
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

std::string CopyDiscImageToDataFolder(const std::string& path, std::string* newPath,
                                      std::atomic<std::uint64_t>* bytesCopied,
                                      std::atomic<std::uint64_t>* totalBytes, std::atomic<std::uint8_t>* cancel) {
  const std::string folder = DataFolderPath();
  if (folder.empty()) {
    std::fprintf(stderr, "port: no data folder to copy the disc into\n");
    return "There is no data folder to copy the disc image into.";
  }
  const std::string finalPath = folder + "/disc.iso";
  const std::string partPath = folder + "/disc.iso.part";

  SDL_IOStream* source = SDL_IOFromFile(path.c_str(), "rb");
  if (!source) {
    std::fprintf(stderr, "port: could not read the picked image: %s: %s\n", path.c_str(), SdlError().c_str());
    return "The picked image can't be read.";
  }
  std::uint8_t header[8] = {};
  if (SDL_ReadIO(source, header, sizeof header) == sizeof header && !IsSupportedDiscHeader(header, sizeof header) &&
      !IsContainerImageMagic(header, sizeof header)) {
    const std::string refusal = DescribeUnsupportedDisc(header);
    std::fprintf(stderr, "port: not copying the picked image: %s\n", refusal.c_str());
    SDL_CloseIO(source);
    return refusal;
  }
  if (SDL_SeekIO(source, 0, SDL_IO_SEEK_SET) != 0) {
    SDL_CloseIO(source);
    source = SDL_IOFromFile(path.c_str(), "rb");
    if (!source) {
      std::fprintf(stderr, "port: could not reopen the picked image: %s\n", SdlError().c_str());
      return "The picked image can't be read.";
    }
  }
  const Sint64 reported = SDL_GetIOSize(source);
  const std::uint64_t size = reported > 0 ? static_cast<std::uint64_t>(reported) : 0;
  if (totalBytes) totalBytes->store(size);
  if (bytesCopied) bytesCopied->store(0);

  SDL_IOStream* part = SDL_IOFromFile(partPath.c_str(), "wb");
  if (!part) {
    std::fprintf(stderr, "port: could not create %s: %s\n", partPath.c_str(), SdlError().c_str());
    SDL_CloseIO(source);
    return "The copy can't be created in the data folder.";
  }

  std::vector<std::uint8_t> buffer(kCopyChunk);
  std::string text;
  std::uint64_t copied = 0;
  int lastBand = 0;  // the band of the initial -1
  for (;;) {
    if (cancel && (cancel->load() & 1)) {
      text = "cancelled";
      break;
    }
    const std::size_t got = SDL_ReadIO(source, buffer.data(), buffer.size());
    if (got == 0) {
      if (SDL_GetIOStatus(source) != SDL_IO_STATUS_EOF) {
        std::fprintf(stderr, "port: reading the picked image failed: %s\n", SdlError().c_str());
        text = "Reading the picked image failed.";
      }
      break;
    }
    if (SDL_WriteIO(part, buffer.data(), got) < got) {
      std::fprintf(stderr, "port: writing %s failed: %s\n", partPath.c_str(), SdlError().c_str());
      text = "Writing the copy failed; the device may be full.";
      break;
    }
    copied += got;
    if (bytesCopied) bytesCopied->store(copied);
    if (size > 0) {
      const int percent = static_cast<int>(copied * 100 / size);
      if (percent / 5 != lastBand) {
        lastBand = percent / 5;
        std::fprintf(stderr, "port: copying the disc image, %d%%\n", percent);
      }
    }
  }
  if (!SDL_FlushIO(part) && text.empty()) {
    std::fprintf(stderr, "port: flushing %s failed: %s\n", partPath.c_str(), SdlError().c_str());
    text = "Writing the copy failed.";
  }
  if (!SDL_CloseIO(source)) std::fprintf(stderr, "port: closing the picked image failed: %s\n", SdlError().c_str());
  if (!SDL_CloseIO(part) && text.empty()) {
    std::fprintf(stderr, "port: closing %s failed: %s\n", partPath.c_str(), SdlError().c_str());
    text = "Writing the copy failed.";
  }
  // The stream's flush only empties its own buffer: the bytes must be on the disk before the
  // rename makes the copy the image of the next start.
  if (text.empty() && !FlushFileToDisk(partPath)) {
    std::fprintf(stderr, "port: flushing %s failed: %s\n", partPath.c_str(), std::strerror(errno));
    text = "Writing the copy failed.";
  }
  if (!text.empty()) return FailCopy(partPath, text);

  std::error_code ec;
  const auto onDisk = std::filesystem::file_size(std::filesystem::u8path(partPath), ec);
  if (ec || onDisk != copied || (size > 0 && copied != size)) {
    std::fprintf(stderr, "port: %s is %lld bytes on disk, copied %lld of %lld\n", partPath.c_str(),
                 ec ? -1LL : static_cast<long long>(onDisk), static_cast<long long>(copied),
                 static_cast<long long>(size));
    return FailCopy(partPath, "The copy is incomplete.");
  }
  std::filesystem::rename(std::filesystem::u8path(partPath), std::filesystem::u8path(finalPath), ec);
  if (ec) {
    std::fprintf(stderr, "port: could not rename %s to %s: %s\n", partPath.c_str(), finalPath.c_str(),
                 ec.message().c_str());
    return FailCopy(partPath, "The copy can't be put in place.");
  }
  std::fprintf(stderr, "port: copied the disc image to %s (%lld bytes)\n", finalPath.c_str(),
               static_cast<long long>(copied));
  if (newPath) *newPath = finalPath;
  return {};
}
