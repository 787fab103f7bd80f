#pragma once
// Small services of the engine runtime: formatted text, the engine clock, the boot context,
// CRC-32, the 16-bit random generator and its scope stack, loaded module ranges and the
// graphics time scope.
#include <cstddef>
#include <cstdint>

// Formats into one static 512-byte buffer (at most 511 characters) and returns it; the next call
// overwrites it. Not re-entrant.
const char* FormatStatic(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats one line to the error output.
void PrintErrorLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

struct SEngineTimeBase {
  std::uint64_t ticksPerSecond = 0;
  std::uint64_t ticksPerMicrosecond = 0;
  float secondsPerTick = 0.0f;
  std::int64_t startTicks = 0;
};
const SEngineTimeBase& GetEngineTimeBase();
void StartEngineClock();
std::int64_t GetEngineClockStart();
void EnsureOsStarted();
// Spins until the OS time base has advanced by `seconds`; waits of 2^-23 s or less return at once.
void WaitSeconds(float seconds);

// Filled once at engine start; the game allocator takes the arena that remains after `block`.
struct SEngineBootContext {
  std::int32_t consoleType = 0;
  std::uint8_t bootFlag = 0;
  void* arenaLow = nullptr;
  void* arenaHigh = nullptr;
  void* block = nullptr;
  std::uint32_t blockSize = 0;
};
inline constexpr std::uint32_t kBootContextBlockSize = 0x1FE000;
void InitEngineBootContext(SEngineBootContext& context);

// The reflected CRC-32 (polynomial 0xEDB88320) updated from `value`, without inversion.
// Runs of 64 bytes or more fold with carry-less multiplication where the processor has it.
std::uint32_t Crc32Update(const void* data, std::size_t length, std::uint32_t value);
// The same through the lookup tables alone (tests compare the two).
std::uint32_t Crc32UpdatePlain(const void* data, std::size_t length, std::uint32_t value);
std::uint32_t Crc32UpdateString(const char* text, std::uint32_t value);

class CRandom16 {
 public:
  explicit CRandom16(std::uint32_t seed = 99) : seed_(seed) {}
  void SetSeed(std::uint32_t seed) { seed_ = seed; }
  std::uint32_t GetSeed() const { return seed_; }
  std::uint32_t Next() {
    seed_ = seed_ * 1103515245u + 12345u;
    return seed_ >> 16;
  }
  int Range(int a, int b) { return a + static_cast<int>(Next() % static_cast<std::uint32_t>(b - a + 1)); }
  float Float() { return static_cast<float>(Next()) * (65537.0f / 4294967296.0f); }
  float Range(float a, float b) { return a + Float() * (b - a); }

 private:
  std::uint32_t seed_;
};

CRandom16* GetCurrentRandom();
void SetCurrentRandom(CRandom16* random);

// Makes a generator current for its lifetime; scopes nest.
class CRandomScope {
 public:
  explicit CRandomScope(CRandom16& random);
  ~CRandomScope();
  CRandomScope(const CRandomScope&) = delete;
  CRandomScope& operator=(const CRandomScope&) = delete;
  bool IsActive() const { return active_; }

 private:
  CRandom16* random_;
  bool active_ = false;
  CRandomScope* below_;
};

// The image of one loaded code module; registered ranges form a list, most recent first.
struct SModuleImageRange {
  const char* name = nullptr;
  std::uint32_t base = 0;
  std::uint32_t size = 0;
  SModuleImageRange* next = nullptr;
  SModuleImageRange* prev = nullptr;

  void Clear() { *this = SModuleImageRange{}; }
  void Register(const char* moduleName, std::uint32_t imageBase, std::uint32_t imageSize);
  void Unregister();
  bool Contains(std::uint32_t address) const { return address - base < size; }
  static SModuleImageRange* FindByAddress(std::uint32_t address);
};

// Sets the time that graphics animation reads while it is the innermost scope.
class CGraphicsTimeScope {
 public:
  explicit CGraphicsTimeScope(const float* time);
  ~CGraphicsTimeScope();
  CGraphicsTimeScope(const CGraphicsTimeScope&) = delete;
  CGraphicsTimeScope& operator=(const CGraphicsTimeScope&) = delete;
  // The time of the innermost scope, or null with none.
  static const float* Current();

 private:
  const float* time_;
  bool active_ = false;
  CGraphicsTimeScope* below_;
};
