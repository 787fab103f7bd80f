#pragma once
// The disc mount loop: opens the chosen image with the DVD emulation and checks, in order, that
// it opens, that it is a supported release, that a compilation disc holds the game's folder, that
// the last run did not fail to read it (the "disc-read-failed" marker) and that its last files
// can be read. A failing image is closed and a message offers to pick another one; a mounted image
// is remembered when it was picked by hand, gets the read-error hook, the disc check and the mods
// folder.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// What the loop uses of the DVD emulation, the settings, the dialogs and the disc tools.
struct DiscMountServices {
  // The DVD emulation.
  std::function<bool(const std::string& path)> openImage;
  std::function<bool()> headerSupported;
  std::function<int()> runningGameKind;
  std::function<bool(const char* folder, const char* executable)> useSubfolder;
  std::function<void()> closeImage;
  std::function<int()> fileEntryCount;
  std::function<std::int64_t(int index)> fileOffset;
  std::function<void*(int index)> openFile;
  std::function<std::int64_t(void* file, std::int64_t offset, int origin)> seekFile;
  std::function<std::int64_t(void* file, void* buffer, std::int64_t length)> readFile;
  std::function<void(void* file)> closeFile;
  std::function<bool(int index, char* buffer, std::size_t capacity)> filePath;
  std::function<void(void (*hook)())> setReadErrorHook;
  // For an image that does not open: its size when it is a plain image cut short, else 0.
  std::function<std::uint64_t(const std::string& path)> imageCutShortAt;
  // Disc kinds.
  std::function<bool(int kind)> isTessaryKind;
  std::function<const char*(int kind)> kindName;
  std::function<const char*(int kind)> kindGameCode;
  // The remembered image in the settings.
  std::function<std::string()> rememberedPath;
  std::function<void(const std::string& path)> setRememberedPath;
  std::function<void()> saveSettingsIfChanged;
  // Dialogs.
  std::function<bool(const std::string& message, const std::string& path, bool offerPick, const char* title,
                     const char* pickLabel)>
      showMessage;
  std::function<std::string()> askForImage;
  std::function<void()> printUsage;
  // After mounting, and the overlay's damaged-disc alert.
  std::function<void(const std::string& path)> setDiscCheckPath;
  std::function<void(const std::string& userPath)> applyModsFolder;
  std::function<void()> armReadFailedAlert;
  std::function<std::uint64_t()> ticksMs;
};

struct DiscMountRequest {
  std::string path;
  bool explicitly = false;  // from the command line or ZK2_DISC
  bool remember = false;    // picked in the file dialog
  std::string userPath;     // empty: no marker
};

// Runs the loop; true when an image is mounted (its path in request.path), false when start-up
// must end with exit code 1 (nothing is left open then).
bool RunDiscMountLoop(DiscMountRequest& request, const DiscMountServices& services);

// The file's size when it is a plain (uncompressed) disc image whose file table, executable or
// listed files lie past its end, a copy cut short; 0 otherwise.
std::uint64_t PlainDiscImageCutShortAt(const std::string& path);

// The marker's path for a user folder ("" for none).
std::string DiscReadFailedMarkerPath(const std::string& userPath);
// The read-error hook handed to the DVD emulation: logs and writes the marker.
void OnDiscReadError();
// The mounted image's path ("" before a mount).
std::string MountedDiscImagePath();

// The loop's services as the running program has them.
DiscMountServices ProgramDiscMountServices(int argc, char* argv[]);
