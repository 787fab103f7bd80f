// Resident display lists: a retained list is turned, at its first call, into a few indexed
// triangle batches whose vertices and indices live in the resident GPU buffers; later calls
// record one draw per batch and copy no vertex byte. A list that cannot be batched is interpreted
// from its retained copy. Runs on the FIFO processor thread.
#pragma once

#include <cstdint>

#include "gfx/resident_store.hpp"

namespace ruvive::gx {

void call_resident_display_list(uint64_t address, uint32_t length);
void prepare_resident_batches(gfx::ResidentEntry& entry);
// 16-bit indices a resident batch gives a draw; 0 when the draw cannot be batched.
uint32_t resident_index_count(uint8_t primitive, uint32_t count);

}  // namespace ruvive::gx
