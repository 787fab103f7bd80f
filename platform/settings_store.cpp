// The settings store: where "settings.cfg" is, its one load per run, the saves through a
// temporary file, the live reload of outside edits, and the log lines of all three.
#include <SDL3/SDL_timer.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "platform/disc/mods_mount.hpp"
#include "platform/game_options_setting.hpp"
#include "platform/input/input_interim.hpp"
#include "platform/online/livesplit_client.hpp"
#include "platform/online/rich_presence.hpp"
#include "platform/online/update_check.hpp"
#include "platform/options.hpp"
#include "platform/overlay/overlay_interim.hpp"
#include "platform/save_transfer/emulator_folders.hpp"
#include "platform/settings.hpp"
#include "platform/settings_internal.hpp"
#include "platform/settings_record.hpp"
#include "platform/textures/texture_settings_interim.hpp"
#include "platform/vr/vr_settings_interim.hpp"

#if !defined(_WIN32)
extern char** environ;
#endif

namespace {

namespace fs = std::filesystem;

struct FileStamp {
  std::int64_t time = INT64_MIN;
  std::uint64_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

struct Store {
  std::recursive_mutex mutex;
  std::string settingsPath;
  std::atomic<bool> pathKnown{false};
  bool loaded = false;
  bool savesSuppressed = false;
  std::atomic<bool> dirty{false};
  std::string lastText;
  // The last save failure's message: a save that keeps failing the same way (a read-only
  // folder, tried on every frame) logs it once; a success or another failure logs again.
  std::string lastFailure;
  FileStamp fileStamp;
  std::atomic<std::uint64_t> lastPollTime{0};
  std::string discPath;
};

Store& TheStore() {
  static Store store;
  return store;
}

thread_local bool tLoading = false;

std::FILE* DefaultOpenForWrite(const char* path) { return std::fopen(path, "wb"); }
SettingsOpenForWrite gOpenForWrite = DefaultOpenForWrite;

std::uint64_t DefaultTicks() { return SDL_GetTicks(); }
SettingsTickSource gTicks = DefaultTicks;

FileStamp CurrentStamp(bool& ok) {
  FileStamp stamp;
  ok = GetSettingsFileStamp(stamp.time, stamp.size);
  return stamp;
}

void RefreshFileStamp(Store& s) {
  bool ok = false;
  s.fileStamp = CurrentStamp(ok);
  if (!ok) s.fileStamp = FileStamp{};
}


// Applies the keys of the file that differ from the text the game last loaded or wrote. With
// `stamp` the file's current stamp; does nothing when it equals the known one.
void ReloadIfFileChanged(const FileStamp& stamp) {
  Store& s = TheStore();
  std::vector<std::pair<std::string, std::string>> changes;
  {
    std::lock_guard lock(s.mutex);
    if (!s.loaded || s.savesSuppressed) return;
    if (stamp == s.fileStamp) return;
    std::string text;
    if (!ReadSettingsFileText(text)) return;
    s.fileStamp = stamp;
    // Both sides as the reader sees them (keys and values trimmed), so a file written with
    // "\r\n" line ends or spaces around "=" differs only where a value really changed.
    const auto oldMap = ParseSettingsFileToMap(s.lastText);
    for (auto& [key, value] : ParseSettingsFileToMap(text)) {
      const auto it = oldMap.find(key);
      if (it == oldMap.end() || it->second != value) changes.emplace_back(key, value);
    }
  }
  // The mutex is released here: setters take it themselves.
  bool applied = false;
  bool fullscreenChanged = false;
  for (const auto& [key, value] : changes) {
    if (!ApplyChangedSettingFromFile(key, value)) continue;
    std::fprintf(stderr, "port: %s=%s changed in the settings file, applied\n", key.c_str(), value.c_str());
    applied = true;
    fullscreenChanged = fullscreenChanged || key == "fullscreen";
  }
  if (!applied) return;
  {
    std::lock_guard lock(s.mutex);
    // The text now stands for what the file holds. A change made in the game and not saved yet
    // stays a difference, for its save to write.
    if (!s.dirty.load()) s.lastText = SerializeSettings();
  }
  // Fullscreen commits the value in effect (ZK2_FULLSCREEN over the file) and changes the
  // window, once every change of this reload is in; its save writes only when that value
  // differs from the file's.
  if (fullscreenChanged) SetOptionFullscreen(OptionFullscreen());
}

void ReportSaveFailure(const std::string& message) {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  if (message == s.lastFailure) return;
  s.lastFailure = message;
  std::fputs(message.c_str(), stderr);
}

}  // namespace

bool FlushToDisk(std::FILE* f) {
  if (std::fflush(f) != 0) return false;
#ifdef _WIN32
  return _commit(_fileno(f)) == 0;
#else
  return fsync(fileno(f)) == 0 || errno == EINVAL;  // EINVAL: the file cannot be synced (a device)
#endif
}

std::recursive_mutex& SettingsMutex() { return TheStore().mutex; }

void SetSettingsUserFolder(const std::string& userFolder) {
  Store& s = TheStore();
  {
    std::lock_guard lock(s.mutex);
    s.settingsPath = userFolder.empty() ? std::string() : (fs::path(userFolder) / "settings.cfg").string();
  }
  s.pathKnown.store(true);
}

std::string SettingsFilePath() {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  return s.settingsPath;
}

bool IsSettingsPathKnown() { return TheStore().pathKnown.load(); }

bool ReadSettingsFileText(std::string& out) {
  const std::string path = SettingsFilePath();
  if (path.empty()) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return true;
}

void LoadSettingsFile() {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  // The self-test holds side effects and must not read the file; the load waits for its end.
  if (s.loaded || !s.pathKnown.load() || SettingSideEffectsHeld()) return;
  s.loaded = true;
  std::string text;
  if (ReadSettingsFileText(text)) {
    std::fprintf(stderr, "port: loaded settings from %s\n", s.settingsPath.c_str());
    tLoading = true;
    ParseSettingsLines(text);
    tLoading = false;
  }
  s.lastText = SerializeSettings();
  RefreshFileStamp(s);
  StartDiscordPresence(gPortSettings.discord);
  ApplyUpdateCheckSettings();
  RequestUpdateCheck();
}

bool IsSettingsLoadInProgress() { return tLoading; }

bool MarkSettingsDirty() { return TheStore().dirty.exchange(true); }

bool IsSettingsDirty() { return TheStore().dirty.load(); }

void RestoreSettingsDirtyFlag(bool dirty) { TheStore().dirty.store(dirty); }

void SaveSettingsIfChanged() {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  if (!s.loaded || s.savesSuppressed || !s.dirty.load() || s.settingsPath.empty()) return;
  // An outside edit since the last load or poll is read in first, so that this save keeps it.
  bool ok = false;
  const FileStamp stamp = CurrentStamp(ok);
  if (ok && !(stamp == s.fileStamp)) ReloadIfFileChanged(stamp);
  if (!s.dirty.exchange(false)) return;  // a save made by the reload wrote everything
  const std::string text = SerializeSettings();
  if (text == s.lastText) return;
  if (!WriteSettingsFileAtomic(text)) {
    s.dirty.store(true);
    return;
  }
  s.lastFailure.clear();
  LogSettingChanges(s.lastText, text);
  std::fprintf(stderr, "port: saved settings to %s\n", s.settingsPath.c_str());
  s.lastText = text;
  RefreshFileStamp(s);
}

void SuppressSettingsSaves() {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  s.savesSuppressed = true;
}

bool WriteSettingsFileAtomic(const std::string& text) {
  const std::string path = SettingsFilePath();
  if (path.empty()) return false;
  const std::string tmpPath = path + ".tmp";
  std::FILE* f = gOpenForWrite(tmpPath.c_str());
  if (!f) {
    ReportSaveFailure("port: could not write settings to " + tmpPath + "\n");
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size() && FlushToDisk(f);
  if (std::fclose(f) != 0 || !written) {
    ReportSaveFailure("port: could not write settings to " + tmpPath + " (write failed)\n");
    std::error_code ignored;
    fs::remove(tmpPath, ignored);  // a partial file is of no use; nothing else would remove it
    return false;
  }
  std::error_code ec;
  fs::rename(tmpPath, path, ec);
  if (ec) {
    ReportSaveFailure("port: could not replace " + path + ": " + ec.message() + "\n");
    fs::remove(tmpPath, ec);
    return false;
  }
  return true;
}

std::string GetRememberedDiscPath() {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  return s.discPath;
}

void SetRememberedDiscPath(const std::string& path) {
  Store& s = TheStore();
  {
    std::lock_guard lock(s.mutex);
    s.discPath = path;
  }
  MarkSettingsDirty();
}

void StoreRememberedDiscPathFromFile(std::string_view path) {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  s.discPath = std::string(path);
}

void LogSettingChanges(std::string_view oldText, std::string_view newText) {
  const auto oldMap = ParseSettingsToMap(oldText);
  for (const auto& [key, value] : ParseSettingsToMap(newText)) {
    const auto it = oldMap.find(key);
    if (it == oldMap.end()) {
      std::fprintf(stderr, "port: setting %s: %s -> %s\n", key.c_str(), "(unset)", value.c_str());
    } else if (it->second != value) {
      std::fprintf(stderr, "port: setting %s: %s -> %s\n", key.c_str(), it->second.c_str(), value.c_str());
    }
  }
}

void LogSettingsAndEnvironment() {
  std::string text;
  {
    std::lock_guard lock(SettingsMutex());
    text = SerializeSettings();
  }
  std::string pending;
  for (const auto& [key, value] : ParseSettingsToMap(text)) {
    const std::size_t slash = value.find_last_of("/\\");
    const std::string shown = slash == std::string::npos ? value : value.substr(slash + 1);
    const std::string entry = " " + key + "=" + shown;
    if (!pending.empty() && pending.size() + entry.size() > 160) {
      std::fprintf(stderr, "port: settings:%s\n", pending.c_str());
      pending.clear();
    }
    pending += entry;
  }
  if (!pending.empty()) std::fprintf(stderr, "port: settings:%s\n", pending.c_str());
  for (char** env = environ; env && *env; ++env) {
    if (std::strncmp(*env, "ZK2_", 4) == 0) std::fprintf(stderr, "port: env: %s\n", *env);
  }
}

std::string SettingEnvVarName(std::string_view key) {
  if (key == "lockon_toggle") return "ZK2_LOCK_ON_TOGGLE";
  std::string name = "ZK2_";
  for (char c : key) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

bool LogFileEnabled() {
  if (std::getenv("ZK2_LOG_FILE")) return EnvFlag("ZK2_LOG_FILE", true);
  std::string text;
  if (!ReadSettingsFileText(text)) return true;
  const auto lines = ParseSettingsFileToMap(text);
  const auto it = lines.find("log_file");
  return it == lines.end() || ParseLooseBool(it->second);
}

// ---- Live reload -------------------------------------------------------------------------------

bool GetSettingsFileStamp(std::int64_t& time, std::uint64_t& size) {
  time = INT64_MIN;
  size = 0;
  const std::string path = SettingsFilePath();
  if (path.empty()) return false;
  std::error_code ec;
  const auto written = fs::last_write_time(path, ec);
  if (ec) return false;
  const std::uintmax_t bytes = fs::file_size(path, ec);
  if (ec) return false;
  time = static_cast<std::int64_t>(written.time_since_epoch().count());
  size = bytes;
  return true;
}

void PollSettingsFile(bool force) {
  Store& s = TheStore();
  const std::uint64_t now = gTicks();
  if (!force && now - s.lastPollTime.load() < 250) return;
  s.lastPollTime.store(now);
  bool ok = false;
  const FileStamp stamp = CurrentStamp(ok);
  if (!ok) return;
  ReloadIfFileChanged(stamp);
}

bool ApplyChangedSettingFromFile(std::string_view key, std::string_view value) {
  value = TrimSettingText(value);
  if (key == "cannon_textures_applied") {
    RequestTextureSetReload();
    return true;
  }
  if (key == "fullscreen") {
    // Stored here; the reload commits the value in effect after all of its changes.
    ApplySettingValue(key, value);
    return true;
  }
  if (key == "graphics_backend") {
    std::int32_t backend;
    if (!ParseGraphicsBackendName(value, backend)) return false;
    gPortSettings.graphics_backend = backend;  // the running back end stays until the next start
    return true;
  }
  return ApplySettingValue(key, value);
}

// ---- Test seams ----------------------------------------------------------------------------------

void SetSettingsOpenForWriteForTest(SettingsOpenForWrite open) { gOpenForWrite = open ? open : DefaultOpenForWrite; }

void SetSettingsTickSourceForTest(SettingsTickSource ticks) { gTicks = ticks ? ticks : DefaultTicks; }

void ResetSettingsStoreForTest() {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  gPortSettings = PortSettings{};
  PortVr::ResetSettingsForTest();
  ResetInputSettingsForTest();
  ResetTextureSettingsForTest();
  ResetOverlaySettingsForTest();
  ResetSaveTransferSettingsForTest();
  SetModsEnabled(true);
  SetDisabledModsSetting("");
  ResetLiveSplitSettingsForTest();
  StartDiscordPresence(false);
  ResetGameOptionsSettingForTest();
  ResetOptionsForTest();
  s.settingsPath.clear();
  s.pathKnown.store(false);
  s.loaded = false;
  s.savesSuppressed = false;
  s.dirty.store(false);
  s.lastText.clear();
  s.lastFailure.clear();
  s.fileStamp = FileStamp{};
  s.lastPollTime.store(0);
  s.discPath.clear();
}
