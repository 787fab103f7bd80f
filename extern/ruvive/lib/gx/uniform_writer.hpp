// The per-draw uniform block (the shaders' `Uniform` struct) written from the processor's current
// state in the member order of the shader configuration's usage analysis, staged in the frame's
// uniform buffer, and compared with the previous draw's block so that equal draws can be joined.
// Runs on the processor thread.
#pragma once

#include <cstdint>

#include "gfx/byte_buffer.hpp"
#include "gx/shader_config.hpp"

namespace ruvive::gx {

// What stereo replay needs to patch a staged block per eye (offsets in bytes; lights 0 without
// lighting, clip plane 0 when absent, default matrix index 0xFFFFFFFF with a matrix-index
// attribute).
struct UniformPatchRecord {
  uint32_t proj = 0;
  uint32_t postexMtx = 0;
  uint32_t nrmMtx = 0;
  uint32_t lights = 0;
  uint32_t blockSize = 0;
  uint32_t clipPlane = 0;
  uint32_t defaultPnMtx = 0xFFFFFFFFu;
};

struct Vec4 {
  float v[4];
};

// Appends `usage.uniformSize` bytes (members, then zero padding). When the block has a clip
// plane and `clip_plane_offset` is given, it receives the member's offset in the buffer.
void write_uniform_block(gfx::ByteBuffer& buffer, const ShaderUsage& usage, uint32_t* clip_plane_offset = nullptr);
// Writes the block into `scratch` (a process-wide buffer when null), stages it with push_uniform
// and returns the staging range; `patch` (when given) receives the per-eye patch record.
uint64_t push_uniform_block(const ShaderUsage& usage, gfx::ByteBuffer* scratch = nullptr,
                            UniformPatchRecord* patch = nullptr);
// Whether the current state's block equals the previous draw's bytes.
bool uniform_block_equal(const ShaderUsage& usage, const uint8_t* previous, uint64_t length);
// Writes the block straight into mapped uniform staging; 0 when mapping fails.
uint64_t build_mapped_uniform(const ShaderUsage& usage);

// Member helpers.
Vec4 resolve_konst(uint32_t color_selection, uint32_t alpha_selection);
Vec4 texture_size_bias(uint32_t map);
float tex_offset_value(uint32_t k);
uint32_t line_offset_mask();
uint32_t point_offset_mask();
// The `hdr_tev_blend` member for a blend state.
Vec4 hdr_tev_blend(uint32_t blend_mode, uint32_t src_factor, uint32_t dst_factor);
// The linear colour of a light's colour, through the per-light cache (tests reset it).
Vec4 linear_light_color(uint32_t light, const float (&color)[4]);
void reset_light_color_cache();

}  // namespace ruvive::gx
