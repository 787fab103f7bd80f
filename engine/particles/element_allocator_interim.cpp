#include "engine/particles/element_allocator_interim.hpp"

#include <algorithm>
#include <new>
#include <vector>

#include "engine/foundation/element_arena.hpp"
#include "engine/foundation/game_allocator.hpp"

namespace {

// Main thread only.
std::vector<SElementArenaBlock*> g_blocks;
SElementArenaBlock* g_current = nullptr;
SElementArenaBlock* g_lastReleased = nullptr;

}  // namespace

void* AllocParticleElement(std::size_t size) {
  if (g_current == nullptr || !g_current->Fits(size)) {
    void* memory = GameNew(static_cast<int>(sizeof(SElementArenaBlock)));
    if (memory == nullptr) return nullptr;
    g_current = new (memory) SElementArenaBlock;
    g_blocks.push_back(g_current);
  }
  return g_current->Take(size);
}

void FreeParticleElement(void* pointer) {
  if (pointer == nullptr) return;
  SElementArenaBlock* block = nullptr;
  if (g_lastReleased && g_lastReleased->Contains(pointer)) {
    block = g_lastReleased;
  } else {
    for (SElementArenaBlock* b : g_blocks)
      if (b->Contains(pointer)) {
        block = b;
        break;
      }
  }
  if (block == nullptr) return;
  g_lastReleased = block;
  block->Release();
  if (block->LiveCount() != 0) return;
  g_blocks.erase(std::find(g_blocks.begin(), g_blocks.end(), block));
  if (g_current == block) g_current = nullptr;
  g_lastReleased = nullptr;
  GameHeapFree(block);
}
