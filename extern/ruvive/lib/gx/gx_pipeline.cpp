#include "gx/gx_pipeline.hpp"

#include <atomic>
#include <cstring>

#include <fmt/format.h>

#include "frame_encoding.hpp"
#include "gfx/gx_shader_module.hpp"
#include "gfx/overdraw.hpp"
#include "gfx/pipeline_manager.hpp"
#include "gfx/resources.hpp"
#include "gx/native_layout.hpp"
#include "gx/pipeline_layouts.hpp"
#include "gx/render_state.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gx {
namespace {

constexpr LogModule kPipelineLog{"ruvive::gx::pipeline"};
constexpr gfx::ShaderType kGxShaderType = 1;
std::atomic<bool> g_layout_cause_logged{false};

bool refuse(const PipelineConfig& p) {
  const ShaderConfig& c = p.shaderConfig;
  const bool shader_shadow = (c.flags & kFlagsShadow) != 0;
  const bool shadow_refused =
      p.shadowPass != 0 && (p.shadowPass > 2 || (c.flags & (kFlagsPrimitiveMask | kFlagsShadow)) != kFlagsShadow);
  const bool lightmap_refused = c.pbr != 0 && c.lightmapAttr != 255 && !gfx::has_17_sampled_textures;
  if (!shadow_refused && !lightmap_refused) return false;
  log_pipeline_refusal(kPipelineLog, kLogError,
                       "Refusing GX pipeline: shadow pass {} (shader shadow {}), PBR lightmap attribute {} (lightmap "
                       "binding {})",
                       p.shadowPass, shader_shadow ? 1 : 0, c.lightmapAttr, gfx::has_17_sampled_textures ? 1 : 0);
  return true;
}

void bind_common(const GxDrawRecord& draw, WGPURenderPassEncoder pass, uint64_t group, bool multiview) {
  gfx::bind_group2(pass, group, draw.layoutKind != kLayoutLean, multiview);
  gfx::bind_group0(pass, draw.geometryCache != 0);
  if (draw.nativeVertex == 1) gfx::bind_vertex_buffer(pass);
  const WGPUBuffer indices = gfx::shared_resources()->indexBuffer;
  if (indices != nullptr && draw.indexLength != 0) {
    gfx::bind_index_buffer(pass, indices, draw.indexOffset, draw.indexLength,
                           draw.geometryCache ? WGPUIndexFormat_Uint32 : WGPUIndexFormat_Uint16);
  }
  if (draw.dstAlpha != -1) {
    const WGPUColor constant{0, 0, 0, double(uint32_t(draw.dstAlpha) & 0xFF) / 255.0};
    wgpuRenderPassEncoderSetBlendConstant(pass, &constant);
  }
}

void issue(const GxDrawRecord& draw, WGPURenderPassEncoder pass) {
  const int32_t query = gfx::overdraw_begin_draw(draw.pipeline, pass);
  if (draw.indexCount != 0) {
    wgpuRenderPassEncoderDrawIndexed(pass, draw.indexCount, draw.instanceCount, 0, 0, 0);
  } else {
    wgpuRenderPassEncoderDraw(pass, draw.vertexCount, draw.instanceCount, 0, 0);
  }
  gfx::overdraw_end_draw(query, pass);
}

}  // namespace

void log_pipeline_refusal(const LogModule& module, int32_t level, fmt::string_view pattern, uint32_t a, uint32_t b,
                          uint32_t c, uint32_t d) {
  if (level < detail::minimum_log_level()) return;
  detail::log_formatted(level, module.name, pattern, fmt::make_format_args(a, b, c, d));
}

void eye_immediates(const uint8_t (&in)[64], uint32_t eye, uint8_t (&out)[64]) {
  std::memcpy(out, in, 64);
  uint32_t serial;
  std::memcpy(&serial, out + 12, 4);
  serial = (serial & 0x7FFFFFFFu) | (eye ? 0x80000000u : 0u);
  std::memcpy(out + 12, &serial, 4);
}

webgpu::Ref<WGPURenderPipeline> build_gx_pipeline(const PipelineConfig& p) {
  const ShaderConfig& c = p.shaderConfig;
  if (webgpu::gpu_device == nullptr) return {};  // graphics are not running: nothing to build on
  // Render state no translation can take (cull-all, unknown logic ops, damaged rows).
  if (const std::string fault = validate_pipeline_config(p); !fault.empty()) {
    kPipelineLog.error("Refusing GX pipeline: {}", fault);
    return {};
  }
  if (refuse(p)) return {};
  const uint32_t view_mode = c.viewFlags & kViewModeMask;
  if ((view_mode == 1 || view_mode == 2) && !gfx::has_multiview) return {};
  const uint8_t kind = p.shadowPass == 2 ? uint8_t(kLayoutFull) : texture_layout_kind(c);
  if (p.shadowPass != 1 && !pipeline_layout_for(kind, false)) {
    log_pipeline_refusal(kPipelineLog, kLogError,
                         "Refusing GX pipeline: texture layout kind {} does not exist on this device (shadow pass {}, "
                         "vertex fetch textures {}, sampled textures {})",
                         kind, p.shadowPass, gfx::vertex_fetch_from_textures ? 1 : 0,
                         gfx::shared_resources()->limits.maxSampledTexturesPerShaderStage);
    if (!g_layout_cause_logged.exchange(true)) {
      kPipelineLog.warn("GX pipelines of texture layout kind {} are refused: {}", kind, pipeline_layout_refusal(kind));
    }
    return {};
  }
  // Native vertex input reads the geometry cache buffer as vertex buffer 0, laid out as the records.
  NativeVertexAttributes native;
  WGPUVertexBufferLayout buffer{};
  const bool native_input = (c.viewFlags & kViewNative) != 0;
  if (native_input) {
    native = native_vertex_attributes(c);
    if (!native.valid) {
      log_pipeline_refusal(kPipelineLog, kLogError,
                           "Refusing GX pipeline: native vertex input cannot read this layout (vertex size {}, view "
                           "flags {:#x}, flags {:#x}, shadow pass {})",
                           c.vertexSize, c.viewFlags, c.flags, p.shadowPass);
      return {};
    }
    buffer.stepMode = WGPUVertexStepMode_Vertex;
    buffer.arrayStride = c.vertexSize;
    buffer.attributeCount = native.count;
    buffer.attributes = native.attributes;
  }
  uint8_t mode = dst_alpha_mode(p);
  auto module = gfx::create_gx_shader_module(c, mode);
  if (!module) return {};
  const uint64_t pipeline_hash = gfx::pipeline_handle(kGxShaderType, &p, sizeof p);
  const uint64_t shader_hash = gfx::shader_config_hash(c);
  const std::string label = fmt::format("GX Pipeline {:x} shader {:x}", pipeline_hash, shader_hash);
  return create_render_pipeline(p, native_input ? &buffer : nullptr, native_input ? 1 : 0, module, label, mode);
}

uint64_t request_gx_pipeline(const PipelineConfig& config, bool blocking) {
  const PipelineConfig copy = config;
  const uint64_t handle = gfx::request_pipeline(
      kGxShaderType, &config, sizeof config, [copy] { return build_gx_pipeline(copy); },
      blocking ? gfx::PipelineMode::Blocking : gfx::PipelineMode::Demand);
  gfx::overdraw_note_pipeline(handle, config);
  return handle;
}

void replay_draw(const GxDrawRecord& draw, WGPURenderPassEncoder pass) {
  if (!gfx::bind_pipeline(draw.pipeline, pass)) return;
  gfx::bind_group1(pass, gfx::shared_resources()->uniformBindGroup, draw.uniformOffset, draw.immediateOffsets[0]);
  bind_common(draw, pass, draw.textureGroup, false);
  issue(draw, pass);
}

void replay_draw_eye(const GxDrawRecord& draw, WGPURenderPassEncoder pass, uint32_t eye) {
  eye &= 1;
  const uint32_t uniform = draw.eyeUniforms[eye];
  if (uniform == kNoEyeUniform) return;
  const bool view = draw.viewPipeline != 0;
  if (!gfx::bind_pipeline(view ? draw.viewPipeline : draw.pipeline, pass)) return;
  const gfx::SharedResources& shared = *gfx::shared_resources();
  if (view) {
    gfx::bind_group1(pass, shared.multiviewUniformBindGroup, uniform, draw.immediateOffsets[1 + eye]);
  } else {
    gfx::bind_group1(pass, shared.uniformBindGroup, uniform, draw.immediateOffsets[0]);
  }
  bind_common(draw, pass, draw.viewGroups[eye] != 0 ? draw.viewGroups[eye] : draw.textureGroup, false);
  issue(draw, pass);
}

void replay_draw_multiview(const GxDrawRecord& draw, WGPURenderPassEncoder pass) {
  if (draw.eyeUniforms[0] == kNoEyeUniform || draw.viewPipeline == 0) return;
  if (!gfx::bind_pipeline(draw.viewPipeline, pass)) return;
  gfx::bind_group1(pass, gfx::shared_resources()->multiviewUniformBindGroup, draw.eyeUniforms[0],
                   draw.immediateOffsets[0]);
  bind_common(draw, pass, draw.viewGroups[0] != 0 ? draw.viewGroups[0] : draw.textureGroup, true);
  issue(draw, pass);
}

}  // namespace ruvive::gx
