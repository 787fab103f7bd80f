#pragma once
// The engine start and stop services the program's start-up calls, in their least form.
#include <cstdint>

struct EngineOsContext {
  void* block = nullptr;
  void* arenaLow = nullptr;
  void* arenaHigh = nullptr;
};

struct EngineArenaBounds {
  void* low = nullptr;
  void* high = nullptr;
};
EngineArenaBounds& GetEngineArenaBounds();

class CGameAllocator;
class CRasterFont;

void InitEngineOsContext(EngineOsContext& context);
CGameAllocator& GetGameAllocator();
void InstallAllocator(EngineOsContext& context, CGameAllocator& allocator);
void ShutdownAllocator();
void DestroyEngineOsContext(EngineOsContext& context);
void CreateSharedDrawHandles();
CRasterFont* LoadDefaultFont();
void ReleaseDefaultFont(CRasterFont* font);
