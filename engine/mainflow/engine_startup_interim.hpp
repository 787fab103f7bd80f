#pragma once
// The least form of the main flow's engine start-up and per-frame resource services: the one
// factory and pool, ARAM and GPU-deferred freeing, the start-up paks, the pumps step and the
// frame budget. The game's own start-up replaces it.
#include <cstdint>
#include <memory>

class CResFactory;
class CSimplePool;
class CStringTable;

struct SGameGlobals {
  std::unique_ptr<CResFactory> factory;
  std::unique_ptr<CSimplePool> pool;
};
SGameGlobals& GameGlobals();

// Makes the one CResFactory and the one CSimplePool on it.
void CreateGameGlobals();
void DestroyGameGlobals();
// ARInit, CARAMManager::Initialize(2048, 0x600000, 4096), EnableGpuDeferredFree.
void InitEngineGlobals();
void ShutdownEngineGlobals();
// Adds "aram:Strings" when the disc has "Strings.pak", pumps until the loader is idle, then gives
// the factory its functions. `keepWaiting` is asked each turn of the wait (null: wait until
// idle); false when it gave up.
bool MountStartupPaks(bool (*keepWaiting)(void* user) = nullptr, void* user = nullptr);
// The tuning file read at start-up.
inline constexpr const char* kTweakFileName = "Standard.NTWK";
// Reads "Standard.NTWK" whole, links "Tweaks.rel" and runs the tweak load and post-load hooks
// (after the start-up paks, so that names resolve). False when the disc has no such file; the
// defaults are then published.
bool LoadStartupTweaks();
// Gets "STRG_Main" from the pool, holds its token and publishes its table as the main string
// table; the release drops the token (before the pool goes).
void LoadMainStringTable();
void ReleaseMainStringTable();
// The main string table, or null while none is held.
CStringTable* MainStringTable();
// The factory functions of the types this build can make, in the start-up table's order.
void RegisterFactoryFunctions(CResFactory& factory);
// The pumps step of one frame: pak loads, finished ARAM copies, ARAM-backed buffers.
void RunResourcePumps();
// Step 6 of a frame: turns the time left (microseconds) into the factory's grant and pumps.
// Returns the grant.
std::int64_t RunFrameBudget(std::int64_t timeLeft, bool loadingState);
// A minimum grant for this frame only.
void RequestMinimumFrameBudget(std::int64_t microseconds);
