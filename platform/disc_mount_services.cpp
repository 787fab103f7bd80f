#include <SDL3/SDL_timer.h>

#include "dvd/disc_services.hpp"
#include "os/os_stubs.hpp"
#include "platform/disc/disc_check.hpp"
#include "platform/disc/mods_mount.hpp"
#include "platform/disc_choice.hpp"
#include "platform/disc_kind.hpp"
#include "platform/disc_mount.hpp"
#include "platform/overlay/overlay_interim.hpp"
#include "platform/settings.hpp"

DiscMountServices ProgramDiscMountServices(int argc, char* argv[]) {
  DiscMountServices s;
  s.openImage = [](const std::string& path) { return OpenDiscImage(path.c_str()); };
  s.headerSupported = [] {
    const DiscHeader header = GetDiscHeader();
    return IsSupportedDisc(reinterpret_cast<const std::uint8_t*>(&header));
  };
  s.runningGameKind = [] { return GetRunningGameKind(); };
  s.useSubfolder = [](const char* folder, const char* executable) { return UseDiscSubfolder(folder, executable); };
  s.closeImage = [] { CloseDiscImage(); };
  s.fileEntryCount = [] { return GetDiscFileEntryCount(); };
  s.fileOffset = [](int index) { return GetDiscFileOffset(index); };
  s.openFile = [](int index) -> void* { return OpenDiscFileByIndex(index); };
  s.seekFile = [](void* file, std::int64_t offset, int origin) {
    return SeekDiscFile(static_cast<DiscFile*>(file), offset, origin);
  };
  s.readFile = [](void* file, void* buffer, std::int64_t length) {
    return ReadDiscFile(static_cast<DiscFile*>(file), buffer, length);
  };
  s.closeFile = [](void* file) { CloseDiscFile(static_cast<DiscFile*>(file)); };
  s.filePath = [](int index, char* buffer, std::size_t capacity) { return GetDiscFilePath(index, buffer, capacity); };
  s.setReadErrorHook = [](void (*hook)()) { SetDiscReadErrorHook(hook); };
  s.imageCutShortAt = [](const std::string& path) { return PlainDiscImageCutShortAt(path); };
  s.isTessaryKind = [](int kind) { return IsTessaryDiscKind(kind); };
  s.kindName = [](int kind) { return DiscKindName(kind); };
  s.kindGameCode = [](int kind) { return DiscKindGameCode(kind); };
  s.rememberedPath = [] { return GetRememberedDiscPath(); };
  s.setRememberedPath = [](const std::string& path) { SetRememberedDiscPath(path); };
  s.saveSettingsIfChanged = [] { SaveSettingsIfChanged(); };
  s.showMessage = [](const std::string& message, const std::string& path, bool offerPick, const char* title,
                     const char* pickLabel) { return ShowDiscMessage(message, path, offerPick, title, pickLabel); };
  s.askForImage = [] { return AskForDiscImage(); };
  const char* argv0 = argc > 0 ? argv[0] : nullptr;
  s.printUsage = [argv0] { PrintDiscUsage(argv0); };
  s.setDiscCheckPath = [](const std::string& path) { SetDiscCheckPath(path); };
  s.applyModsFolder = [](const std::string& userPath) { MountMods(userPath); };
  s.armReadFailedAlert = [] { ArmDiscReadFailedAlert(); };
  s.ticksMs = [] { return static_cast<std::uint64_t>(SDL_GetTicks()); };
  return s;
}
