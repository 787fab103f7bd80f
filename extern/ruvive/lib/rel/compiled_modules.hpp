#pragma once

// The table of game modules compiled into the program, and the host that runs their prologs
// and epilogs when the engine links and unlinks a module by its file name.

#include <cstdint>

struct SCompiledModule {
  const char* displayName;
  const char* linkName;
  void (*prolog)();
  void (*epilog)();
  uint64_t flag;
};

inline constexpr int kCompiledModuleCount = 86;
const SCompiledModule* CompiledModuleTable();
bool CompiledModuleLoaded(int row);

void InitCompiledModules();
void ShutdownCompiledModules();
void OSLinkCompiledModule(const char* name);
void OSUnlinkCompiledModule(const char* name);
void RunModuleProlog(const char* name);
void RunModuleEpilog(const char* name);
int32_t FindCompiledModuleOrAbort(const char* name, const char* operation);
int32_t FindCompiledModule(const char* name);
