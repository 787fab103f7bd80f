#include "rel/compiled_modules.hpp"

#include "rel/module_list.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The modules that register no loader.
void WallCrawlerModuleProlog() {}
void WallCrawlerModuleEpilog() {}
void UmbrakSwarmModuleProlog() {}
void UmbrakSwarmModuleEpilog() {}
void WallCrawlerSwarmModuleProlog() {}
void WallCrawlerSwarmModuleEpilog() {}

namespace {

#define RUVIVE_MODULE_ROW(name) \
  {#name, #name, name##ModuleProlog, name##ModuleEpilog, \
   (std::strcmp(#name, "UmbrakSwarm") == 0 || std::strcmp(#name, "WallCrawlerSwarm") == 0) ? 1u : 0u},
const SCompiledModule kTable[] = {RUVIVE_COMPILED_MODULES(RUVIVE_MODULE_ROW)};
#undef RUVIVE_MODULE_ROW
static_assert(sizeof kTable / sizeof kTable[0] == kCompiledModuleCount);

uint8_t g_loaded[kCompiledModuleCount] = {};

}  // namespace

const SCompiledModule* CompiledModuleTable() { return kTable; }
bool CompiledModuleLoaded(int row) { return row >= 0 && row < kCompiledModuleCount && g_loaded[row]; }

void InitCompiledModules() {
  for (int i = 0; i < kCompiledModuleCount; ++i) {
    std::printf("zorvani_kavel2_port: init compiled module %s\n", kTable[i].displayName);
    kTable[i].prolog();
    g_loaded[i] = 1;
  }
}

void ShutdownCompiledModules() {
  for (int i = kCompiledModuleCount - 1; i >= 0; --i) {
    if (g_loaded[i]) kTable[i].epilog();
    g_loaded[i] = 0;
  }
}

void OSLinkCompiledModule(const char* name) { RunModuleProlog(name); }
void OSUnlinkCompiledModule(const char* name) { RunModuleEpilog(name); }

void RunModuleProlog(const char* name) {
  int32_t row = FindCompiledModuleOrAbort(name, "prolog");
  if (!g_loaded[row]) {
    kTable[row].prolog();
    g_loaded[row] = 1;
  }
}

void RunModuleEpilog(const char* name) {
  int32_t row = FindCompiledModuleOrAbort(name, "epilog");
  if (g_loaded[row]) kTable[row].epilog();
  g_loaded[row] = 0;
}

int32_t FindCompiledModuleOrAbort(const char* name, const char* operation) {
  int32_t row = FindCompiledModule(name);
  if (row >= 0) return row;
  std::printf("zorvani_kavel2_port: module %s: %s is not compiled into the port - no host code to run\n", operation,
              name ? name : "(null)");
  std::fflush(nullptr);
  std::abort();
}

int32_t FindCompiledModule(const char* name) {
  if (!name) return -1;
  const char* slash = std::strrchr(name, '/');
  const char* base = slash ? slash + 1 : name;
  size_t n = std::strlen(base);
  if (n > 4 && std::memcmp(base + n - 4, ".rel", 4) == 0) n -= 4;
  for (int i = 0; i < kCompiledModuleCount; ++i)
    if (std::strlen(kTable[i].linkName) == n && std::memcmp(kTable[i].linkName, base, n) == 0) return i;
  return -1;
}
