// The console's block-compressed format (8 x 8 tiles of four big-endian 4 x 4 sub-blocks, 5/8
// mixing) and the port's linear BC1 format: decoded to RGBA8 chains, and the console format
// re-packed as BC1 blocks for devices that sample them.
#pragma once

#include <cstdint>
#include <span>

#include "gfx/byte_buffer.hpp"

namespace ruvive::gfx {

// Each reads exactly the chain's bytes; a source shorter than the chain gives an empty buffer
// (false for the scan), logged.
ByteBuffer decode_cmpr(uint32_t width, uint32_t height, uint32_t levels, std::span<const uint8_t> source);
ByteBuffer decode_bc1(uint32_t width, uint32_t height, uint32_t levels, std::span<const uint8_t> source);
bool cmpr_has_transparency(uint32_t width, uint32_t height, uint32_t levels, std::span<const uint8_t> source);
ByteBuffer cmpr_to_bc1(uint32_t width, uint32_t height, uint32_t levels, std::span<const uint8_t> source);

}  // namespace ruvive::gfx
