#include "platform/save_transfer/card_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "card/card_api.hpp"
#include "os/os_stubs.hpp"
#include "platform/options.hpp"
#include "platform/save_transfer/card_save_file.hpp"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxPathChars = 4096;
constexpr size_t kKeptCardBackups = 20;

// Written once at start-up by the main thread before any transfer runs; read on the main thread.
std::mutex gUserFolderMutex;
std::string gUserFolder;
// Set by an import, taken by the front end's idle update.
std::atomic<bool> gCardChanged{false};

std::string CardPathOf(int32_t form) {
  const char* code = GetRunningGameCode();
  const size_t needed = CARDImagePathOf(code, form, 0, nullptr, 0);
  if (needed < 1 || needed > kMaxPathChars) return {};
  std::string buffer(needed + 1, '\0');
  if (CARDImagePathOf(code, form, 0, buffer.data(), buffer.size()) > buffer.size()) return {};
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

bool IsGameCode(const std::string& code) {
  return code == "HX4E" || code == "HX4P" || code == "UJ7E" || code == "UJ7P";
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// How old a "card-" backup is by its name: its timestamp, then its number (none counts as 1), so
// that card-T.gci is older than card-T-2.gci. Names of another shape sort as the oldest.
struct BackupAge {
  std::string stamp;
  int number = 0;
  std::string name;
  bool operator<(const BackupAge& o) const {
    if (stamp != o.stamp) return stamp < o.stamp;
    if (number != o.number) return number < o.number;
    return name < o.name;
  }
};

BackupAge AgeOf(const std::string& path) {
  BackupAge age;
  age.name = PathFileName(path);
  const std::string& n = age.name;
  constexpr size_t kStampChars = 15;  // YYYYMMDD-HHMMSS
  if (n.size() < 5 + kStampChars + 4 || n.compare(0, 5, "card-") != 0) return age;
  const std::string rest = n.substr(5 + kStampChars, n.size() - 5 - kStampChars - 4);
  int number = 1;
  if (!rest.empty()) {
    if (rest[0] != '-' || rest.size() < 2 || rest.size() > 3) return age;
    number = 0;
    for (size_t i = 1; i < rest.size(); ++i) {
      if (rest[i] < '0' || rest[i] > '9') return age;
      number = number * 10 + (rest[i] - '0');
    }
  }
  age.stamp = n.substr(5, kStampChars);
  age.number = number;
  return age;
}

void PruneCardBackups() {
  std::vector<std::string> backups = ListCardBackups();
  if (backups.size() <= kKeptCardBackups) return;
  std::vector<BackupAge> ages;
  for (const std::string& p : backups) ages.push_back(AgeOf(p));
  std::sort(ages.begin(), ages.end());
  const std::string folder = SaveBackupsFolder();
  for (size_t i = 0; i + kKeptCardBackups < ages.size(); ++i) {
    std::error_code ec;
    fs::remove(fs::path(folder) / ages[i].name, ec);
  }
}

}  // namespace

void SetSaveTransferUserFolder(const std::string& folder) {
  std::lock_guard lock(gUserFolderMutex);
  gUserFolder = folder;
}

std::string SaveTransferUserFolder() {
  std::lock_guard lock(gUserFolderMutex);
  return gUserFolder;
}

std::string CardFolderPath() { return CardPathOf(CARD_PATH_FORM_GCI_FOLDER); }
std::string CardImagePath() { return CardPathOf(CARD_PATH_FORM_RAW_IMAGE); }
bool CardIsRawImage() { return CARDIsPresent(0) == CARD_PATH_FORM_RAW_IMAGE; }

std::string SaveBackupsFolder() {
  const std::string user = SaveTransferUserFolder();
  if (!user.empty()) return user + "/save-backups";
  const std::string card = CardFolderPath();
  if (card.empty()) return {};
  const fs::path parent = fs::path(card).parent_path();
  if (parent.empty() || parent == fs::path(card)) return {};
  return parent.parent_path().string() + "/save-backups";
}

std::vector<std::string> ListGameFilesIn(const std::string& folder, const std::string& code) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    const std::string path = it->path().string();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) continue;
    char head[6];
    const bool read = std::fread(head, 1, 6, f) == 6;
    std::fclose(f);
    if (read && std::string(head, 4) == code && head[4] == '0' && head[5] == '1') out.push_back(path);
  }
  return out;
}

std::vector<std::string> ListCardSaveFiles() {
  const std::string folder = CardFolderPath();
  const std::string code = GetRunningGameCode() ? GetRunningGameCode() : "";
  if (folder.empty() || !IsGameCode(code)) return {};
  std::vector<std::string> out = ListGameFilesIn(folder, code);
  std::sort(out.begin(), out.end());
  return out;
}

std::string LocalTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof(text), "%Y%m%d-%H%M%S", &local);
  return text;
}

std::string PathFileName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string UniqueTargetPath(const std::string& path) {
  if (!Exists(path)) return path;
  const size_t slash = path.find_last_of("/\\");
  const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || dot < name_start) dot = path.size();
  const std::string stem = path.substr(0, dot);
  const std::string extension = path.substr(dot);
  for (int n = 2; n <= 99; ++n) {
    std::string candidate = stem + "-" + std::to_string(n) + extension;
    if (!Exists(candidate)) return candidate;
  }
  return {};
}

bool FlushFileToDisk(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool flushed = ::fsync(fd) == 0;
  return (::close(fd) == 0) && flushed;
}

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  const std::string temp = path + ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    error = "cannot write " + path;
    return false;
  }
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    std::remove(temp.c_str());
    error = "cannot write " + path;
    return false;
  }
  if (!FlushFileToDisk(temp)) {
    std::remove(temp.c_str());
    error = "cannot flush " + path + " to disk";
    return false;
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    error = "cannot write " + path;
    return false;
  }
  // The rename itself reaches the disk with its folder.
  const std::string folder = fs::path(path).parent_path().string();
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

void MarkCardChanged() { gCardChanged.store(true); }

bool TakeCardChangedAndRemount() {
  if (!gCardChanged.exchange(false)) return false;
  CARDRemount(0);
  return true;
}

std::vector<std::string> ListSaveBackups(const std::string& prefix) {
  std::vector<std::string> out;
  const std::string folder = SaveBackupsFolder();
  if (folder.empty()) return out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0 || it->path().extension() != ".gci") continue;
    out.push_back(it->path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> ListCardBackups() { return ListSaveBackups("card-"); }

bool BackupCardSave(const std::string& source, std::string* backup_path, std::string& error) {
  const std::string folder = SaveBackupsFolder();
  if (folder.empty()) {
    error = "no user directory for the backups folder";
    return false;
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  const std::string wanted = folder + "/card-" + LocalTimestamp() + ".gci";
  const std::string target = UniqueTargetPath(wanted);
  if (target.empty()) {
    error = "no free name for " + wanted;
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!save_transfer::ReadSaveFile(source, bytes, error)) return false;
  if (!WriteFileAtomically(target, bytes, error)) return false;
  PruneCardBackups();
  if (backup_path) *backup_path = target;
  return true;
}

bool BackupFirstCardSave(std::string* backup_path, std::string& error) {
  const std::vector<std::string> saves = ListCardSaveFiles();
  if (saves.empty()) {
    error = "the card has no save file to copy";
    return false;
  }
  return BackupCardSave(saves.front(), backup_path, error);
}

void BackupBeforeCardWrite(const char* file_name) {
  if (!OptionCardBackup()) return;
  std::string backup;
  std::string error;
  if (BackupFirstCardSave(&backup, error)) {
    std::fprintf(stderr, "[save] card backup before the write to '%s': %s\n", file_name ? file_name : "?",
                 backup.c_str());
  } else {
    std::fprintf(stderr, "[save] card backup failed: %s\n", error.c_str());
  }
}

namespace {
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochIn1601 = 11644473600;
constexpr int64_t kNanosecondsPerUnit = 100;
}  // namespace

bool FileWriteTime(const std::string& path, int64_t& time) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return false;
  time = (int64_t(st.st_mtim.tv_sec) + kUnixEpochIn1601) * kFileTimeUnitsPerSecond +
         int64_t(st.st_mtim.tv_nsec) / kNanosecondsPerUnit;
  return true;
}

int SetFileWriteTime(const std::string& path, int64_t time) {
  const int64_t unix_units = time - kUnixEpochIn1601 * kFileTimeUnitsPerSecond;
  int64_t seconds = unix_units / kFileTimeUnitsPerSecond;
  int64_t rest = unix_units % kFileTimeUnitsPerSecond;
  if (rest < 0) {
    rest += kFileTimeUnitsPerSecond;
    --seconds;
  }
  const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), long(rest * kNanosecondsPerUnit)}};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 ? 0 : errno;
}
