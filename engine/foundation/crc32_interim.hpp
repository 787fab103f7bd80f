#pragma once
// Stand-in for the engine's CRC-32 update until the engine basics carry their own: the reflected
// CRC-32 (polynomial 0xEDB88320) updated from a given register, with no inversion inside.

#include <cstddef>
#include <cstdint>

// Length 0 returns `value` unchanged. Callers choose the start value and any final inversion.
uint32_t Crc32Update(const void* data, size_t length, uint32_t value);
