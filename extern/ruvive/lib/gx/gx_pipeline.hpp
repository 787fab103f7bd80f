// GX render pipelines built on the pipeline manager's compile threads (or refused with one error
// line), and the replay of a recorded GX draw into a render pass on the render worker: once for
// a flat pass, once per eye, or once for both eyes of a multiview pass.
#pragma once

#include <cstdint>

#include "gx/pipeline_config.hpp"
#include "log.hpp"
#include "webgpu/gpu/handle.hpp"
#include "webgpu/wgpu_decls.h"

namespace ruvive::gx {

inline constexpr uint32_t kNoEyeUniform = 0xFFFFFFFFu;

// A recorded GX draw, in the order the recorder writes it. Offsets are offsets into the shared
// buffers (the recorder adds the frame's base). Without device immediates the 64 immediate bytes
// are staged in the uniform buffer: `immediateOffsets` holds the staged copy as recorded and,
// for draws with a view pipeline, one copy per eye with bit 31 of `serial` set to the eye.
struct GxDrawRecord {
  uint64_t pipeline = 0;
  uint32_t vertexOffset = 0, vertexLength = 0;
  uint32_t indexOffset = 0, indexLength = 0;
  uint32_t uniformOffset = 0, uniformLength = 0;
  uint8_t immediate[64] = {};
  uint32_t vertexCount = 0, indexCount = 0, instanceCount = 1;
  uint64_t textureGroup = 0;
  int32_t dstAlpha = -1;
  uint32_t eyeUniforms[2] = {kNoEyeUniform, kNoEyeUniform};
  uint8_t geometryCache = 0;
  uint8_t nativeVertex = 0;
  uint8_t layoutKind = 0;
  uint64_t viewGroups[2] = {};
  uint64_t viewPipeline = 0;
  uint32_t immediateOffsets[3] = {};
};

// The refusal line: formats `pattern` with the four values when `level` reaches the module's
// minimum.
void log_pipeline_refusal(const LogModule& module, int32_t level, fmt::string_view pattern, uint32_t a, uint32_t b,
                          uint32_t c, uint32_t d);

// The pipeline cache's build callback for GX configurations: null when refused or not buildable.
webgpu::Ref<WGPURenderPipeline> build_gx_pipeline(const PipelineConfig& config);
// Requests the pipeline of a configuration from the pipeline manager (GX kind) and returns its id.
uint64_t request_gx_pipeline(const PipelineConfig& config, bool blocking);

void replay_draw(const GxDrawRecord& draw, WGPURenderPassEncoder pass);
void replay_draw_eye(const GxDrawRecord& draw, WGPURenderPassEncoder pass, uint32_t eye);
void replay_draw_multiview(const GxDrawRecord& draw, WGPURenderPassEncoder pass);

// The immediate bytes of a draw as an eye sees them: bit 31 of the fourth word is the eye.
void eye_immediates(const uint8_t (&in)[64], uint32_t eye, uint8_t (&out)[64]);

}  // namespace ruvive::gx
