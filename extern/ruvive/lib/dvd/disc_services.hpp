#pragma once
// The disc services of the port's start-up and shutdown: open and close the user's image, its
// header, the compilation disc's subfolder, the read-error hook and direct access to the disc's
// file table by index (the mount loop's completeness check). They run on the DVD emulation.
#include <cstddef>
#include <cstdint>

#include "dvd/dvd.hpp"

struct DiscHeader {
  char gameCode[4];
  char makerCode[2];
  std::uint8_t discNumber;
  std::uint8_t revision;
};
static_assert(sizeof(DiscHeader) == 8);

// Mounts the image (reader, data partition, header, file table, DVD worker); false with nothing
// left open.
bool OpenDiscImage(const char* path);
// The mounted disc's header; zeros when none is mounted.
DiscHeader GetDiscHeader();
// Makes a folder of the disc the root, with its main executable; false when either is missing.
bool UseDiscSubfolder(const char* folder, const char* executable);
// Unmounts the image and joins the DVD worker.
void CloseDiscImage();
// The function the DVD emulation calls (once per run) when a read of the image fails.
void SetDiscReadErrorHook(void (*hook)());

// The disc's own file table, whatever folder is the root.
int GetDiscFileEntryCount();
// The file's offset on the disc; -1 for entry 0, a folder or an index out of range.
std::int64_t GetDiscFileOffset(int index);
using DiscFile = CommandDataBase;
// Null when the entry is no file or cannot be opened; close with CloseDiscFile.
DiscFile* OpenDiscFileByIndex(int index);
// origin 0: from the start, 2: from the end; negative on failure (which fires the read-error hook).
std::int64_t SeekDiscFile(DiscFile* file, std::int64_t offset, int origin);
std::int64_t ReadDiscFile(DiscFile* file, void* buffer, std::int64_t length);
void CloseDiscFile(DiscFile* file);
// Copies the entry's path from the disc root (cut, always terminated); true only when the whole
// path fit.
bool GetDiscFilePath(int index, char* buffer, std::size_t capacity);
