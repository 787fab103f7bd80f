#include "os/arena_interim.hpp"

#include <cstdlib>
#include <memory>

namespace {
constexpr std::uintptr_t kArenaSize = 0x1800000;
struct Arena {
  std::unique_ptr<std::uint8_t[]> block{new std::uint8_t[kArenaSize]()};
  std::uintptr_t low = reinterpret_cast<std::uintptr_t>(block.get());
  std::uintptr_t high = low + kArenaSize;
};
Arena& TheArena() {
  static Arena arena;
  return arena;
}
}  // namespace

void* OSGetArenaLow() { return reinterpret_cast<void*>(TheArena().low); }
void* OSGetArenaHigh() { return reinterpret_cast<void*>(TheArena().high); }
void* OSAllocFromArenaLow(std::uint32_t size, std::uint32_t alignment) {
  Arena& a = TheArena();
  const std::uintptr_t align = alignment ? alignment : 1;
  const std::uintptr_t start = (a.low + align - 1) & ~(align - 1);
  if (start + size > a.high) return nullptr;
  a.low = (start + size + align - 1) & ~(align - 1);
  return reinterpret_cast<void*>(start);
}
