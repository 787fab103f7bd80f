// Draw submission, the geometry cache and resident display lists in their least form: enough for
// the command processor to step over draws, to run cached lists in place and resident lists from
// the copies kept at retain. Draw bytes are checked against the stream and consumed; nothing is
// recorded.
#pragma once

#include <cstdint>

#include "gx/reader.hpp"

namespace ruvive::gx {

// Consumes the vertex bytes of one draw (count vertices of the format's size). The format index is
// 0-7; opcode 0 for internal calls.
void handle_draw(uint8_t opcode, uint8_t primitive, uint8_t format, uint16_t count, Reader& reader);
// GX_RUVIVE_CACHED_CALL_DL after its subcommand: key, list address, size.
void run_cached_display_list(Reader& reader);
void forget_cached_geometry(uint32_t key);
void call_resident_display_list(uint64_t address, uint32_t size);
// Draws stepped over since the last reset (for tests and the benchmark).
uint64_t stepped_draws();

}  // namespace ruvive::gx
