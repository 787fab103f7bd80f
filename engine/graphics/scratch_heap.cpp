#include "engine/graphics/scratch_heap.hpp"

#include <cstdio>
#include <deque>
#include <memory>

#include "engine/foundation/scratch_memory.hpp"
#include "gx/gx.hpp"
#include "os/os_time.hpp"

namespace {

// About 61 ms of the 40.5 MHz time base: how long a wait for the GPU's token may take before
// the heap resynchronises with it.
constexpr std::int64_t kWaitTicks = 2470500;
constexpr std::size_t kMaxPending = 150;

struct SPending {
  void* address;
  std::uint32_t size;
  std::uint16_t token;
};

struct SScratch {
  std::unique_ptr<CRingArena> arena;
  void* base = nullptr;
  std::uint16_t nextToken = 0;
  std::deque<SPending> pending;
  bool started = false;
  std::uint32_t resyncs = 0;
};

SScratch& H() {
  static SScratch heap;
  return heap;
}

std::int64_t (*gTicks)() = nullptr;
std::int64_t Ticks() { return gTicks ? gTicks() : OSGetTickCount32(); }

// Forgets every pending block and starts the token count again where the GPU stands.
void Resynchronise(const char* where) {
  SScratch& h = H();
  const std::uint16_t reached = GXReadDrawSyncToken();
  std::fprintf(stderr, "[gx] scratch heap: the GPU did not reach token %u in time (%s, last reached %u, %zu blocks "
               "pending); resynchronised\n",
               static_cast<unsigned>(h.pending.empty() ? h.nextToken : h.pending.front().token), where,
               static_cast<unsigned>(reached), h.pending.size());
  h.nextToken = reached;
  GXWriteDrawSyncToken(h.nextToken);
  GXFlushFifo();
  while (!h.pending.empty()) {
    h.arena->Free(h.pending.front().address, static_cast<std::int32_t>(h.pending.front().size));
    h.pending.pop_front();
  }
  ++h.resyncs;
}

bool Reached(std::uint16_t token, std::uint16_t reached, std::uint16_t next) {
  const std::int32_t t = token > next ? std::int32_t(token) - 0x10000 : token;
  const std::int32_t r = reached > next ? std::int32_t(reached) - 0x10000 : reached;
  return t <= r;
}

void Start() {
  SScratch& h = H();
  GXWriteDrawSyncToken(0xFFFF);
  // The token only reaches the GPU once the FIFO is flushed.
  GXFlushFifo();
  const std::int64_t start = Ticks();
  while (GXReadDrawSyncToken() != 0xFFFF) {
    if (Ticks() - start >= kWaitTicks) {
      std::fprintf(stderr, "[gx] scratch heap: the GPU did not answer the start token in time; going on\n");
      ++h.resyncs;
      break;
    }
  }
  h.nextToken = 1;
  h.started = true;
}

}  // namespace

void SetScratchHeap(void* block, std::uint32_t size) {
  SScratch& h = H();
  h.pending.clear();
  h.base = block;
  if (block) h.arena = std::make_unique<CRingArena>(block, static_cast<std::int32_t>(size), 1);
  else h.arena.reset();
}

void IssueScratchToken() {
  SScratch& h = H();
  GXWriteDrawSyncToken(h.nextToken);
  ++h.nextToken;
}

void ReclaimScratch() {
  SScratch& h = H();
  if (!h.arena) return;
  bool flushed = false;
  std::int64_t since = 0;
  while (!h.pending.empty()) {
    const std::uint16_t reached = GXReadDrawSyncToken();
    while (!h.pending.empty() && Reached(h.pending.front().token, reached, h.nextToken)) {
      h.arena->Free(h.pending.front().address, static_cast<std::int32_t>(h.pending.front().size));
      h.pending.pop_front();
    }
    if (h.pending.size() <= kMaxPending) return;
    if (!flushed) {
      GXFlushFifo();
      flushed = true;
      since = Ticks();
    } else if (Ticks() - since >= kWaitTicks) {
      Resynchronise("more than 150 blocks pending");
      return;
    }
  }
}

void* ScratchAlloc(std::uint32_t size) {
  SScratch& h = H();
  if (!h.arena) return nullptr;
  if (!h.started) Start();
  ReclaimScratch();
  const std::int32_t rounded = static_cast<std::int32_t>((std::uint64_t{size} + 31) & ~std::uint64_t{31});
  void* p = h.arena->Alloc(rounded);
  if (!p) {
    GXFlushFifo();
    std::int64_t noted = Ticks();
    while (!(p = h.arena->Alloc(rounded))) {
      ReclaimScratch();
      if (h.pending.empty() && !(p = h.arena->Alloc(rounded))) {
        // Nothing left to wait for and still no room: the block is larger than the heap.
        std::fprintf(stderr, "[gx] scratch heap: %d bytes do not fit\n", rounded);
        return nullptr;
      }
      if (p) break;
      if (Ticks() - noted >= kWaitTicks) {
        Resynchronise("allocation");
        noted = Ticks();
      }
    }
  }
  h.pending.push_back({p, static_cast<std::uint32_t>(rounded), h.nextToken});
  if (p == h.base) GXInvalidateVertexCache();
  return p;
}

std::uint32_t ScratchPendingCount() { return static_cast<std::uint32_t>(H().pending.size()); }
std::uint16_t ScratchNextToken() { return H().nextToken; }
std::uint32_t ScratchResyncCount() { return H().resyncs; }
void SetScratchClockForTest(std::int64_t (*ticks)()) { gTicks = ticks; }
void ResetScratchHeapForTest() {
  SetScratchHeap(nullptr, 0);
  H().started = false;
  H().nextToken = 0;
  H().resyncs = 0;
}
