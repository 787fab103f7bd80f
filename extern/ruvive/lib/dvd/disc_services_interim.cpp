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
