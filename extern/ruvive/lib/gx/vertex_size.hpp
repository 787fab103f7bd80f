// Byte size of one vertex of a vertex format, from the decoded vertex descriptors and formats.
#pragma once

#include <cstdint>

namespace ruvive::gx {

// Sums the 21 vertex attributes' sizes for format 0-7.
uint32_t compute_vertex_size(uint32_t format);
// The cached size when the cache belongs to this format; computes and caches it otherwise.
uint32_t vertex_size(uint32_t format);
// 1 lines, 2 line strip, 3 points, 0 anything else.
uint32_t primitive_kind(uint8_t primitive);

}  // namespace ruvive::gx
