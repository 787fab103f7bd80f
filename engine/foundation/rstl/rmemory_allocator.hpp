#pragma once
// The engine containers' allocator: element buffers come from the game heap.
#include <cstdint>

#include "engine/foundation/game_allocator.hpp"

namespace rstl {

struct rmemory_allocator {
  static void* allocate(std::int32_t bytes) { return GameNew(bytes); }
  static void deallocate(void* p) { GameHeapFree(p); }
};

template <typename A, typename B>
struct pair {
  A first;
  B second;
};

}  // namespace rstl
