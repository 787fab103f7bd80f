#include "engine/mainflow/engine_startup_interim.hpp"

#include <cstdio>
#include <thread>
#include <vector>

#include "aram/aram.hpp"
#include "engine/foundation/aram_backed_buffer.hpp"
#include "engine/foundation/aram_manager.hpp"
#include "engine/foundation/builtin_resources.hpp"
#include "engine/foundation/gpu_free_queue.hpp"
#include "engine/foundation/object_pool.hpp"
#include "engine/foundation/res_factory.hpp"
#include "engine/foundation/string_list.hpp"
#include "engine/foundation/dvd_requests.hpp"
#include "engine/foundation/streams.hpp"
#include "engine/graphics/model.hpp"
#include "engine/graphics/model_diagnostics.hpp"
#include "engine/graphics/raster_font.hpp"
#include "engine/graphics/string_table.hpp"
#include "engine/graphics/texture.hpp"
#include "engine/tweaks/tweak_access.hpp"
#include "rel/compiled_modules.hpp"

namespace {

// Main thread only.
SGameGlobals g_globals;
std::uint32_t g_aramStack[16];
std::int64_t g_recentGrants[10] = {};
int g_nextGrant = 0;
std::int64_t g_minimumGrant = 0;

constexpr std::int64_t kMaxGrant = 5000;
constexpr std::int64_t kLoadingGrant = 1000000;

}  // namespace

SGameGlobals& GameGlobals() { return g_globals; }

void CreateGameGlobals() {
  g_globals.factory = std::make_unique<CResFactory>();
  g_globals.pool = std::make_unique<CSimplePool>(*g_globals.factory);
}

void DestroyGameGlobals() {
  ReleaseMainStringTable();
  g_globals.pool.reset();
  g_globals.factory.reset();
}

void InitEngineGlobals() {
  ARInit(g_aramStack, sizeof g_aramStack / sizeof g_aramStack[0]);
  if (!ARIsInitialized())
    std::fprintf(stderr, "[aram] the ARAM emulation did not start; ARAM paks are read from the disc\n");
  else
    CARAMManager::Initialize(2048, 0x600000, 4096);
  EnableGpuDeferredFree();
}

void ShutdownEngineGlobals() {
  DisableGpuDeferredFree();
  if (CARAMManager::IsInitialized()) CARAMManager::Shutdown();
}

void RegisterFactoryFunctions(CResFactory& factory) {
  factory.AddFactory(FourCC("DGRP"), DependencyGroupFactory);
  factory.AddFactory(FourCC("STLC"), StringListFactory);
  factory.AddFactory(FourCC("TXTR"), BuildTexture);
  factory.AddFactory(FourCC("STRG"), BuildStringTable);
  factory.AddFactory(FourCC("FONT"), BuildRasterFont);
  factory.AddMemoryFactory(FourCC("CMDL"), BuildModel);
  SetBuiltinResourceMaker(port::pool::MakeBuiltinResourceObject);
  SetDiagnosticsResourceLoader(&factory.GetLoader());
}

namespace {
// The main string table's token and object; main thread only.
CToken g_mainStringsToken;
CStringTable* g_mainStrings = nullptr;
}  // namespace

void LoadMainStringTable() {
  CToken token = g_globals.pool->GetObj("STRG_Main");
  if (!g_mainStringsToken.IsNull()) g_mainStringsToken.Unlock();
  g_mainStringsToken = token;
  g_mainStringsToken.Lock();
  g_mainStrings = g_mainStringsToken.IsNull() ? nullptr : g_mainStringsToken.GetObjAs<CStringTable>();
  if (g_mainStrings != nullptr)
    std::fprintf(stderr, "[res] main string table: %d strings, %d names\n", g_mainStrings->StringCount(),
                 g_mainStrings->NameCount());
}

void ReleaseMainStringTable() {
  g_mainStrings = nullptr;
  g_mainStringsToken = CToken();
}

CStringTable* MainStringTable() { return g_mainStrings; }

bool MountStartupPaks(bool (*keepWaiting)(void* user), void* user) {
  CResFactory& factory = *g_globals.factory;
  CResourceLoader& loader = factory.GetLoader();
  if (CDvdFile::FileExists("Strings.pak")) loader.AddPakFile("aram:Strings", false, false);
  while (!loader.IsIdle()) {
    loader.PumpPakLoads();
    ARDeliverCompletions();
    if (keepWaiting && !keepWaiting(user)) return false;
    std::this_thread::yield();
  }
  for (std::size_t i = 0; i < loader.GetPakCount(); ++i) {
    CPakFile* pak = loader.GetPak(i);
    std::fprintf(stderr, "[res] start-up pak %s loaded%s: %u resources, %zu named\n", pak->GetName().c_str(),
                 (pak->Flags() & CPakFile::kARAMFile) ? " into ARAM" : "", pak->ResourceCount(),
                 pak->NamedResources().size());
  }
  RegisterFactoryFunctions(factory);
  return true;
}

bool LoadStartupTweaks() {
  // The tuning file is read whole, the tweak module linked, then the values are loaded and
  // published; the buffer is freed once everything has been copied out of it.
  std::vector<std::uint8_t> bytes;
  std::int32_t length = 0;
  if (CDvdFile::FileExists(kTweakFileName)) {
    CDvdFile file(kTweakFileName);
    length = file.Length() > 0 ? file.Length() : 0;
    // Disc reads move whole 32-byte blocks.
    bytes.resize((static_cast<std::size_t>(length) + 31) & ~std::size_t{31});
    if (length > 0) file.SyncSeekRead(bytes.data(), static_cast<std::uint32_t>(length), 0, 0);
  } else {
    std::fprintf(stderr, "[res] %s is not on the disc; the tuning values keep their defaults\n", kTweakFileName);
  }
  OSLinkCompiledModule("Tweaks.rel");
  if (length > 0) {
    CMemoryInStream in(bytes.data(), length);
    CallTweakLoadHook(in);
  }
  CallTweakPostLoadHook();
  return length > 0;
}

void RunResourcePumps() {
  if (g_globals.factory) g_globals.factory->GetLoader().PumpPakLoads();
  if (CARAMManager::IsInitialized()) CARAMManager::CollectFinishedDMA();
  CARAMBackedBuffer::UpdateAll();
}

void RequestMinimumFrameBudget(std::int64_t microseconds) {
  if (microseconds > g_minimumGrant) g_minimumGrant = microseconds;
}

std::int64_t RunFrameBudget(std::int64_t timeLeft, bool loadingState) {
  std::int64_t value = timeLeft;
  if (value < 500) {
    std::int64_t recent = 0;
    for (std::int64_t grant : g_recentGrants) recent += grant;
    value = recent < 5000 ? 500 : 0;
  }
  g_recentGrants[g_nextGrant] = value;
  g_nextGrant = (g_nextGrant + 1) % 10;
  std::int64_t grant = value < kMaxGrant ? value : kMaxGrant;
  if (grant < g_minimumGrant) grant = g_minimumGrant;
  g_minimumGrant = 0;
  if (loadingState) grant = kLoadingGrant;
  if (grant != 0 && g_globals.factory) g_globals.factory->PumpPendingLoads(grant, loadingState);
  return grant;
}
