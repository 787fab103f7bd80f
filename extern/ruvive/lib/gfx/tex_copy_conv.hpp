// EFB copy conversion: one full-screen pass per copy whose fragment shader reads the EFB source
// rectangle (colour or depth) and writes the console copy format's channel layout into an RGBA8
// destination; a blit pass for scaled or re-encoded copies without a conversion; lazily built
// linear and HDR variants for destinations whose format differs from the EFB's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gfx/frame_packet.hpp"
#include "webgpu/wgpu_decls.h"

namespace ruvive::gfx {

// The recording side's choice of copy destination: every format but RGB565 and RGBA8 is written
// into an RGBA8 conversion texture; those two share the EFB's format (answered without a device).
inline bool copy_needs_conversion(uint32_t gxFormat) { return gxFormat != 4 && gxFormat != 6; }

}  // namespace ruvive::gfx

namespace ruvive::gfx::tex_copy_conv {

enum TexCopyConvMode : uint8_t { kModePlain = 0, kModeHdr = 1, kModeLinear = 2 };

// One copy handed in by the pass replay. `source` is borrowed for the call: the EFB's colour view
// (the multisampled one for a multisampled colour conversion) or its depth view. The UV transform
// and the tone rows are ranges of the frame's shared uniform buffer.
struct TexCopyConvRequest {
  uint32_t format = 0;
  WGPUTextureView source = nullptr;
  uint32_t uv_offset = 0, uv_size = 0;
  TextureHandle destination;
  uint8_t linear_filter = 0;
  uint8_t mode = kModePlain;
  uint32_t tone_offset = 0, tone_size = 0;
  uint32_t sample_count = 1;
  // The view rendered into; null takes the destination's attachment view.
  WGPUTextureView target_view = nullptr;
  // The buffer the two ranges lie in; null takes the frame's shared uniform buffer.
  WGPUBuffer uniform_buffer = nullptr;
};

// The console's name of a copy or texture format ("GX_TF_I8"), else "GXTexFmt(<number>)".
std::string format_name(uint32_t format);
bool is_depth_format(uint32_t format);
// GX_CTF_A8, R8, G8, B8.
bool is_channel_copy_format(uint32_t format);

// Builds every pipeline, layout and sampler (again, replacing the old ones, if called twice).
void initialize();
void shutdown();
bool ready();

bool has_conversion_pipeline(uint32_t format);
bool has_multisampled_conversion_pipeline(uint32_t format);
bool has_depth_conversion_pipeline(uint32_t format, uint32_t sample_count);

// Render worker: one conversion pass, or a warning (once per kind and format) and nothing.
void convert(WGPUCommandEncoder encoder, const TexCopyConvRequest& request);
// Render worker: one blit pass (a variant for a mode other than plain).
void blit(WGPUCommandEncoder encoder, const TexCopyConvRequest& request);
// Render worker: fills mips 1 and up of the destination, each blitted (filtered, in the
// destination's own format) from the level above through single-level views; the uniform range
// holds the whole-source UV transform. Returns the number of blits.
uint32_t generate_mips(WGPUCommandEncoder encoder, const TextureHandle& destination, uint32_t uv_offset,
                       uint32_t uv_size, WGPUBuffer uniform_buffer = nullptr);

// Depth snapshots: the stored depth of each pixel into an R32Float target the EFB's size. A
// multisampled EFB gives sample 0; without core features only single-sample EFBs have one.
bool has_depth_snapshot_pipeline(uint32_t sample_count);
// Render worker: records the snapshot pass, or nothing when the sample count has no pipeline.
void depth_snapshot(WGPUCommandEncoder encoder, WGPUTextureView depth, uint32_t sample_count, WGPUTextureView target);
// Tests without a device: true answers as if the pipelines existed; false answers as built.
void set_depth_snapshot_pipelines(bool available);

// The exact depth read through a comparison sampler, for shader builders that read depth on a
// device without core features.
std::string_view depth_load_source();

// Tests: the shader text of a table row (empty for a format without one) and whether the
// variant cache holds a pipeline for the key.
std::string shader_source(uint32_t format, bool multisampled);
bool has_variant_pipeline(uint32_t format, uint8_t mode, WGPUTextureFormat target);

}  // namespace ruvive::gfx::tex_copy_conv
