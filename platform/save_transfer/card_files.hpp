#pragma once
// Where slot A's card lives, which of its files are saves of the running game, the save-backups
// folder with its backups before every card write, collision-free names and atomic writes.

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

// The user folder that holds "save-backups"; empty when the user folder is unknown.
void SetSaveTransferUserFolder(const std::string& folder);
std::string SaveTransferUserFolder();

std::string CardFolderPath();
std::string CardImagePath();
bool CardIsRawImage();

std::string SaveBackupsFolder();
// The regular files of a folder whose first six bytes are the game code and "01", in directory
// order; a missing or unreadable folder has none.
std::vector<std::string> ListGameFilesIn(const std::string& folder, const std::string& code);
// The regular files of slot A's GCI folder that start with the running game code and "01", sorted.
std::vector<std::string> ListCardSaveFiles();

// Local time as "%Y%m%d-%H%M%S".
std::string LocalTimestamp();
// The text after the last "/" or "\".
std::string PathFileName(const std::string& path);
// The path, or the first of name-2 to name-99 (before the extension) where nothing exists; empty
// when all are taken, so that no caller ever overwrites a file.
std::string UniqueTargetPath(const std::string& path);

// Writes path + ".tmp", flushes it to disk and renames it over the path. Creates no folder; on
// failure the old file stays as it was and no temporary file is left.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);
bool FlushFileToDisk(const std::string& path);

void MarkCardChanged();
// Clears the card-changed flag; when it was set, reloads slot A from its files and returns true.
bool TakeCardChangedAndRemount();

// Backups whose names start with the prefix and end in ".gci", sorted by byte order.
std::vector<std::string> ListSaveBackups(const std::string& prefix);
std::vector<std::string> ListCardBackups();

// Copies a card save file to save-backups/card-<timestamp>.gci and keeps the 20 newest of them.
bool BackupCardSave(const std::string& source, std::string* backup_path, std::string& error);
bool BackupFirstCardSave(std::string* backup_path, std::string& error);
// Called by the card layer at the start of every card save write; never stops the write.
void BackupBeforeCardWrite(const char* file_name);

// A file's last write time in 100-nanosecond units since 1601-01-01 (links followed); false when
// it cannot be read.
bool FileWriteTime(const std::string& path, int64_t& time);
// Sets a file's last write time (same units); 0 on success, else the system's error number.
int SetFileWriteTime(const std::string& path, int64_t time);
// The smallest file time: what a time that cannot be read counts as.
constexpr int64_t kNoFileTime = INT64_MIN;
constexpr int64_t kFileTimeUnitsPerSecond = 10000000;
