#include "memory.hpp"

#include "gx/main_memory.hpp"

namespace ruvive::mem {

void* address_of(uint32_t offset) {
  return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(main_memory_start()) + offset);
}

uint32_t offset_of(const void* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer) - reinterpret_cast<uintptr_t>(main_memory_start()));
}

void* uncached_address_of(uint32_t offset) { return address_of(offset); }
uint32_t uncached_offset_of(const void* pointer) { return offset_of(pointer); }

}  // namespace ruvive::mem
