// EFB clears drawn as one full-screen triangle, so that colour, alpha and depth can be cleared
// apart, inside a scissor rectangle, in the middle of a pass: the clear pipeline's configuration,
// its WGSL, the pipeline builder and the replay of a recorded clear draw.
#pragma once

#include <cstdint>
#include <string>

#include "gfx/pipeline_manager.hpp"
#include "webgpu/wgpu_decls.h"

namespace ruvive::gfx {
struct PassRecord;
}

namespace ruvive::gfx::clear {

struct PipelineConfig {
  uint64_t passLayoutHash = 0;  // separates configurations; not read by the builder
  uint32_t colorFormats[8] = {};
  uint32_t depthFormat = 0;
  uint32_t kind = 5;
  uint32_t colorTargetCount = 0;
  uint32_t sampleCount = 1;
  uint8_t clearColor = 0;
  uint8_t clearAlpha = 0;
  uint8_t clearDepth = 0;
  uint8_t multiview = 0;
  uint32_t zero = 0;
};
static_assert(sizeof(PipelineConfig) == 64);

// Fills every field from the pass the clear is drawn in.
void make_config(PipelineConfig& config, const PassRecord& pass, bool clear_color, bool clear_alpha, bool clear_depth);
void build_clear_shader(std::string& out, bool color_output);
// The pipeline manager's build callback: null for a multiview configuration without multiview.
PipelinePtr create_pipeline(const PipelineConfig& config);
WGPUColorWriteMask write_mask(bool clear_color, bool clear_alpha);

// The recorded payload of a clear draw.
struct DrawPayload {
  uint64_t pipeline = 0;
  double color[4] = {};
  float depth = 0;
  uint64_t alternate = 0;
  int32_t x = 0, y = 0, width = 0, height = 0;
  uint32_t reference_width = 0, reference_height = 0;
};

struct ScissorRect {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScissorRect&) const = default;
};
// The payload's rectangle on a target: the whole target for an empty rectangle, otherwise scaled
// from the reference size (left and top rounded down, right and bottom up).
ScissorRect clear_scissor(const DrawPayload& payload, uint32_t target_width, uint32_t target_height);
// Replay on the render worker; the alternate form draws with the alternate pipeline, if any.
void draw(const DrawPayload& payload, WGPURenderPassEncoder pass, uint32_t target_width, uint32_t target_height);
void draw_alternate(const DrawPayload& payload, WGPURenderPassEncoder pass, uint32_t target_width,
                    uint32_t target_height);

}  // namespace ruvive::gfx::clear
