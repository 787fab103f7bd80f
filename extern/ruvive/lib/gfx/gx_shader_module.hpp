// GX shader modules: the generated WGSL compiled into a WebGPU module named by the shader hash,
// with the diagnostics around it: the WGSL dump folder, hand-edited overrides that replace a
// generated shader when they compile, and the draw-id registry mapping a draw's serial to its
// shader.
#pragma once

#include <cstdint>
#include <string>

#include "gx/shader_config.hpp"
#include "webgpu/gpu/handle.hpp"
#include "webgpu/wgpu_decls.h"

namespace ruvive::gfx {

// XXH3 64-bit of the whole record (seed 0).
uint64_t shader_config_hash(const gx::ShaderConfig& config);
// The hash of a destination-alpha variant of a configuration.
uint64_t shader_variant_hash(uint64_t config_hash, uint8_t dst_alpha_mode);

// Dump and override folders. The environment (`ZK2_WGSL_DUMP`, `ZK2_WGSL_OVERRIDE`) is read once,
// before the first setter or shader; the setters win over it.
// Sets the dump folder (null or empty: no dumping) and writes every shader seen so far there;
// returns the number of files written.
uint32_t set_wgsl_dump_dir(const char* path);
void set_wgsl_override_dir(const char* path);
bool has_wgsl_override(uint64_t shader_hash);

// Draw-id registry: 65,536 entries indexed by the low 16 bits of the draw id.
bool set_draw_shader_tracking(bool on);
void record_draw_shader(uint32_t draw_id, const gx::ShaderConfig& config);
uint64_t find_draw_shader(uint32_t draw_id);
struct DrawShaderEntry {
  uint32_t drawId;
  uint64_t hash;
};
// The registry entry of a draw id's low 16 bits; null before the first registration.
const DrawShaderEntry* draw_shader_entry(uint16_t index);

// Creates a module inside a validation error scope and waits up to 5 s for its verdict; a module
// whose validation did not answer is refused. Null with the message on failure.
webgpu::Ref<WGPUShaderModule> create_validated_shader_module(const std::string& source, const std::string& label,
                                                             std::string& error);

// The module of a configuration with a destination-alpha mode (0 none, 1 alpha 1, 2 dual
// source); the mode falls back to 0 when the text cannot take it. Null when the generator
// refuses the configuration (logged) or the device returns no module.
webgpu::Ref<WGPUShaderModule> create_gx_shader_module(const gx::ShaderConfig& config, uint8_t& dst_alpha_mode);

}  // namespace ruvive::gfx
