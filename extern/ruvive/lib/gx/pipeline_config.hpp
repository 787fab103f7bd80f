// The GX pipeline configuration: the fixed-size key of a GX render pipeline, filled from the
// processor's decoded state for one draw. Every byte is defined (unused state at its default,
// state that does not change the pipeline at one canonical value) so that records compare with
// memcmp, hash as raw bytes and are stored as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "gx/shader_config.hpp"

namespace ruvive::gx {

inline constexpr uint32_t kPipelineConfigVersion = 16;

#pragma pack(push, 1)
struct PipelineConfig {
  uint32_t version = 0;
  uint32_t sampleCount = 0;
  ShaderConfig shaderConfig;
  uint32_t depthFunc = 0;
  uint32_t cullMode = 0;
  uint32_t blendMode = 0;
  uint32_t blendFacSrc = 0;
  uint32_t blendFacDst = 0;
  uint32_t blendOp = 0;
  uint32_t dstAlpha = 0;
  float depthBias = 0;
  float depthBiasSlope = 0;
  float depthBiasClamp = 0;
  uint32_t shadowPass = 0;
  uint8_t depthCompare = 0;
  uint8_t depthUpdate = 0;
  uint8_t alphaUpdate = 0;
  uint8_t colorUpdate = 0;
};
#pragma pack(pop)

static_assert(sizeof(PipelineConfig) == 2788);
static_assert(offsetof(PipelineConfig, shaderConfig) == 8);
static_assert(offsetof(PipelineConfig, depthFunc) == 2740);
static_assert(offsetof(PipelineConfig, cullMode) == 2744);
static_assert(offsetof(PipelineConfig, blendMode) == 2748);
static_assert(offsetof(PipelineConfig, blendFacSrc) == 2752);
static_assert(offsetof(PipelineConfig, blendFacDst) == 2756);
static_assert(offsetof(PipelineConfig, blendOp) == 2760);
static_assert(offsetof(PipelineConfig, dstAlpha) == 2764);
static_assert(offsetof(PipelineConfig, depthBias) == 2768);
static_assert(offsetof(PipelineConfig, depthBiasSlope) == 2772);
static_assert(offsetof(PipelineConfig, depthBiasClamp) == 2776);
static_assert(offsetof(PipelineConfig, shadowPass) == 2780);
static_assert(offsetof(PipelineConfig, depthCompare) == 2784);
static_assert(offsetof(PipelineConfig, colorUpdate) == 2787);

// GX primitive bytes the configuration tells apart.
inline constexpr uint8_t kPrimitiveTriangles = 0x90;
inline constexpr uint8_t kPrimitiveLines = 0xA8;
inline constexpr uint8_t kPrimitiveLineStrip = 0xB0;
inline constexpr uint8_t kPrimitivePoints = 0xB8;

// Resets the record (every byte, padding included) and fills it from the processor state for a
// draw of `primitive` in vertex format `format` (0-7).
void populate_pipeline_config(PipelineConfig& config, uint8_t primitive, uint32_t format);

// Whether a draw of this primitive kind may take the equal-depth form of depth pass kind 2.
bool equal_depth_eligible(uint32_t primitive_kind);
// The particle fog class 0-4 of the current blend state.
uint8_t particle_fog_class(bool depth_only);
struct DepthBiasPair {
  float constant = 0;
  float slope = 0;
};
// The depth-bias pair of `viewParams` for a GX cull mode (front culling has its own pair).
DepthBiasPair pick_depth_bias(uint32_t cull_mode);

// The shader configuration reduced to one pass-through stage (flat modulation and shell passes).
void strip_shader_config(ShaderConfig& config, bool flat_modulation, uint32_t shell_kind);

// The ranges the render-state translation accepts, after the shader configuration's own: empty
// when the record can become a pipeline, else one line naming the first value outside them.
std::string validate_pipeline_config(const PipelineConfig& config);

}  // namespace ruvive::gx
