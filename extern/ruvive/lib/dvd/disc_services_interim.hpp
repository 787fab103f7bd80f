#pragma once
// The disc services the start-up calls, in their least form: no disc-image reader is in this
// build yet, so every image is refused.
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
void InitCompiledModules();
void ShutdownCompiledModules();
