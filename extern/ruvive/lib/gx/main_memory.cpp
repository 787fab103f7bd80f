#include "gx/main_memory.hpp"

#include <cstdlib>
#include <cstring>

#include "kit_config.hpp"
#include "gx/gx_state.hpp"

namespace ruvive {

namespace {
uint8_t* g_start = nullptr;
uint8_t* g_end = nullptr;
uint8_t* g_globals = nullptr;

constexpr size_t kPhysicalMemorySize = 0x28;
}  // namespace

void allocate_main_memory() {
  const uint32_t size = kit_config().mem1Size;
  if (size == 0) return;
  std::free(g_start);
  g_start = g_end = g_globals = nullptr;
  auto* block = static_cast<uint8_t*>(std::calloc(size, 1));
  if (!block) gx::kGxLog.fatal("allocate_main_memory: failed to allocate {} bytes of emulated main memory", size);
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
