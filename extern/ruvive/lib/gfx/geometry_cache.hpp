// The geometry cache buffer: one device buffer holding the converted vertices of display lists the
// GX processor keeps from frame to frame, and the bind group that takes the static group's place
// for draws reading from it. Created and released with the kit's graphics.
#pragma once

#include <cstdint>

#include "webgpu/wgpu_decls.h"

namespace ruvive::gfx::geometry_cache {

// (Re)creates the buffer sized by RUVIVE_GEOMETRY_CACHE_MB (MiB; unset or empty 64, 0 off) within
// the device's limits; after the shared buffers, the static layout and the limits exist.
void initialize();
void shutdown();
// Bytes of the buffer, 0 while the cache is off (any thread).
uint64_t size();
WGPUBuffer buffer();
WGPUBindGroup bind_group();

// The size a request would get: MiB from the setting text (null: unset), capped by both limits and
// rounded down to a multiple of 4.
uint64_t requested_mib(const char* text);
uint64_t planned_size(uint64_t mib, uint64_t max_binding, uint64_t max_buffer);

}  // namespace ruvive::gfx::geometry_cache
