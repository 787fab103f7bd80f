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

}  // namespace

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
      message = "This file could not be read as a Orbitrex disc image.";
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
          message = "This disc image is incomplete or damaged: part of it (" + unreadable +
                    ") can't be read.\nIt's probably an interrupted download or copy. Copy the file again.";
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
  if (s.startDiscCheck) s.startDiscCheck(request.path);
  if (s.applyModsFolder) s.applyModsFolder(request.userPath);
  return true;
}
