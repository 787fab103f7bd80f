#include "engine/foundation/basics.hpp"

#include <array>
#include <cstdarg>
#include <cstdio>

#include "os/os_time.hpp"

namespace {

// Main thread only, like the whole of this file.
SEngineTimeBase g_timeBase;
bool g_osStarted = false;
CRandom16* g_currentRandom = nullptr;
CRandomScope* g_randomHead = nullptr;
SModuleImageRange* g_moduleHead = nullptr;
CGraphicsTimeScope* g_timeScopeHead = nullptr;

struct ClockAtLoad {
  ClockAtLoad() {
    g_timeBase = {};
    g_timeBase.startTicks = OSGetTimeTicks();
  }
} g_clockAtLoad;

}  // namespace

const char* FormatStatic(const char* format, ...) {
  static char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

void PrintErrorLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

const SEngineTimeBase& GetEngineTimeBase() { return g_timeBase; }

void StartEngineClock() {
  if (g_timeBase.ticksPerSecond == 0) {
    g_timeBase.ticksPerSecond = static_cast<std::uint64_t>(kOSTicksPerSecond);
    g_timeBase.ticksPerMicrosecond = static_cast<std::uint64_t>(kOSTicksPerSecond) / 1000000u;
    g_timeBase.secondsPerTick = 1.0f / static_cast<float>(kOSTicksPerSecond);
  }
  g_timeBase.startTicks = OSGetTimeTicks();
}

std::int64_t GetEngineClockStart() { return g_timeBase.startTicks; }

void EnsureOsStarted() {
  if (g_osStarted) return;
  g_osStarted = true;
  OSStartUp();
  StartEngineClock();
}

void WaitSeconds(float seconds) {
  if (!(seconds > 1.1920929e-7f)) return;
  const std::int64_t start = OSGetTimeTicks();
  const auto ticks = static_cast<std::int32_t>(seconds * 4.05e7f);
  while (static_cast<std::int32_t>(static_cast<std::uint32_t>(OSGetTimeTicks() - start)) < ticks) {
  }
}

void InitEngineBootContext(SEngineBootContext& context) {
  // The OS emulation reports console type 0, which maps to nothing; the table stays for codes a
  // caller sets.
  switch (static_cast<std::uint32_t>(context.consoleType)) {
    case 1: context.consoleType = 3; break;
    case 0x10000000: context.consoleType = 0; break;
    case 0x10000004: context.consoleType = 1; break;
    case 0x10000005:
    case 0x10000006: context.consoleType = 2; break;
    default: break;
  }
  context.arenaLow = nullptr;
  context.arenaHigh = nullptr;
  EnsureOsStarted();
  context.block = OSAllocFromArenaLow(kBootContextBlockSize, 32);
  context.blockSize = context.block ? kBootContextBlockSize : 0;
  context.arenaLow = OSGetArenaLow();
  context.arenaHigh = OSGetArenaHigh();
}

CRandom16* GetCurrentRandom() { return g_currentRandom; }
void SetCurrentRandom(CRandom16* random) { g_currentRandom = random; }

CRandomScope::CRandomScope(CRandom16& random) : random_(&random), below_(g_randomHead) {
  if (below_) below_->active_ = false;
  active_ = true;
  g_randomHead = this;
  SetCurrentRandom(random_);
}

CRandomScope::~CRandomScope() {
  g_randomHead = below_;
  if (below_) {
    below_->active_ = true;
    SetCurrentRandom(below_->random_);
  } else {
    SetCurrentRandom(nullptr);
  }
}

void SModuleImageRange::Register(const char* moduleName, std::uint32_t imageBase, std::uint32_t imageSize) {
  if (prev || next || g_moduleHead == this) return;
  name = moduleName;
  base = imageBase;
  size = imageSize;
  next = g_moduleHead;
  if (next) next->prev = this;
  g_moduleHead = this;
}

void SModuleImageRange::Unregister() {
  if (prev) prev->next = next;
  else if (g_moduleHead == this) g_moduleHead = next;
  if (next) next->prev = prev;
  prev = next = nullptr;
}

SModuleImageRange* SModuleImageRange::FindByAddress(std::uint32_t address) {
  for (SModuleImageRange* r = g_moduleHead; r; r = r->next)
    if (r->Contains(address)) return r;
  return nullptr;
}

CGraphicsTimeScope::CGraphicsTimeScope(const float* time) : time_(time), below_(g_timeScopeHead) {
  if (below_) below_->active_ = false;
  active_ = true;
  g_timeScopeHead = this;
}

CGraphicsTimeScope::~CGraphicsTimeScope() {
  g_timeScopeHead = below_;
  if (below_) below_->active_ = true;
}

const float* CGraphicsTimeScope::Current() { return g_timeScopeHead ? g_timeScopeHead->time_ : nullptr; }
