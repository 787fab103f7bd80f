#pragma once
// The game heap of a fuzz target: a CGameAllocator over an arena of its own, made current, with the
// OS-emulation hooks the foundation code reports through left empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/foundation/basics.hpp"
#include "engine/foundation/game_allocator.hpp"

// The stream code reports through these; the fuzz build links no OS emulation.
void PrintErrorLine(const char*, ...) {}
void* OSAllocFromArenaLow(std::uint32_t, std::uint32_t) { return nullptr; }

namespace fuzz {

struct Heap {
  static constexpr std::size_t kArenaBytes = std::size_t{8} << 20;

  std::uint8_t* arena = static_cast<std::uint8_t*>(std::aligned_alloc(64, kArenaBytes));
  std::uint8_t* low = arena;
  CGameAllocator allocator{&Heap::Take, this};
  Heap() {
    SEngineBootContext context;
    context.arenaLow = arena;
    context.arenaHigh = arena + kArenaBytes;
    allocator.Initialize(context);
    SetCurrentAllocator(&allocator);
  }
  static void* Take(std::uint32_t size, std::uint32_t alignment, void* user) {
    auto* self = static_cast<Heap*>(user);
    auto p = (reinterpret_cast<std::uintptr_t>(self->low) + alignment - 1) & ~std::uintptr_t{alignment - 1};
    self->low = reinterpret_cast<std::uint8_t*>(p + size);
    return reinterpret_cast<void*>(p);
  }
};

}  // namespace fuzz
