#include "gx/main_memory_interim.hpp"

#include "kit_services_interim.hpp"

#include <vector>

namespace ruvive::gx {

namespace {
std::vector<uint8_t> g_memory;
}

void allocate_main_memory() {
  uint32_t size = config_main_mem_size();
  if (size == 0 || !g_memory.empty()) return;
  if (size < sizeof(LowMemoryGlobals)) size = sizeof(LowMemoryGlobals);
  g_memory.assign(size, 0);
}

void store_main_memory_size() {
  if (auto* g = low_memory_globals()) g->memory_size = uint32_t(g_memory.size());
}

uint8_t* main_memory_base() { return g_memory.empty() ? nullptr : g_memory.data(); }
size_t main_memory_size() { return g_memory.size(); }
LowMemoryGlobals* low_memory_globals() {
  return g_memory.empty() ? nullptr : reinterpret_cast<LowMemoryGlobals*>(g_memory.data());
}

}  // namespace ruvive::gx
