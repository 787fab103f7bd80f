#pragma once

// Stand-in for the GX side's emulated main memory until it exists: a zero-filled block whose
// start holds the low-memory globals.

#include <cstddef>
#include <cstdint>

namespace ruvive::gx {

struct LowMemoryGlobals {
  uint8_t reserved0[0x28];
  uint32_t memory_size;  // 0x28
  uint8_t reserved1[0xF8 - 0x2C];
  uint32_t bus_clock;    // 0xF8
  uint32_t cpu_clock;    // 0xFC
};

void allocate_main_memory();
void store_main_memory_size();
uint8_t* main_memory_base();
size_t main_memory_size();
LowMemoryGlobals* low_memory_globals();

}  // namespace ruvive::gx
