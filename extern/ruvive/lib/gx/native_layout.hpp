// Native vertex input: whether the flat vertex records of a geometry-cache surface can be read by
// the vertex stage straight from a vertex buffer, the WebGPU attribute list that describes them,
// a cache of that decision per vertex format and state, and the in-place swap of a surface's
// big-endian values to host order. Runs on the FIFO processor thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "webgpu/wgpu_decls.h"

#include "gx/shader_config.hpp"

namespace ruvive::gx {

struct NativeVertexAttributes {
  WGPUVertexAttribute attributes[16] = {};
  uint32_t count = 0;
  uint8_t valid = 0;
};

struct NativeLayout {
  uint8_t valid = 0;
  uint32_t stride = 0;
  uint64_t layoutHash = 0;
  ShaderConfig config;  // defaults, with `vertexSize` and `attrs` of the populated configuration when valid
};

// The cache key of a vertex format under the current processor state.
struct NativeLayoutKey {
  uint8_t bytes[109] = {};
  bool operator==(const NativeLayoutKey&) const = default;
};
static_assert(sizeof(NativeLayoutKey) == 109);

NativeVertexAttributes native_vertex_attributes(const ShaderConfig& config);
// The native layout of a vertex format (0-7) under the current state; valid until the layouts are
// cleared or the cache grows.
const NativeLayout& native_layout_for(uint32_t format);
// Turns the big-endian 16- and 32-bit values of a native surface into host order; false when the
// layout is not native or the size is not a whole number of records.
bool swap_surface_to_host_order(const ShaderConfig& config, uint8_t* records, size_t size);
void clear_native_layouts();

// The key of a format under the current state (for tests).
NativeLayoutKey native_layout_key(uint32_t format);
// Layouts built since start (for tests).
uint64_t native_layout_builds();

}  // namespace ruvive::gx
