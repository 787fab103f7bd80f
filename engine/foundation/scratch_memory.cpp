#include "engine/foundation/scratch_memory.hpp"

#include "engine/foundation/game_allocator.hpp"

namespace {

// Main thread only.
struct ScratchStack {
  alignas(32) std::uint8_t area[kScratchStackBytes];
  std::uint32_t inUse = 0;
  std::uint8_t* stack[16] = {};
  int depth = 0;
  bool outOfOrder = false;
};
ScratchStack g_scratch;

void* ScratchTake(std::uint32_t rounded) {
  if (rounded > kScratchStackBytes || g_scratch.inUse + rounded > kScratchStackBytes) return nullptr;
  std::uint8_t* p = g_scratch.area + g_scratch.inUse;
  g_scratch.inUse += rounded;
  if (g_scratch.depth < 16) g_scratch.stack[g_scratch.depth] = p;
  else g_scratch.outOfOrder = true;
  ++g_scratch.depth;
  return p;
}

}  // namespace

void* ScratchStackAlloc(std::uint32_t size) { return ScratchTake((size + 3) & ~3u); }
void* ScratchStackAlloc32(std::uint32_t size) { return ScratchTake((size + 31) & ~31u); }

int ScratchStackFree(void* pointer) {
  if (g_scratch.depth == 0) return 0;
  --g_scratch.depth;
  if (!g_scratch.outOfOrder) {
    if (g_scratch.depth < 16 && pointer == g_scratch.stack[g_scratch.depth]) {
      g_scratch.inUse = static_cast<std::uint32_t>(static_cast<std::uint8_t*>(pointer) - g_scratch.area);
    } else {
      g_scratch.outOfOrder = true;
    }
  }
  if (g_scratch.depth == 0) {
    g_scratch.inUse = 0;
    g_scratch.outOfOrder = false;
  }
  return g_scratch.depth;
}

void* ScratchStackBase() { return g_scratch.area; }
std::uint32_t ScratchStackBytesInUse() { return g_scratch.inUse; }
bool ScratchStackOutOfOrder() { return g_scratch.outOfOrder; }

void ScratchOrHeapFree(void* pointer) {
  const auto* p = static_cast<const std::uint8_t*>(pointer);
  if (p >= g_scratch.area && p < g_scratch.area + kScratchStackBytes) ScratchStackFree(pointer);
  else GameHeapFree(pointer);
}

CRingArena::CRingArena(void* data, std::int32_t size, int mode)
    : ownsData_(data != nullptr && mode != 1), data_(static_cast<std::uint8_t*>(data)), size_(size) {}

CRingArena::~CRingArena() {
  if (ownsData_) GameHeapFree(data_);
}

void* CRingArena::Alloc(std::int32_t n) {
  auto olderWithin = [this](std::int32_t from, std::int32_t count) { return older_ >= from && older_ < from + count; };
  if (n < 0) return nullptr;
  if (size_ - top_ >= n && !olderWithin(top_, n)) {
    void* p = data_ + top_;
    top_ += n;
    return p;
  }
  if (start_ >= n && !olderWithin(0, n)) {
    older_ = start_;
    start_ = 0;
    top_ = n;
    return data_;
  }
  return nullptr;
}

void CRingArena::Free(void* pointer, std::int32_t n) {
  auto emptyTest = [this] {
    if (older_ == -1 && start_ == top_) start_ = top_ = 0;
  };
  if (older_ < 0) {
    start_ += n;
    emptyTest();
    return;
  }
  if (pointer == data_) {
    older_ = -1;
    start_ = n;
    emptyTest();
  } else {
    older_ += n;
  }
}
