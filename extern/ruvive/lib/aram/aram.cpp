#include "aram/aram.hpp"

#include "kit_config.hpp"
#include "log.hpp"

#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace {

const ruvive::LogModule kLog{"ruvive::ar"};
constexpr uint32_t kFirstOffset = 0x4000;

struct Aram {
  uint32_t size = 0;
  std::vector<uint8_t> block;
  bool initialised = false;
  uint32_t next = kFirstOffset;
  int32_t free_slots = 0;
  uint32_t* bottom = nullptr;
  uint32_t* top = nullptr;
  std::mutex queue_mutex;
  std::deque<std::pair<ARCallback, ARQueueRequest*>> queue;
  bool delivering = false;
} g;

}  // namespace

uint32_t ARInit(uint32_t* stack, uint32_t slot_count) {
  uint32_t size = ruvive::kit_config().mem2Size;
  if (size == 0) {
    kLog.log(ruvive::kLogWarning, "ARInit called but no mem2Size specified in RuviveConfig. ARAM will not be available!");
    return 0;
  }
  if (g.initialised) return kFirstOffset;
  try {
    g.block.assign(size, 0);
  } catch (...) {
    kLog.fatal("Failed to allocate ARAM!");
  }
  g.size = size;
  kLog.log(ruvive::kLogDebug, "Initialized 0x{:X} bytes of ARAM!", size);
  g.next = kFirstOffset;
  g.free_slots = stack ? int32_t(slot_count) : 0;  // without a stack nothing can be allocated
  g.bottom = g.top = stack;
  g.initialised = true;
  return kFirstOffset;
}

uint32_t ARAlloc(uint32_t length) {
  if (length % 32 != 0 || !g.initialised) kLog.fatal("ARAlloc: uninitialized or unaligned allocation");
  if (g.next <= g.size && length <= g.size - g.next && g.free_slots > 0) {
    uint32_t at = g.next;
    g.next += length;
    *g.top++ = length;
    --g.free_slots;
    return at;
  }
  kLog.fatal("ARAlloc: out of ARAM or allocation slots");
}

uint32_t ARFree(uint32_t* out_length) {
  if (!g.initialised || g.top == g.bottom) kLog.fatal("ARFree: empty allocation stack");
  uint32_t length = *--g.top;
  if (out_length) *out_length = length;
  g.next -= length;
  ++g.free_slots;
  return g.next;
}

bool ARIsInitialized() { return g.initialised; }
uint32_t ARTotalSize() { return g.size; }
uint32_t ARFreeBytes() { return g.initialised && g.next < g.size ? g.size - g.next : 0; }
uint8_t* ARBaseAddress() { return g.block.empty() ? nullptr : g.block.data(); }
uint8_t* ARPointerOfOffset(uint32_t offset) {
  return !g.block.empty() && offset < g.size ? g.block.data() + offset : nullptr;
}

void ARTransfer(ARQueueRequest* request, uint32_t, uint32_t direction, uint32_t, uintptr_t source,
                uintptr_t destination, uint32_t length, ARCallback callback) {
  if (direction > 1) kLog.fatal("Invalid ARAM DMA direction {}", direction);
  uint64_t offset = direction == 0 ? destination : source;
  auto* memory = reinterpret_cast<uint8_t*>(direction == 0 ? source : destination);
  if (g.block.empty() || offset > g.size || length > g.size - offset || (!memory && length != 0))
    kLog.fatal("Invalid ARAM DMA: offset={}, length={}, capacity={}", offset, length, g.size);
  if (length) {
    if (direction == 0) std::memcpy(g.block.data() + offset, memory, length);
    else std::memcpy(memory, g.block.data() + offset, length);
  }
  if (callback) {
    std::lock_guard lock(g.queue_mutex);
    g.queue.emplace_back(callback, request);
  }
}

void ARDeliverCompletions() {
  if (g.delivering) return;
  g.delivering = true;
  for (;;) {
    std::pair<ARCallback, ARQueueRequest*> item;
    {
      std::lock_guard lock(g.queue_mutex);
      if (g.queue.empty()) break;
      item = g.queue.front();
      g.queue.pop_front();
    }
    item.first(item.second);
  }
  g.delivering = false;
}

void ARQueueStartUp() {}
