#include "dvd/disc_services_interim.hpp"

#include <cstdio>

namespace {
DiscHeader gHeader{};
void (*gReadErrorHook)() = nullptr;
}  // namespace

bool OpenDiscImage(const char* path) {
  std::fprintf(stderr, "zorvani_kavel2_port: this build cannot read disc images yet: %s\n", path ? path : "");
  return false;
}
const DiscHeader& GetDiscHeader() { return gHeader; }
int GetRunningGameKind() { return 0; }
void CloseDiscImage() {}
void SetDiscReadErrorHook(void (*hook)()) { gReadErrorHook = hook; }
void InitCompiledModules() {}
void ShutdownCompiledModules() {}
bool UseDiscSubfolder(const char*, const char*) { return false; }
int GetDiscFileEntryCount() { return 0; }
std::int64_t GetDiscFileOffset(int) { return -1; }
DiscFile* OpenDiscFileByIndex(int) { return nullptr; }
std::int64_t SeekDiscFile(DiscFile*, std::int64_t, int) { return -1; }
std::int64_t ReadDiscFile(DiscFile*, void*, std::int64_t) { return -1; }
void CloseDiscFile(DiscFile*) {}
bool GetDiscFilePath(int, char* buffer, std::size_t capacity) {
  if (capacity > 0) buffer[0] = '\0';
  return false;
}
