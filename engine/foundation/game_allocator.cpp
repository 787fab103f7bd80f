#include "engine/foundation/game_allocator.hpp"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/foundation/basics.hpp"
#include "os/os_time.hpp"

namespace {

constexpr std::uint64_t kHeadGuard = 0xEFEFEFEFEFEFEFEFull;
constexpr std::uint64_t kTailGuard = 0xEAEAEAEAEAEAEAEAull;
constexpr std::uintptr_t kFlagAllocated = 1;
constexpr std::uintptr_t kFlagTop = 2;
constexpr std::uintptr_t kFlagMask = 63;
constexpr std::uint32_t kReservedConstant = 811008;
constexpr int kSmallRetrySkips = 25;
constexpr int kMaxMediumPages = 512;
constexpr const char* kIgnoreType = " - Ignore";

void* TakeFromOsArena(std::uint32_t size, std::uint32_t alignment, void*) { return OSAllocFromArenaLow(size, alignment); }

int BucketOf(std::uint64_t size) {
  if (size < 32) return 0;
  int bucket = 1;
  for (std::uint64_t limit = 64; bucket < 15 && size >= limit; limit <<= 1) ++bucket;
  return bucket;
}

}  // namespace

struct SBlockHeader {
  std::uint64_t headGuard;
  std::uint64_t size;
  const char* fileAndLine;
  const char* typeName;
  std::uintptr_t prevAndFlags;
  SBlockHeader* next;
  SBlockHeader* nextInBucket;
  std::uint64_t tailGuard;

  SBlockHeader* Prev() const { return reinterpret_cast<SBlockHeader*>(prevAndFlags & ~kFlagMask); }
  void SetPrev(SBlockHeader* prev) { prevAndFlags = reinterpret_cast<std::uintptr_t>(prev) | (prevAndFlags & kFlagMask); }
  bool IsAllocated() const { return (prevAndFlags & kFlagAllocated) != 0; }
  bool GuardsIntact() const { return headGuard == kHeadGuard && tailGuard == kTailGuard; }
  // The usable bytes up to the next header.
  std::uint64_t Span() const {
    return static_cast<std::uint64_t>(reinterpret_cast<const std::uint8_t*>(next) - reinterpret_cast<const std::uint8_t*>(this)) - 64;
  }
  std::uint8_t* Data() { return reinterpret_cast<std::uint8_t*>(this) + 64; }
};
static_assert(sizeof(SBlockHeader) == 64);

// ---- Small tier: 8-byte units, one bookkeeping nibble per unit --------------------------------

class CSmallAllocClass {
 public:
  CSmallAllocClass(std::uint8_t* data, std::uint8_t* book, std::uint32_t units)
      : data_(data), book_(book), units_(units), freeUnits_(units) {
    std::memset(book_, 0, units / 2);
  }

  bool Owns(const void* pointer) const {
    const auto offset = reinterpret_cast<std::uintptr_t>(pointer) - reinterpret_cast<std::uintptr_t>(data_);
    return offset / 8 < units_;
  }

  void* Alloc(std::uint64_t s) {
    std::uint32_t units = s < 4 ? 1 : static_cast<std::uint32_t>((s + 7) >> 3);
    units = (units + 1) & ~1u;
    const std::uint32_t need = units / 2;
    // A search for this many bytes already failed and no free since made a long enough run.
    if (need >= noRunOf_ || freeUnits_ < units) return nullptr;
    std::uint8_t* const start = book_;
    std::uint8_t* const end = book_ + units_ / 2;
    std::uint8_t* const begin = cursor_ ? cursor_ : start;
    // Next fit: runs from the cursor to the end, then runs that start before the cursor. Every
    // walk position is an allocation's head or a free byte, so the walk is a search for the
    // first run of `need` free bytes that does not cross the end.
    std::uint8_t* run = FindFreeRun(begin, end, end, need);
    if (run == nullptr) run = FindFreeRun(start, begin, end, need);
    if (run == nullptr) {
      noRunOf_ = need;
      return nullptr;
    }
    cursor_ = run + need >= end ? start : run;
    run[0] = static_cast<std::uint8_t>((units << 4) | 0xF);
    if (need > 1) std::memset(run + 1, 0xFF, need - 1);
    freeUnits_ -= units;
    ++live_;
    return data_ + 16 * (run - book_);
  }

  void Free(void* pointer) {
    const auto unit = static_cast<std::uint32_t>((static_cast<std::uint8_t*>(pointer) - data_) / 8);
    std::uint8_t* head = book_ + unit / 2;
    const std::uint32_t n = (unit & 1) ? (*head & 0xF) : (*head >> 4);
    freeUnits_ += n;
    --live_;
    lastFreed_ = static_cast<std::int32_t>(unit);
    if (pinned_ == static_cast<std::int32_t>(unit)) pinned_ = -1;
    std::uint8_t* const end = book_ + units_ / 2;
    const std::uint32_t bytes = std::min<std::uint32_t>(n / 2, static_cast<std::uint32_t>(end - head));
    if (bytes != 0) std::memset(head, 0, bytes);
    // The free run around the freed bytes, measured far enough to know whether it may serve a
    // size that failed before.
    if (noRunOf_ == kUnknown) return;
    std::uint32_t around = bytes;
    for (const std::uint8_t* p = head; p > book_ && around < noRunOf_ && p[-1] == 0; --p) ++around;
    for (const std::uint8_t* p = head + bytes; p < end && around < noRunOf_ && *p == 0; ++p) ++around;
    if (around >= noRunOf_) noRunOf_ = kUnknown;
  }

  std::uint32_t FreeUnits() const { return freeUnits_; }
  std::uint32_t Live() const { return live_; }
  std::uint32_t Units() const { return units_; }

 private:
  static constexpr std::uint32_t kUnknown = 0xFFFFFFFFu;

  // The first run of `need` (1 to 4) free bytes that starts in [from, startLimit) and ends by
  // `end`. Eight bytes are tested at a time: a byte's top bit in `zero` marks a free byte, and
  // `runs` keeps the bytes that start `need` free bytes in a row.
  static std::uint8_t* FindFreeRun(std::uint8_t* from, std::uint8_t* startLimit, std::uint8_t* end,
                                   std::uint32_t need) {
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    const std::size_t step = 9 - need;  // windows overlap so a run across two windows is seen
    std::uint8_t* p = from;
    while (p < startLimit && end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      // Exact free-byte mask: a byte's top bit is set when the byte is 0.
      const std::uint64_t zero = ~(((word & ~kHighs) + ~kHighs) | word) & kHighs;
      std::uint64_t runs = zero;
      for (std::uint32_t k = 1; k < need; ++k) runs &= zero >> (8 * k);
      runs &= kHighs >> (8 * (need - 1));  // only starts whose whole run lies in the window
      if (runs != 0) {
        std::uint8_t* at = p + (__builtin_ctzll(runs) >> 3);
        return at < startLimit ? at : nullptr;
      }
      p += step;
    }
    for (; p < startLimit; ++p) {
      std::uint32_t found = 0;
      while (found < need && p + found < end && p[found] == 0) ++found;
      if (found == need) return p;
    }
    return nullptr;
  }

  std::uint8_t* data_;
  std::uint8_t* book_;
  std::uint32_t units_;
  std::uint8_t* cursor_ = nullptr;
  std::int32_t pinned_ = -1;
  std::int32_t lastFreed_ = -1;
  std::uint32_t freeUnits_;
  std::uint32_t live_ = 0;
  std::uint32_t noRunOf_ = kUnknown;  // smallest run length known to be missing, in bytes
};

// ---- Medium tier: pages of 4,096 units of 32 bytes, runs marked at both ends ------------------

class CMediumAllocPage {
 public:
  void Init(std::uint8_t* data, bool releaseWhenEmpty) {
    data_ = data;
    book_ = data + kMediumPageUnits * 32;
    cursor_ = nullptr;
    freeUnits_ = kMediumPageUnits;
    live_ = 0;
    releaseWhenEmpty_ = releaseWhenEmpty;
    MarkFree(0, kMediumPageUnits);
  }

  bool Owns(const void* pointer) const {
    return reinterpret_cast<std::uintptr_t>(pointer) - reinterpret_cast<std::uintptr_t>(data_) < kMediumPageUnits * 32u;
  }

  void* Alloc(std::uint32_t units) {
    if (freeUnits_ < units) return nullptr;
    const std::uint32_t begin = cursor_ ? static_cast<std::uint32_t>(cursor_ - book_) : 0;
    std::uint32_t i = begin;
    bool wrapped = false;
    for (;;) {
      if (i >= kMediumPageUnits) {
        if (wrapped) return nullptr;
        wrapped = true;
        i = 0;
      }
      if (wrapped && i >= begin) return nullptr;
      const std::uint8_t b = book_[i];
      if (b & 0x80) {
        const std::uint32_t n = FreeLengthAt(i);
        if (n >= units) {
          if (n > units) MarkFree(i + units, n - units);
          cursor_ = book_ + i;
          book_[i] = static_cast<std::uint8_t>(units);
          book_[i + units - 1] = static_cast<std::uint8_t>(units);
          freeUnits_ -= units;
          ++live_;
          return data_ + 32u * i;
        }
        i += n;
      } else {
        if (b == 0) return nullptr;  // damaged bookkeeping: never loop on it
        i += b;
      }
    }
  }

  // Returns false when the pointer is not the start of an allocated run.
  bool Free(void* pointer) {
    const auto unit = static_cast<std::uint32_t>((static_cast<std::uint8_t*>(pointer) - data_) / 32);
    const std::uint32_t n = book_[unit];
    if (n == 0 || (n & 0x80) || unit + n > kMediumPageUnits) return false;
    freeUnits_ += n;
    --live_;
    std::uint32_t start = unit;
    std::uint32_t length = n;
    if (start > 0 && (book_[start - 1] & 0x80)) {
      const std::uint32_t before = FreeLengthEndingAt(start - 1);
      start -= before;
      length += before;
    }
    if (unit + n < kMediumPageUnits && (book_[unit + n] & 0x80)) length += FreeLengthAt(unit + n);
    MarkFree(start, length);
    if (cursor_ && cursor_ >= book_ + start && cursor_ < book_ + start + length) {
      cursor_ = start == 0 ? nullptr : book_ + (start - book_[start - 1]);
    }
    return true;
  }

  bool Empty() const { return live_ == 0; }
  bool ReleaseWhenEmpty() const { return releaseWhenEmpty_; }
  std::uint8_t* Data() const { return data_; }
  std::uint32_t FreeUnits() const { return freeUnits_; }
  std::uint32_t Live() const { return live_; }

 private:
  // A free run's length from its first byte (neighbour: the byte after) or its last byte
  // (neighbour: the byte before).
  std::uint32_t FreeLength(std::uint32_t i, std::uint32_t neighbour) const {
    const std::uint8_t b = book_[i];
    switch (b & 0x60) {
      case 0x60: return 3;
      case 0x40: return 2;
      case 0x20: return 1;
      default: return ((b & 0x1Fu) << 8) | book_[neighbour];
    }
  }
  std::uint32_t FreeLengthAt(std::uint32_t i) const { return FreeLength(i, i + 1); }
  std::uint32_t FreeLengthEndingAt(std::uint32_t i) const { return FreeLength(i, i - 1); }
  void MarkFree(std::uint32_t i, std::uint32_t n) {
    std::uint8_t* p = book_ + i;
    if (n == 1) {
      p[0] = 0xA0;
    } else if (n == 2) {
      p[0] = p[1] = 0xC0;
    } else if (n == 3) {
      p[0] = p[2] = 0xE0;
    } else {
      p[0] = p[n - 1] = static_cast<std::uint8_t>(0x80 | (n >> 8));
      p[1] = p[n - 2] = static_cast<std::uint8_t>(n & 0xFF);
    }
  }

  std::uint8_t* data_ = nullptr;
  std::uint8_t* book_ = nullptr;
  std::uint8_t* cursor_ = nullptr;
  std::uint32_t freeUnits_ = 0;
  std::uint32_t live_ = 0;
  bool releaseWhenEmpty_ = false;
};

class CMediumAllocClass {
 public:
  bool HasPages() const { return count_ > 0; }
  bool AddPage(std::uint8_t* data, bool releaseWhenEmpty) {
    if (count_ == kMaxMediumPages) return false;
    pages_[count_++].Init(data, releaseWhenEmpty);
    return true;
  }
  void* Alloc(std::uint64_t s) {
    const std::uint32_t units = s == 0 ? 1 : static_cast<std::uint32_t>((s + 31) >> 5);
    if (count_ == 0) return nullptr;
    if (void* p = pages_[current_].Alloc(units)) return p;
    for (int i = 0; i < count_; ++i) {
      if (i == current_) continue;
      if (void* p = pages_[i].Alloc(units)) {
        current_ = i;
        return p;
      }
    }
    return nullptr;
  }
  // The page that owns the pointer, or -1.
  int FindPage(const void* pointer) const {
    for (int i = 0; i < count_; ++i)
      if (pages_[i].Owns(pointer)) return i;
    return -1;
  }
  // Frees a run; returns the data of a page that emptied and must go back to the heap, if any.
  std::uint8_t* Free(int page, void* pointer) {
    CMediumAllocPage& p = pages_[page];
    if (!p.Free(pointer) || !p.Empty() || !p.ReleaseWhenEmpty()) return nullptr;
    std::uint8_t* data = p.Data();
    for (int i = page; i + 1 < count_; ++i) pages_[i] = pages_[i + 1];
    --count_;
    if (current_ == page || current_ >= count_) current_ = 0;
    else if (current_ > page) --current_;
    return data;
  }
  int PageCount() const { return count_; }
  const CMediumAllocPage& Page(int i) const { return pages_[i]; }
  void Clear() { count_ = current_ = 0; }

 private:
  CMediumAllocPage pages_[kMaxMediumPages];
  int count_ = 0;
  int current_ = 0;
};

// ---- The heap lock ------------------------------------------------------------------------------

namespace {

std::recursive_mutex& HeapMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}
thread_local int t_lockDepth = 0;

struct HeapLock {
  HeapLock() {
    HeapMutex().lock();
    ++t_lockDepth;
  }
  ~HeapLock() {
    --t_lockDepth;
    HeapMutex().unlock();
  }
};

// Gives up every level the thread holds and takes them back on destruction.
struct HeapUnlockAll {
  int levels = t_lockDepth;
  HeapUnlockAll() {
    for (int i = 0; i < levels; ++i) HeapMutex().unlock();
    t_lockDepth = 0;
  }
  ~HeapUnlockAll() {
    for (int i = 0; i < levels; ++i) HeapMutex().lock();
    t_lockDepth = levels;
  }
};

}  // namespace

int HeapLockDepth() { return t_lockDepth; }

GameHeapLockScope::GameHeapLockScope() {
  HeapMutex().lock();
  ++t_lockDepth;
}

GameHeapLockScope::~GameHeapLockScope() {
  --t_lockDepth;
  HeapMutex().unlock();
}

// ---- CGameAllocator ---------------------------------------------------------------------------

IAllocator::~IAllocator() = default;

CGameAllocator::CGameAllocator() : CGameAllocator(TakeFromOsArena, nullptr) {}
CGameAllocator::CGameAllocator(ArenaTaker taker, void* user) : taker_(taker), takerUser_(user) {}
CGameAllocator::~CGameAllocator() { ReleaseMediumTier(); }

bool CGameAllocator::Initialize(const SEngineBootContext& context) {
  const auto low = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(context.arenaLow));
  const auto high = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(context.arenaHigh));
  const std::uint32_t span = high - ((low + 31u) & ~31u);
  if (context.arenaLow == nullptr || span < 256 || span > 0x80000000u) return false;
  heapSize_ = (span & ~63u) - 128;
  auto* base = static_cast<std::uint8_t*>(taker_(heapSize_, 64, takerUser_));
  if (base == nullptr) return false;
  heapBase_ = reinterpret_cast<std::uint64_t>(base) & 0x0FFFFFFFFFFFFFFFull;

  first_ = reinterpret_cast<SBlockHeader*>(base);
  last_ = reinterpret_cast<SBlockHeader*>(base + heapSize_ - 64);
  *first_ = {kHeadGuard, heapSize_ - 128u, "MemHead", "MemHead", 0, last_, nullptr, kTailGuard};
  *last_ = {kHeadGuard, 0, "MemTail", "MemTail", reinterpret_cast<std::uintptr_t>(first_), nullptr, nullptr, kTailGuard};
  for (SBlockHeader*& bucket : buckets_) bucket = nullptr;
  PushBucket(first_);

  allocationsEver_ = liveBlocks_ = requestedBytes_ = usedBytes_ = 0;
  freeBytes_ = heapSize_;
  peakLiveBlocks_ = peakUsedA_ = 0;
  smallestRequest_ = largestRequest_ = meanRequest_ = smallCount_ = 0;
  initialized_ = true;
  small_ = nullptr;
  medium_ = nullptr;
  smallExhausted_ = false;
  smallRetryCountdown_ = 0;

  const CAllocCallStack mainLabel(0, "SmallAllocMainData   ", kIgnoreType);
  const CAllocCallStack bookLabel(0, "SmallAllocBookKeeping", kIgnoreType);
  const CAllocCallStack smallLabel(0, "SmallAllocClass      ", kIgnoreType);
  const CAllocCallStack mediumLabel(0, "MediumAllocClass      ", kIgnoreType);
  const CAllocCallStack pageLabel(0, "MediumAllocMainData   ", kIgnoreType);
  smallData_ = Alloc(kSmallMainDataBytes, 0, 1, 0, mainLabel);
  smallBook_ = Alloc(kSmallBookKeepingBytes, 0, 1, 0, bookLabel);
  void* smallObject = Alloc(sizeof(CSmallAllocClass), 0, 1, 0, smallLabel);
  if (smallData_ && smallBook_ && smallObject) {
    small_ = new (smallObject) CSmallAllocClass(static_cast<std::uint8_t*>(smallData_),
                                                static_cast<std::uint8_t*>(smallBook_), kSmallUnits);
  }
  void* mediumObject = Alloc(sizeof(CMediumAllocClass), 0, 1, 0, mediumLabel);
  if (mediumObject) medium_ = new (mediumObject) CMediumAllocClass;
  firstMediumPage_ = Alloc(kMediumPageBytes, 0, 1, 0, pageLabel);
  reservedConstant_ = kReservedConstant;
  liveBlocks_ -= 4;
  return true;
}

void CGameAllocator::Shutdown() {
  ReleaseAll();
  initialized_ = false;
}

void CGameAllocator::PushBucket(SBlockHeader* block) {
  const int bucket = BucketOf(block->size);
  block->nextInBucket = buckets_[bucket];
  buckets_[bucket] = block;
}

void CGameAllocator::UnlinkBucket(SBlockHeader* block) {
  SBlockHeader** link = &buckets_[BucketOf(block->size)];
  while (*link && *link != block) link = &(*link)->nextInBucket;
  if (*link) *link = block->nextInBucket;
  block->nextInBucket = nullptr;
}

SBlockHeader* CGameAllocator::TakeBestFit(std::uint64_t b) {
  for (int bucket = BucketOf(b); bucket < 16; ++bucket) {
    SBlockHeader* best = nullptr;
    std::uint64_t bestSpare = 268435456;
    for (SBlockHeader* block = buckets_[bucket]; block; block = block->nextInBucket) {
      if (block->size < b || block->next == nullptr) continue;
      const std::uint64_t spare = block->size - b;
      if (spare < 64) {
        best = block;
        break;
      }
      if (spare < bestSpare) {
        best = block;
        bestSpare = spare;
      }
    }
    if (best) {
      UnlinkBucket(best);
      return best;
    }
  }
  return nullptr;
}

SBlockHeader* CGameAllocator::TakeFromTop(std::uint64_t b) {
  for (SBlockHeader* block = last_->Prev(); block; block = block->Prev()) {
    if (!block->IsAllocated() && block->size >= b) {
      UnlinkBucket(block);
      return block;
    }
  }
  return nullptr;
}

void* CGameAllocator::AllocGeneral(std::uint64_t s, std::uint32_t flags, const CAllocCallStack& label) {
  std::uint64_t b = (s + 63) & ~std::uint64_t{63};
  const bool top = (flags & kAllocFromTop) != 0;
  SBlockHeader* block = top ? TakeFromTop(b) : TakeBestFit(b);
  if (block == nullptr) return nullptr;

  const std::uint64_t c = block->size;
  std::uint64_t overhead = 0;
  SBlockHeader* taken = block;
  if (c == b + 64) {
    b += 64;
    overhead = 64;
  }
  if (c != b) {
    overhead = 64;
    if (!top) {
      auto* rest = reinterpret_cast<SBlockHeader*>(block->Data() + b);
      *rest = {kHeadGuard, c - b - 64, "", "", reinterpret_cast<std::uintptr_t>(block), block->next, nullptr, kTailGuard};
      block->next->SetPrev(rest);
      block->next = rest;
      PushBucket(rest);
    } else {
      auto* upper = reinterpret_cast<SBlockHeader*>(reinterpret_cast<std::uint8_t*>(block->next) - b - 64);
      *upper = {kHeadGuard, 0, "", "", reinterpret_cast<std::uintptr_t>(block), block->next, nullptr, kTailGuard};
      block->next->SetPrev(upper);
      block->next = upper;
      block->size = c - b - 64;
      PushBucket(block);
      taken = upper;
    }
  }
  taken->fileAndLine = label.fileAndLine;
  taken->typeName = label.typeName;
  taken->prevAndFlags = (taken->prevAndFlags & ~kFlagMask) | kFlagAllocated | (top ? kFlagTop : 0);
  taken->size = s;

  const auto s32 = static_cast<std::uint32_t>(s);
  const std::uint32_t previousCount = allocationsEver_;
  ++allocationsEver_;
  ++liveBlocks_;
  requestedBytes_ += s32;
  usedBytes_ += static_cast<std::uint32_t>(b + overhead);
  freeBytes_ -= static_cast<std::uint32_t>(b + overhead);
  if (liveBlocks_ > peakLiveBlocks_) peakLiveBlocks_ = liveBlocks_;
  if (usedBytes_ > peakUsedA_) peakUsedA_ = usedBytes_;
  if (usedBytes_ > peakUsedB_) peakUsedB_ = usedBytes_;
  if (previousCount == 0 || s32 < smallestRequest_) smallestRequest_ = s32;
  if (s32 > largestRequest_) largestRequest_ = s32;
  meanRequest_ = (s32 + previousCount * meanRequest_) / (previousCount + 1);
  if (s <= 56) ++smallCount_;
  return taken->Data();
}

void* CGameAllocator::AllocMedium(std::uint64_t s) {
  mediumReentry_ = true;
  if (!medium_->HasPages() && firstMediumPage_) medium_->AddPage(static_cast<std::uint8_t*>(firstMediumPage_), false);
  void* p = medium_->Alloc(s);
  if (p == nullptr) {
    const CAllocCallStack pageLabel(0, "MediumAllocMainData   ", kIgnoreType);
    void* page = Alloc(kMediumPageBytes, 0, 1, 0, pageLabel);
    if (page) {
      if (medium_->AddPage(static_cast<std::uint8_t*>(page), true)) p = medium_->Alloc(s);
      else Free(page);
    }
  }
  mediumReentry_ = false;
  return p;
}

void* CGameAllocator::Alloc(std::uint64_t size, std::uint32_t flags, int hint, int type, const CAllocCallStack& label) {
  if (first_ == nullptr) return nullptr;
  std::uint64_t s = size;
  if (flags & kAllocRound32) s = (s + 31) & ~std::uint64_t{31};

  if (small_ && (flags & 3) == 0 && s <= 56) {
    if (smallRetryCountdown_ > 0) {
      --smallRetryCountdown_;
    } else {
      if (void* p = small_->Alloc(s)) return p;
      smallRetryCountdown_ = kSmallRetrySkips;
      smallExhausted_ = true;
    }
  }
  if (medium_ && (flags & kAllocFromTop) == 0 && s <= 1024 && !mediumReentry_) {
    if (void* p = AllocMedium(s)) return p;
  }
  if (void* p = AllocGeneral(s, flags, label)) return p;

  if (oomCallback_ && std::this_thread::get_id() == callbackThread_) {
    {
      HeapUnlockAll released;
      oomCallback_(oomUser_, s);
    }
    if (retrying_) return nullptr;
    retrying_ = true;
    void* p = Alloc(size, flags, hint, type, label);
    retrying_ = false;
    if (p) return p;
  }
  PrintOutOfMemoryReport();
  return nullptr;
}

bool CGameAllocator::Free(void* pointer) {
  if (pointer == nullptr || first_ == nullptr) return true;
  if (small_ && small_->Owns(pointer)) {
    small_->Free(pointer);
    return true;
  }
  if (medium_) {
    const int page = medium_->FindPage(pointer);
    if (page >= 0) {
      if (std::uint8_t* emptied = medium_->Free(page, pointer)) Free(emptied);
      return true;
    }
  }
  auto* block = reinterpret_cast<SBlockHeader*>(static_cast<std::uint8_t*>(pointer) - 64);
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  if (address < reinterpret_cast<std::uintptr_t>(first_) || address >= reinterpret_cast<std::uintptr_t>(last_) ||
      !block->GuardsIntact() || !block->IsAllocated()) {
    PrintErrorLine("[heap] free of %p, which is no allocated block of the game heap; ignored", pointer);
    return false;
  }
  FreeGeneral(pointer);
  return true;
}

void CGameAllocator::FreeGeneral(void* pointer) {
  auto* block = reinterpret_cast<SBlockHeader*>(static_cast<std::uint8_t*>(pointer) - 64);
  const std::uint64_t requested = block->size;
  const std::uint64_t c = block->Span();
  block->size = c;
  std::uint64_t mergeBytes = 0;

  SBlockHeader* prev = block->Prev();
  if (prev && !prev->IsAllocated()) {
    UnlinkBucket(prev);
    prev->next = block->next;
    block->next->SetPrev(prev);
    prev->size += c + 64;
    block->headGuard = block->tailGuard = 0;
    block = prev;
    mergeBytes += 64;
  }
  SBlockHeader* next = block->next;
  if (!next->IsAllocated() && next != last_) {
    UnlinkBucket(next);
    block->next = next->next;
    next->next->SetPrev(block);
    block->size += next->size + 64;
    next->headGuard = next->tailGuard = 0;
    mergeBytes += 64;
  }
  block->prevAndFlags &= ~kFlagAllocated;
  PushBucket(block);

  --liveBlocks_;
  requestedBytes_ -= static_cast<std::uint32_t>(requested);
  usedBytes_ -= static_cast<std::uint32_t>(c + mergeBytes);
  freeBytes_ += static_cast<std::uint32_t>(c + mergeBytes);
  if (requested <= 56) --smallCount_;
}

void CGameAllocator::ReleaseMediumTier() {
  if (medium_ == nullptr) return;
  for (int i = 0; i < medium_->PageCount(); ++i) {
    if (medium_->Page(i).ReleaseWhenEmpty() && first_) Free(medium_->Page(i).Data());
  }
  medium_->Clear();
  CMediumAllocClass* object = medium_;
  medium_ = nullptr;
  if (first_) Free(object);
}

void CGameAllocator::ReleaseAll() {
  if (first_ == nullptr) return;
  ReleaseMediumTier();
  small_ = nullptr;
  for (SBlockHeader* block = first_; block && block != last_; block = block->next) {
    if (!block->IsAllocated()) continue;
    // The freed block may merge into its predecessor; the walk goes on from the free survivor.
    SBlockHeader* prev = block->Prev();
    const bool mergesBack = prev && !prev->IsAllocated();
    FreeGeneral(block->Data());
    if (mergesBack) block = prev;
  }
  first_ = last_ = nullptr;
  firstMediumPage_ = nullptr;
  for (SBlockHeader*& bucket : buckets_) bucket = nullptr;
}

int CGameAllocator::TierOf(const void* pointer) const {
  if (small_ && small_->Owns(pointer)) return 0;
  if (medium_ && medium_->FindPage(pointer) >= 0) return 1;
  const auto address = reinterpret_cast<std::uintptr_t>(pointer) - 64;
  if (first_ && address >= reinterpret_cast<std::uintptr_t>(first_) && address < reinterpret_cast<std::uintptr_t>(last_)) {
    const auto* block = reinterpret_cast<const SBlockHeader*>(address);
    if (block->GuardsIntact() && block->IsAllocated()) return 2;
  }
  return -1;
}

void CGameAllocator::SetOutOfMemoryCallback(OutOfMemoryCallback callback, void* user) {
  oomCallback_ = callback;
  oomUser_ = user;
}

std::uint32_t CGameAllocator::ForEachBlock(BlockVisitor visitor, void* user) {
  std::uint32_t count = 0;
  for (SBlockHeader* block = first_; block; block = block->next) {
    if (!block->GuardsIntact()) return 0xFFFFFFFFu;
    SAllocBlockInfo info{block, block->size, static_cast<std::uint8_t>(block->IsAllocated()), 0, block->fileAndLine,
                         block->typeName};
    if (visitor) visitor(&info, user);
    ++count;
  }
  return count;
}

SAllocBlockInfo& CGameAllocator::GetBlockInfo(SAllocBlockInfo& out, const void* pointer) {
  const auto* block = reinterpret_cast<const SBlockHeader*>(static_cast<const std::uint8_t*>(pointer) - 64);
  out = {block, block->size, static_cast<std::uint8_t>(block->IsAllocated()), 0, block->fileAndLine, block->typeName};
  return out;
}

SAllocMetrics& CGameAllocator::GetMetrics(SAllocMetrics& out, bool resetPeakB, bool resetPeakA) {
  out = {};
  out.heapSize = heapSize_;
  out.allocationsEver = allocationsEver_;
  out.liveBlocks = liveBlocks_;
  out.requestedBytes = requestedBytes_;
  out.usedBytes = usedBytes_;
  out.freeBytes = freeBytes_;
  out.peakLiveBlocks = peakLiveBlocks_;
  out.peakUsedA = peakUsedA_;
  out.peakUsedB = peakUsedB_;
  out.smallestRequest = smallestRequest_;
  out.largestRequest = largestRequest_;
  out.meanRequest = meanRequest_;
  if (small_) {
    out.smallLive = small_->Live();
    out.smallUnitsUsed = small_->Units() - small_->FreeUnits();
    out.smallUnitsFree = small_->FreeUnits();
  }
  if (medium_) {
    for (int i = 0; i < medium_->PageCount(); ++i) {
      const CMediumAllocPage& page = medium_->Page(i);
      out.mediumLive += page.Live();
      out.mediumUnitsUsed += kMediumPageUnits - page.FreeUnits();
      out.mediumUnitsFree += page.FreeUnits();
      out.mediumBytes += kMediumPageUnits * 32;
    }
  }
  out.allocationsSinceLastCall = allocationsEver_ - allocationsAtLastMetrics_;
  out.heapBaseLow = static_cast<std::uint32_t>(heapBase_);
  out.reservedConstant = reservedConstant_;
  out.externalBytes = static_cast<std::uint32_t>(externalBytes_);
  allocationsAtLastMetrics_ = allocationsEver_;
  if (resetPeakB) peakUsedB_ = 0;
  if (resetPeakA) peakUsedA_ = 0;
  return out;
}

void CGameAllocator::PrintOutOfMemoryReport() {
  struct SizeCount {
    std::uint64_t size;
    std::uint32_t count;
  };
  static SizeCount table[512];
  int entries = 0;
  std::uint64_t used = 0, freeSum = 0, largest = 0;
  std::uint32_t usedBlocks = 0, freeBlocks = 0;
  for (SBlockHeader* block = first_; block; block = block->next) {
    if (!block->GuardsIntact()) break;
    if (block->IsAllocated()) {
      used += block->size;
      ++usedBlocks;
      int i = 0;
      while (i < entries && table[i].size != block->size) ++i;
      if (i < entries) ++table[i].count;
      else if (entries < 512) table[entries++] = {block->size, 1};
    } else {
      freeSum += block->size;
      ++freeBlocks;
      if (block->size > largest) largest = block->size;
    }
  }
  std::fprintf(stderr, "[heap] out of memory: %u bytes used in %u blocks; %u free in %u blocks, the largest %u\n",
               static_cast<unsigned>(used), usedBlocks, static_cast<unsigned>(freeSum), freeBlocks,
               static_cast<unsigned>(largest));
  for (int line = 0; line < 15 && entries > 0; ++line) {
    int best = 0;
    for (int i = 1; i < entries; ++i)
      if (table[i].size * table[i].count > table[best].size * table[best].count) best = i;
    if (table[best].count == 0) break;
    std::fprintf(stderr, "[heap]   %5u x %8u bytes = %9llu\n", table[best].count,
                 static_cast<unsigned>(table[best].size),
                 static_cast<unsigned long long>(table[best].size * table[best].count));
    table[best].count = 0;
  }
}

// ---- Process-wide entry points ------------------------------------------------------------------

namespace {

CGameAllocator& ProcessAllocator() {
  static CGameAllocator* allocator = new CGameAllocator();  // lives until exit; frees may come late
  return *allocator;
}
IAllocator* g_current = nullptr;
bool g_memoryStarted = false;
// Set once at engine start; global delete reads them on every thread.
std::atomic<std::uintptr_t> g_heapLow{0};
std::atomic<std::uintptr_t> g_heapHigh{0};

IAllocator& Current() { return g_current ? *g_current : ProcessAllocator(); }

}  // namespace

IAllocator& GetGameAllocator() { return ProcessAllocator(); }

void* GameHeapAlloc(std::uint64_t size, std::uint32_t flags, int hint, int type, const CAllocCallStack* label) {
  HeapLock lock;
  const CAllocCallStack fallback;
  void* p = Current().Alloc(size, flags, hint, type, label ? *label : fallback);
  if (p == nullptr) {
    SAllocMetrics metrics;
    Current().GetMetrics(metrics, false, false);
    std::fprintf(stderr, "Alloc failed - Size: %" PRIu64 ", Used: %u, Free: %u\n", size, metrics.usedBytes,
                 metrics.freeBytes);
  }
  return p;
}

void GameHeapFree(void* pointer) {
  if (pointer == nullptr) return;
  HeapLock lock;
  Current().Free(pointer);
}

void GameHeapSetOutOfMemoryCallback(OutOfMemoryCallback callback, void* user) {
  HeapLock lock;
  if (auto* game = dynamic_cast<CGameAllocator*>(&Current())) game->SetCallbackThread(std::this_thread::get_id());
  Current().SetOutOfMemoryCallback(callback, user);
}

SAllocMetrics& GameHeapGetMetrics(SAllocMetrics& out, bool resetPeakB, bool resetPeakA) {
  HeapLock lock;
  return Current().GetMetrics(out, resetPeakB, resetPeakA);
}

void GameHeapAdjustExternalBytes(std::int32_t amount) {
  HeapLock lock;
  Current().AdjustExternalBytes(amount);
}

void* GameNew(std::int32_t size) {
  if (size == 0) return nullptr;
  const CAllocCallStack label(0, "?\?(?\?)", nullptr);
  return GameHeapAlloc(static_cast<std::uint64_t>(static_cast<std::uint32_t>(size)), 0, 1, 1, &label);
}

void* GameNewLabelled(std::uint64_t size, const char* fileAndLine, const char* typeName) {
  const CAllocCallStack label(0, fileAndLine, typeName);
  return GameHeapAlloc(size, 0, 1, 1, &label);
}

void* GameNewLabelledType0(std::uint64_t size, const char* fileAndLine, const char* typeName) {
  const CAllocCallStack label(0, fileAndLine, typeName);
  return GameHeapAlloc(size, 0, 1, 0, &label);
}

bool InstallAllocator(const SEngineBootContext& context, IAllocator& allocator) {
  HeapLock lock;
  g_memoryStarted = Current().Initialize(context);
  if (&allocator != &Current()) {
    Current().ReleaseAll();
    g_current = &allocator;
    allocator.Initialize(context);
  }
  return g_memoryStarted;
}

void ShutdownAllocator() {
  HeapLock lock;
  g_memoryStarted = false;
  Current().Shutdown();
}

IAllocator* SetCurrentAllocator(IAllocator* allocator) {
  HeapLock lock;
  IAllocator* previous = &Current();
  g_current = allocator;
  return previous;
}

void SetGameHeapBounds(const void* low, const void* high) {
  g_heapLow.store(reinterpret_cast<std::uintptr_t>(low), std::memory_order_relaxed);
  g_heapHigh.store(reinterpret_cast<std::uintptr_t>(high), std::memory_order_relaxed);
}

bool IsInGameHeap(const void* pointer) {
  const auto p = reinterpret_cast<std::uintptr_t>(pointer);
  return p >= g_heapLow.load(std::memory_order_relaxed) && p < g_heapHigh.load(std::memory_order_relaxed);
}
