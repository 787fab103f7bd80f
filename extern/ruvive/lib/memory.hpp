// Conversions between the console's 32-bit main-memory offsets and host pointers into the
// emulated main-memory block (null base before the block is allocated).
#pragma once

#include <cstdint>

namespace ruvive::mem {

void* address_of(uint32_t offset);
uint32_t offset_of(const void* pointer);

// The console offers the conversion for two address views; here both are the same block.
void* uncached_address_of(uint32_t offset);
uint32_t uncached_offset_of(const void* pointer);

}  // namespace ruvive::mem
