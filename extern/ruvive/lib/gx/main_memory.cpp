#include "gx/main_memory.hpp"

#include <cstdlib>
#include <cstring>

#include "kit_config.hpp"
#include "gx/gx_state.hpp"

namespace ruvive {

namespace {
void* g_allocation = nullptr;  // what calloc returned; g_start is the first page boundary in it
uint8_t* g_start = nullptr;
uint8_t* g_end = nullptr;
uint8_t* g_globals = nullptr;

constexpr size_t kPhysicalMemorySize = 0x28;
constexpr size_t kBlockAlignment = 4096;
}  // namespace

void allocate_main_memory() {
  const uint32_t size = kit_config().mem1Size;
  if (size == 0) return;
  std::free(g_allocation);
  g_allocation = nullptr;
  g_start = g_end = g_globals = nullptr;
  // Page-aligned, so that alignment in console offsets and in host addresses agree (the OS arena
  // aligns host addresses). calloc hands out fresh pages for a block this large, which are zero
  // already, so the memory is not written (and not touched) until the game uses it.
  const uint64_t rounded = (uint64_t{size} + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
  g_allocation = std::calloc(1, rounded + kBlockAlignment);
  if (!g_allocation) gx::kGxLog.fatal("allocate_main_memory: failed to allocate {} bytes of emulated main memory", size);
  const uintptr_t address = reinterpret_cast<uintptr_t>(g_allocation);
  auto* block = reinterpret_cast<uint8_t*>((address + kBlockAlignment - 1) & ~uintptr_t{kBlockAlignment - 1});
  g_start = block;
  g_end = block + size;
  g_globals = block;
}

void store_memory_size() {
  if (!g_globals) return;
  const uint32_t size = kit_config().mem1Size;
  if (uint64_t{size} < kPhysicalMemorySize + 4) return;
  std::memcpy(g_globals + kPhysicalMemorySize, &size, sizeof size);
}

uint8_t* main_memory_start() { return g_start; }
uint8_t* main_memory_end() { return g_end; }
uint8_t* low_memory_globals() { return g_globals; }

}  // namespace ruvive
