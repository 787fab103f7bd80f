#pragma once
// The arena blocks that particle elements are carved from, and the engine's entry points for
// element memory.
#include <cstddef>
#include <cstdint>

struct SElementArenaBlock {
  static constexpr std::uint32_t kCapacityWords = 256;
  std::uint32_t capacity = kCapacityWords;
  std::uint32_t used = 0;
  std::uint32_t live = 0;
  alignas(8) std::uint8_t data[1024];

  void Reset() {
    capacity = kCapacityWords;
    used = 0;
    live = 0;
  }
  static std::uint32_t Words(std::size_t bytes) { return static_cast<std::uint32_t>((bytes + 3) / 4); }
  bool Fits(std::size_t bytes) const { return Words(bytes) + used < capacity; }
  bool Contains(const void* address) const {
    const auto words = static_cast<std::int32_t>(
        (reinterpret_cast<std::intptr_t>(address) - reinterpret_cast<std::intptr_t>(data)) / 4);
    return static_cast<std::uint32_t>(words) < capacity;
  }
  void* Take(std::size_t bytes) {
    void* p = data + used * 4;
    used += Words(bytes);
    ++live;
    return p;
  }
  void Release() { --live; }
  void GiveBack(std::size_t bytes) { used = used > Words(bytes) ? used - Words(bytes) : 0; }
  std::uint32_t UsedBytes() const { return used * 4; }
  std::uint32_t LiveCount() const { return live; }
};

void* AllocParticleElementMemory(std::size_t size);
void FreeParticleElementMemory(void* pointer);
