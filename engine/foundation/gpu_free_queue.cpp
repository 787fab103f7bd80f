#include "engine/foundation/gpu_free_queue.hpp"

#include <vector>

#include "engine/foundation/game_allocator.hpp"
#include "gx/gx.hpp"

namespace {

// Main thread only.
struct GpuFreeQueue {
  std::vector<void*> lists[2];
  unsigned parity = 0;
  bool enabled = false;
};
GpuFreeQueue g_queue;

}  // namespace

void FreeAfterGpu(int kind, void* pointer) {
  if (pointer == nullptr) return;
  if (!g_queue.enabled) {
    GXWaitDrawDone();
    GameHeapFree(pointer);
    return;
  }
  g_queue.lists[kind == 1 ? g_queue.parity : g_queue.parity ^ 1].push_back(pointer);
}

void FlipGpuFreeLists() {
  g_queue.parity ^= 1;
  std::vector<void*>& list = g_queue.lists[g_queue.parity];
  for (void* p : list) GameHeapFree(p);
  list.clear();
}

void FlushGpuFreeQueue() {
  GXWaitDrawDone();
  FlipGpuFreeLists();
  FlipGpuFreeLists();
}

void EnableGpuDeferredFree() {
  g_queue.enabled = true;
  FlushGpuFreeQueue();
}

void DisableGpuDeferredFree() {
  FlushGpuFreeQueue();
  g_queue.enabled = false;
}
