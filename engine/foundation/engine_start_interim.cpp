#include "engine/foundation/engine_start_interim.hpp"

#include <cstdio>

#include "os/os_time.hpp"

class CGameAllocator {};

EngineArenaBounds& GetEngineArenaBounds() {
  static EngineArenaBounds bounds;
  return bounds;
}

void InitEngineOsContext(EngineOsContext& context) {
  context = {};
  OSStartUp();
  context.block = OSAllocFromArenaLow(0x1FE000, 32);
  context.arenaLow = OSGetArenaLow();
  context.arenaHigh = OSGetArenaHigh();
}

CGameAllocator& GetGameAllocator() {
  static CGameAllocator allocator;
  return allocator;
}

void InstallAllocator(EngineOsContext&, CGameAllocator&) {}
void ShutdownAllocator() {}
void DestroyEngineOsContext(EngineOsContext&) {}
void CreateSharedDrawHandles() {}

CRasterFont* LoadDefaultFont() {
  std::printf("port: default font: ERROR the mounted disc's DOL is unreadable; text that needs the default font is skipped\n");
  return nullptr;
}

void ReleaseDefaultFont(CRasterFont*) {}
