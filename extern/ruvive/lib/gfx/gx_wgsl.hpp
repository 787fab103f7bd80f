// The GX shader generator: one ShaderConfig in, the WGSL text of one render pipeline out (vertex
// entry `vs_main`, fragment entry `fs_main`, and `vs_shadow` for shadow casters). Generation is a
// pure function of the configuration and three process-wide decisions (fetch textures, storage
// clamp, immediate data); a configuration it cannot write gives an error line, never a crash,
// because configurations also arrive from cache rows on compile threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gx/shader_config.hpp"

namespace ruvive::gfx {

struct WgslOptions {
  bool fetchTextures = false;  // vertex words come from textures instead of storage buffers
  bool storageClamp = false;   // out-of-range word reads return the last word
  bool immediates = false;     // `imm` lives in immediate data; else in a uniform at group 1 binding 1
};

// The process-wide decisions: the device's fetch-texture and immediate-data flags and the
// storage clamp.
WgslOptions current_wgsl_options();

struct WgslResult {
  std::string text;
  std::string error;  // one line; empty on success
  bool ok() const { return error.empty(); }
};

WgslResult generate_gx_wgsl(const gx::ShaderConfig& config);
WgslResult generate_gx_wgsl(const gx::ShaderConfig& config, const WgslOptions& options);

// Whether a TEV stage reads its texture (a texture map and a colour or alpha input taking it).
bool tev_stage_uses_texture(const gx::ShaderTevStage& stage);

// Offset of `anchor` in `source` (the last occurrence when `last`); npos when it is missing.
// An empty anchor is found at the start, or at the end when `last`.
size_t find_anchor(std::string_view source, std::string_view anchor, bool last);

// Turns storage-buffer vertex fetches into fetch-texture reads. False when the text lacks the
// word-read body it rewrites.
bool rewrite_for_fetch_textures(std::string& source);

// Adapts `fs_main` to the destination-alpha mode: 0 nothing, 1 alpha forced to 1, 2 dual-source
// output. False (text unchanged) when the text has no form to rewrite.
bool rewrite_dst_alpha_output(std::string& source, uint8_t mode);

// The stereo forms of a finished shader (mode 1 multiview, 2 multiview with a block per eye, 3
// eye chosen by the top bit of the draw serial). Anchors it cannot find are skipped and reported
// once; the text is returned either way.
std::string rewrite_for_multiview(std::string source, uint32_t uniform_size, uint32_t mode, bool map_lines);
// Appends `vs_shadow_cut` and `fs_shadow` to a PBR triangle shadow caster whose fragment stage
// marks its cut-out decision with "//@CUT_END"; any missing anchor leaves the text unchanged.
void append_shadow_cut_variant(std::string& source, uint8_t flags, uint8_t pbr);

// Whether the configuration's full text has a shadow fragment entry (`fs_shadow`).
bool has_shadow_fragment(const gx::ShaderConfig& config);

// The storage clamp decision from `ZK2_STORAGE_CLAMP` and the adapter (cached on first use).
bool detect_storage_clamp();
bool storage_clamp_decision(std::string_view env, bool vulkan, std::string_view device_name);

}  // namespace ruvive::gfx
