#pragma once
// The disc services the start-up calls, in their least form: no disc-image reader is in this
// build yet, so every image is refused.
#include <cstddef>
#include <cstdint>

struct DiscHeader {
  char gameCode[4];
  char makerCode[2];
  std::uint8_t discNumber;
  std::uint8_t revision;
};

bool OpenDiscImage(const char* path);
const DiscHeader& GetDiscHeader();
int GetRunningGameKind();
void CloseDiscImage();
void SetDiscReadErrorHook(void (*hook)());
// Makes a folder of the disc the root, with its main executable; false when either is missing.
bool UseDiscSubfolder(const char* folder, const char* executable);
// The disc's file table.
int GetDiscFileEntryCount();
// The file's offset on the disc; -1 for entry 0, a folder or an index out of range.
std::int64_t GetDiscFileOffset(int index);
struct DiscFile;
DiscFile* OpenDiscFileByIndex(int index);
// origin 0: from the start, 2: from the end; negative on failure.
std::int64_t SeekDiscFile(DiscFile* file, std::int64_t offset, int origin);
std::int64_t ReadDiscFile(DiscFile* file, void* buffer, std::int64_t length);
void CloseDiscFile(DiscFile* file);
// Copies the entry's path (cut, always terminated); true only when the whole path fit.
bool GetDiscFilePath(int index, char* buffer, std::size_t capacity);
void InitCompiledModules();
void ShutdownCompiledModules();
