// The emulated console main memory: one zero-filled host block, sized by the kit configuration's
// mem1Size, with the physical-memory-size word of the boot information at byte 0x28.
#pragma once

#include <cstdint>

namespace ruvive {

// Allocates mem1Size zero bytes as the block (nothing when mem1Size is 0; fatal when the
// allocation fails).
void allocate_main_memory();
// Writes mem1Size into the physical-memory-size word (host order) when the block exists.
void store_memory_size();

// The block's start and end, and the console's low-memory globals (the start); null without it.
uint8_t* main_memory_start();
uint8_t* main_memory_end();
uint8_t* low_memory_globals();

}  // namespace ruvive
