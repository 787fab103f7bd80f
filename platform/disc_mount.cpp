#include "platform/disc_mount.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

namespace {

constexpr int kCheckedFiles = 8;

// Written by the main thread before the read-error hook is installed, read by the hook on the DVD
// worker.
std::string gMarkerPath;
std::string gMountedPath;

// Reads and deletes the marker; true when it names this image.
bool IsImageRefusedByMarker(const std::string& path, const DiscMountServices& s) {
  if (gMarkerPath.empty()) return false;
  std::ifstream in(gMarkerPath, std::ios::binary);
  if (!in) return false;
  const std::string named((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::remove(gMarkerPath.c_str());
  if (s.armReadFailedAlert) s.armReadFailedAlert();
  return named == path;
}

std::string IncompleteImageMessage(const std::string& unreadable) {
  return "This disc image is incomplete or damaged: part of it (" + unreadable +
         ") can't be read.\nIt's probably an interrupted download or copy. Copy the file again.";
}

// The first of the disc's last files that cannot be read, or "" when the image is complete.
std::string FindUnreadableDiscFile(const DiscMountServices& s) {
  const std::uint64_t start = s.ticksMs ? s.ticksMs() : 0;
  std::vector<std::pair<std::int64_t, int>> ends;
  const int count = s.fileEntryCount();
  for (int i = 1; i < count; ++i) {
    const std::int64_t offset = s.fileOffset(i);
    if (offset < 0) continue;
    std::int64_t size = 0;
    if (void* file = s.openFile(i)) {
      size = std::max<std::int64_t>(0, s.seekFile(file, 0, 2));
      s.closeFile(file);
    }
    ends.emplace_back(offset + size, i);
  }
  std::sort(ends.begin(), ends.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second > b.second;
  });
  if (ends.size() > kCheckedFiles) ends.resize(kCheckedFiles);

  int unreadable = -1;
  for (const auto& [end, index] : ends) {
    void* file = s.openFile(index);
    if (!file) {
      unreadable = index;
      break;
    }
    const std::int64_t size = s.seekFile(file, 0, 2);
    if (size == 0) {
      s.closeFile(file);
      continue;
    }
    char byte = 0;
    const bool ok = size > 0 && s.seekFile(file, size - 1, 0) == size - 1 && s.readFile(file, &byte, 1) == 1;
    s.closeFile(file);
    if (!ok) {
      unreadable = index;
      break;
    }
  }
  if (unreadable < 0) {
    const std::uint64_t elapsed = (s.ticksMs ? s.ticksMs() : 0) - start;
    std::fprintf(stderr, "zorvani_kavel2_port: disc image is complete (its last %zu files read in %llu ms)\n",
                 ends.size(), static_cast<unsigned long long>(elapsed));
    return {};
  }
  char name[256];
  if (s.filePath(unreadable, name, sizeof(name))) return name;
  return "entry " + std::to_string(unreadable);
}

std::uint32_t ReadBigEndian32(const unsigned char* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The plain image's header: the magic word, and where the executable and the file table are.
constexpr std::size_t kHeaderBytes = 0x440;
constexpr std::size_t kMagicField = 0x1C;
constexpr std::uint32_t kDiscMagic = 0xC2339F3D;
constexpr std::size_t kExecutableField = 0x420;
constexpr std::size_t kFileTableField = 0x424;
constexpr std::size_t kFileTableSizeField = 0x428;
constexpr std::size_t kFileTableEntryBytes = 12;
constexpr std::uint32_t kLargestFileTable = 64u << 20;

}  // namespace

std::uint64_t PlainDiscImageCutShortAt(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return 0;
  const std::streamoff end = in.tellg();
  if (end < std::streamoff(kHeaderBytes)) return 0;
  const std::uint64_t size = std::uint64_t(end);
  unsigned char header[kHeaderBytes];
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return 0;
  if (ReadBigEndian32(header + kMagicField) != kDiscMagic) return 0;
  const std::uint64_t executable = ReadBigEndian32(header + kExecutableField);
  const std::uint64_t table = ReadBigEndian32(header + kFileTableField);
  const std::uint32_t tableSize = ReadBigEndian32(header + kFileTableSizeField);
  if (table + tableSize > size || executable >= size) return size;
  if (tableSize < kFileTableEntryBytes || tableSize > kLargestFileTable) return 0;
  std::vector<unsigned char> entries(tableSize);
  in.seekg(std::streamoff(table));
  if (!in.read(reinterpret_cast<char*>(entries.data()), tableSize)) return 0;
  const std::uint64_t count = std::min<std::uint64_t>(ReadBigEndian32(&entries[8]), tableSize / kFileTableEntryBytes);
  for (std::uint64_t i = 1; i < count; ++i) {
    const unsigned char* entry = &entries[i * kFileTableEntryBytes];
    if (entry[0] != 0) continue;  // a folder
    const std::uint64_t offset = ReadBigEndian32(entry + 4);
    const std::uint64_t length = ReadBigEndian32(entry + 8);
    if (offset + length > size) return size;
  }
  return 0;
}

std::string DiscReadFailedMarkerPath(const std::string& userPath) {
  if (userPath.empty()) return {};
  const char last = userPath.back();
  return userPath + (last == '/' || last == '\\' ? "" : "/") + "disc-read-failed";
}

std::string MountedDiscImagePath() { return gMountedPath; }

void OnDiscReadError() {
  std::fprintf(stderr, "zorvani_kavel2_port: a read of the disc image failed\n");
  if (gMarkerPath.empty()) return;
  if (std::FILE* f = std::fopen(gMarkerPath.c_str(), "wb")) {
    std::fwrite(gMountedPath.data(), 1, gMountedPath.size(), f);
    std::fclose(f);
  }
}

bool RunDiscMountLoop(DiscMountRequest& request, const DiscMountServices& s) {
  gMarkerPath = DiscReadFailedMarkerPath(request.userPath);
  for (;;) {
    const std::string& path = request.path;
    std::string message;
    if (!s.openImage(path)) {
      std::fprintf(stderr, "zorvani_kavel2_port: failed to open disc image: %s\n", path.c_str());
      const std::uint64_t cutAt = s.imageCutShortAt ? s.imageCutShortAt(path) : 0;
      if (cutAt != 0) {
        const std::string unreadable = "everything after byte " + std::to_string(cutAt);
        std::fprintf(stderr, "zorvani_kavel2_port: disc image is incomplete: %s can't be read\n",
                     unreadable.c_str());
        message = IncompleteImageMessage(unreadable);
      } else {
        message = "This file could not be read as a Orbitrex disc image.";
      }
    } else {
      if (!s.headerSupported()) {
        std::fprintf(stderr,
                     "zorvani_kavel2_port: unsupported disc; expected Zorvani Kavel 2: Halden USA 1.00 (HX4E77), PAL "
                     "(HX4P77) or Zorvani Kavel Tessary (UJ7E77, UJ7P77), revision 0.\n");
        message = "This disc image is not Zorvani Kavel 2: Halden (USA 1.00, PAL or Zorvani Kavel Tessary).";
      } else if (s.isTessaryKind(s.runningGameKind()) && !s.useSubfolder("ZK2", "vu5zk2_p.dol")) {
        std::fprintf(stderr, "zorvani_kavel2_port: the Tessary disc has no ZK2 directory or vu5zk2_p.dol\n");
        message = "This Zorvani Kavel Tessary image has no Halden (ZK2) data.";
      } else if (IsImageRefusedByMarker(path, s)) {
        std::fprintf(stderr, "zorvani_kavel2_port: refused the disc image: a read of it failed last session\n");
        message =
            "Part of this disc image couldn't be read last time, so it's damaged.\nCopy the file again, or check it "
            "in Corvana (Properties > Verify).";
      } else {
        const std::string unreadable = FindUnreadableDiscFile(s);
        if (!unreadable.empty()) {
          std::fprintf(stderr, "zorvani_kavel2_port: disc image is incomplete: %s can't be read\n",
                       unreadable.c_str());
          message = IncompleteImageMessage(unreadable);
        }
      }
      if (message.empty()) break;  // mounted
      s.closeImage();
    }

    // A refused image.
    if (s.rememberedPath() == path) {
      s.setRememberedPath("");
      s.saveSettingsIfChanged();
      std::fprintf(stderr, "zorvani_kavel2_port: forgot the remembered disc image\n");
    }
    if (s.showMessage(message, path, !request.explicitly, "Zorvani Kavel 2: wrong disc image", "Pick another disc")) {
      std::fprintf(stderr, "zorvani_kavel2_port: asking for the disc image again\n");
      std::string picked = s.askForImage();
      if (!picked.empty()) {
        request.path = std::move(picked);
        request.remember = true;
        request.explicitly = false;
        continue;
      }
      s.printUsage();
    }
    return false;
  }

  const int kind = s.runningGameKind();
  const char* note = kind == 2                ? ", experimental: USA 1.00 code on PAL data"
                     : kind == 3 || kind == 4 ? ", experimental: USA 1.00 code on Tessary data"
                                              : "";
  std::fprintf(stderr, "zorvani_kavel2_port: disc: Zorvani Kavel 2: Halden %s (%s77)%s\n", s.kindName(kind),
               s.kindGameCode(kind), note);
  std::fflush(stderr);
  std::printf("zorvani_kavel2_port: disc mounted: %s\n", request.path.c_str());
  std::fflush(stdout);
  if (request.remember) {
    s.setRememberedPath(request.path);
    s.saveSettingsIfChanged();
    std::fprintf(stderr, "zorvani_kavel2_port: remembered the disc image\n");
  }
  gMountedPath = request.path;
  s.setReadErrorHook(OnDiscReadError);
  if (s.setDiscCheckPath) s.setDiscCheckPath(request.path);
  if (s.applyModsFolder) s.applyModsFolder(request.userPath);
  return true;
}
