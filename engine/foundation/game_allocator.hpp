#pragma once
// The game heap: one heap carved from the emulated main-memory arena, with a small-object tier
// (56 bytes or less), a medium tier (1,024 bytes or less) and a general tier of 64-byte-aligned
// blocks with 64-byte headers, best-fit free lists and coalescing. Every block carries a label.
#include <cstddef>
#include <cstdint>
#include <thread>

struct SEngineBootContext;

struct CAllocCallStack {
  const char* fileAndLine = "?\?(?\?)";
  const char* typeName = "UnknownType";
  CAllocCallStack() = default;
  CAllocCallStack(int /*line*/, const char* site, const char* type) : fileAndLine(site), typeName(type) {}
};

struct SAllocBlockInfo {
  const void* header = nullptr;
  std::uint64_t size = 0;
  std::uint8_t allocated = 0;
  std::uint8_t reserved = 0;
  const char* fileAndLine = nullptr;
  const char* typeName = nullptr;
};

struct SAllocMetrics {
  std::uint32_t heapSize;
  std::uint32_t allocationsEver;
  std::uint32_t liveBlocks;
  std::uint32_t requestedBytes;
  std::uint32_t usedBytes;
  std::uint32_t freeBytes;
  std::uint32_t peakLiveBlocks;
  std::uint32_t peakUsedA;
  std::uint32_t peakUsedB;
  std::uint32_t smallestRequest;
  std::uint32_t largestRequest;
  std::uint32_t meanRequest;
  std::uint32_t smallLive;
  std::uint32_t smallUnitsUsed;
  std::uint32_t smallUnitsFree;
  std::uint32_t mediumLive;
  std::uint32_t mediumUnitsUsed;
  std::uint32_t mediumUnitsFree;
  std::uint32_t allocationsSinceLastCall;
  std::uint32_t heapBaseLow;
  std::uint32_t reservedConstant;
  std::uint32_t mediumBytes;
  std::uint32_t externalBytes;
};

using OutOfMemoryCallback = void (*)(void* user, std::uint64_t size);
using BlockVisitor = void (*)(const SAllocBlockInfo* info, void* user);

enum EAllocFlags : std::uint32_t {
  kAllocFromTop = 1,
  kAllocRound32 = 2,
};

class IAllocator {
 public:
  virtual ~IAllocator();
  virtual bool Initialize(const SEngineBootContext& context) = 0;
  virtual void Shutdown() = 0;
  virtual void* Alloc(std::uint64_t size, std::uint32_t flags, int hint, int type, const CAllocCallStack& label) = 0;
  virtual bool Free(void* pointer) = 0;
  virtual void ReleaseAll() = 0;
  virtual void* AllocAux(std::uint64_t size, std::uint32_t flags, int hint, int type, const CAllocCallStack& label) = 0;
  virtual void FreeAux(void* pointer) = 0;
  virtual void ReleaseAllAux() = 0;
  virtual void SetOutOfMemoryCallback(OutOfMemoryCallback callback, void* user) = 0;
  virtual std::uint32_t ForEachBlock(BlockVisitor visitor, void* user) = 0;
  virtual SAllocBlockInfo& GetBlockInfo(SAllocBlockInfo& out, const void* pointer) = 0;
  virtual void AdjustExternalBytes(std::int32_t amount) = 0;
  virtual SAllocMetrics& GetMetrics(SAllocMetrics& out, bool resetPeakB, bool resetPeakA) = 0;
};

class CSmallAllocClass;
class CMediumAllocClass;
struct SBlockHeader;

class CGameAllocator final : public IAllocator {
 public:
  // Takes `size` bytes with the given alignment from the low end of the arena; by default the
  // emulated console's arena.
  using ArenaTaker = void* (*)(std::uint32_t size, std::uint32_t alignment, void* user);

  CGameAllocator();
  explicit CGameAllocator(ArenaTaker taker, void* user);
  ~CGameAllocator() override;

  bool Initialize(const SEngineBootContext& context) override;
  void Shutdown() override;
  void* Alloc(std::uint64_t size, std::uint32_t flags, int hint, int type, const CAllocCallStack& label) override;
  bool Free(void* pointer) override;
  void ReleaseAll() override;
  void* AllocAux(std::uint64_t size, std::uint32_t flags, int hint, int type, const CAllocCallStack& label) override {
    return Alloc(size, flags, hint, type, label);
  }
  void FreeAux(void* pointer) override { Free(pointer); }
  void ReleaseAllAux() override {}
  void SetOutOfMemoryCallback(OutOfMemoryCallback callback, void* user) override;
  std::uint32_t ForEachBlock(BlockVisitor visitor, void* user) override;
  SAllocBlockInfo& GetBlockInfo(SAllocBlockInfo& out, const void* pointer) override;
  void AdjustExternalBytes(std::int32_t amount) override { externalBytes_ += amount; }
  SAllocMetrics& GetMetrics(SAllocMetrics& out, bool resetPeakB, bool resetPeakA) override;

  bool IsInitialized() const { return initialized_; }
  // Which tier holds an allocation: 0 small, 1 medium, 2 general, -1 none of them.
  int TierOf(const void* pointer) const;
  // The thread whose failed requests run the out-of-memory callback.
  void SetCallbackThread(std::thread::id thread) { callbackThread_ = thread; }

 private:
  void* AllocGeneral(std::uint64_t s, std::uint32_t flags, const CAllocCallStack& label);
  void* AllocMedium(std::uint64_t s);
  void FreeGeneral(void* pointer);
  SBlockHeader* TakeBestFit(std::uint64_t b);
  SBlockHeader* TakeFromTop(std::uint64_t b);
  void PushBucket(SBlockHeader* block);
  void UnlinkBucket(SBlockHeader* block);
  void PrintOutOfMemoryReport();
  void ReleaseMediumTier();

  ArenaTaker taker_;
  void* takerUser_;
  bool initialized_ = false;
  std::uint32_t heapSize_ = 0;
  SBlockHeader* first_ = nullptr;
  SBlockHeader* last_ = nullptr;
  SBlockHeader* buckets_[16] = {};
  OutOfMemoryCallback oomCallback_ = nullptr;
  void* oomUser_ = nullptr;
  std::thread::id callbackThread_{};
  CSmallAllocClass* small_ = nullptr;
  void* smallData_ = nullptr;
  void* smallBook_ = nullptr;
  bool smallExhausted_ = false;
  std::int32_t smallRetryCountdown_ = 0;
  CMediumAllocClass* medium_ = nullptr;
  void* firstMediumPage_ = nullptr;
  bool mediumReentry_ = false;
  bool retrying_ = false;

  std::uint32_t allocationsEver_ = 0;
  std::uint32_t liveBlocks_ = 0;
  std::uint32_t requestedBytes_ = 0;
  std::uint32_t usedBytes_ = 0;
  std::uint32_t freeBytes_ = 0;
  std::uint32_t peakLiveBlocks_ = 0;
  std::uint32_t peakUsedA_ = 0;
  std::uint32_t peakUsedB_ = 0;
  std::uint32_t smallestRequest_ = 0;
  std::uint32_t largestRequest_ = 0;
  std::uint32_t meanRequest_ = 0;
  std::uint32_t smallCount_ = 0;
  std::uint32_t allocationsAtLastMetrics_ = 0;
  std::uint64_t heapBase_ = 0;
  std::int32_t externalBytes_ = 0;
  std::uint32_t reservedConstant_ = 0;
};

// Sizes of the tiers' areas.
inline constexpr std::uint32_t kSmallMainDataBytes = 1441792;
inline constexpr std::uint32_t kSmallBookKeepingBytes = 90112;
inline constexpr std::uint32_t kSmallUnits = 180224;
inline constexpr std::uint32_t kMediumPageBytes = 135168;
inline constexpr std::uint32_t kMediumPageUnits = 4096;

// Process-wide entry points; each holds the heap's recursive mutex while it runs.
void* GameHeapAlloc(std::uint64_t size, std::uint32_t flags, int hint, int type, const CAllocCallStack* label);
void GameHeapFree(void* pointer);
void GameHeapSetOutOfMemoryCallback(OutOfMemoryCallback callback, void* user);
SAllocMetrics& GameHeapGetMetrics(SAllocMetrics& out, bool resetPeakB, bool resetPeakA);
void GameHeapAdjustExternalBytes(std::int32_t amount);
void* GameNew(std::int32_t size);
void* GameNewLabelled(std::uint64_t size, const char* fileAndLine, const char* typeName);
void* GameNewLabelledType0(std::uint64_t size, const char* fileAndLine, const char* typeName);
IAllocator& GetGameAllocator();

// Memory start-up: initialises the current allocator over the boot context, then makes
// `allocator` current. Memory shutdown releases every block of the current allocator.
bool InstallAllocator(const SEngineBootContext& context, IAllocator& allocator);
void ShutdownAllocator();
// Makes `allocator` the one the entry points use, without initialising it; returns the previous.
IAllocator* SetCurrentAllocator(IAllocator* allocator);

// The range that global delete sends to the game heap: the arena bounds at engine start.
void SetGameHeapBounds(const void* low, const void* high);
bool IsInGameHeap(const void* pointer);

// Levels of the heap mutex held by the calling thread.
int HeapLockDepth();
// Holds one level of the heap mutex for its lifetime.
class GameHeapLockScope {
 public:
  GameHeapLockScope();
  ~GameHeapLockScope();
  GameHeapLockScope(const GameHeapLockScope&) = delete;
  GameHeapLockScope& operator=(const GameHeapLockScope&) = delete;
};
