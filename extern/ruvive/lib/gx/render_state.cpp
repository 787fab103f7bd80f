#include "gx/render_state.hpp"

#include <cmath>

#include "gx/pipeline_layouts.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gx {
namespace {

constexpr uint32_t kMultiviewChainType = 0x00050053;

struct MultiviewChain {
  WGPUChainedStruct chain;
  uint32_t viewMask;
};

WGPUBlendFactor dual_source(WGPUBlendFactor f) {
  if (f == WGPUBlendFactor_SrcAlpha) return WGPUBlendFactor_Src1Alpha;
  if (f == WGPUBlendFactor_OneMinusSrcAlpha) return WGPUBlendFactor_OneMinusSrc1Alpha;
  return f;
}

}  // namespace

std::optional<WGPUPrimitiveState> to_primitive_state(uint32_t cull_mode) {
  WGPUPrimitiveState p{};
  p.topology = WGPUPrimitiveTopology_TriangleList;
  p.stripIndexFormat = WGPUIndexFormat_Undefined;
  p.frontFace = WGPUFrontFace_CW;
  p.unclippedDepth = false;
  switch (cull_mode) {
    case 0: p.cullMode = WGPUCullMode_None; break;
    case 1: p.cullMode = WGPUCullMode_Front; break;
    case 2: p.cullMode = WGPUCullMode_Back; break;
    default: return std::nullopt;
  }
  return p;
}

std::optional<WGPUCompareFunction> to_compare_function(uint32_t f) {
  switch (f) {
    case 0: return WGPUCompareFunction_Never;
    case 1: return WGPUCompareFunction_Greater;
    case 2: return WGPUCompareFunction_Equal;
    case 3: return WGPUCompareFunction_GreaterEqual;
    case 4: return WGPUCompareFunction_Less;
    case 5: return WGPUCompareFunction_NotEqual;
    case 6: return WGPUCompareFunction_LessEqual;
    case 7: return WGPUCompareFunction_Always;
    default: return std::nullopt;
  }
}

std::optional<WGPUBlendFactor> to_blend_factor(uint32_t f, bool destination) {
  switch (f) {
    case 0: return WGPUBlendFactor_Zero;
    case 1: return WGPUBlendFactor_One;
    case 2: return destination ? WGPUBlendFactor_Src : WGPUBlendFactor_Dst;
    case 3: return destination ? WGPUBlendFactor_OneMinusSrc : WGPUBlendFactor_OneMinusDst;
    case 4: return WGPUBlendFactor_SrcAlpha;
    case 5: return WGPUBlendFactor_OneMinusSrcAlpha;
    case 6: return WGPUBlendFactor_DstAlpha;
    case 7: return WGPUBlendFactor_OneMinusDstAlpha;
    default: return std::nullopt;
  }
}

std::optional<WGPUBlendState> to_blend_state(uint32_t mode, uint32_t src, uint32_t dst, uint32_t logic_op,
                                             uint32_t dst_alpha, bool dual) {
  WGPUBlendComponent color{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_Zero};
  switch (mode) {
    case 0: break;
    case 1: {
      const auto s = to_blend_factor(src, false);
      const auto d = to_blend_factor(dst, true);
      if (!s || !d) return std::nullopt;
      color.srcFactor = *s;
      color.dstFactor = *d;
      break;
    }
    case 2:
      if (logic_op == 0) {
        color.srcFactor = WGPUBlendFactor_Zero;
      } else if (logic_op == 5) {
        color.srcFactor = WGPUBlendFactor_Zero;
        color.dstFactor = WGPUBlendFactor_One;
      } else if (logic_op != 3) {
        return std::nullopt;
      }
      break;
    case 3:
      color = {WGPUBlendOperation_ReverseSubtract, WGPUBlendFactor_One, WGPUBlendFactor_One};
      break;
    default: return std::nullopt;
  }
  if (dual) {
    color.srcFactor = dual_source(color.srcFactor);
    color.dstFactor = dual_source(color.dstFactor);
  }
  WGPUBlendState state{};
  state.color = color;
  state.alpha = dst_alpha == 0xFFFFFFFFu
                    ? color
                    : WGPUBlendComponent{WGPUBlendOperation_Add, WGPUBlendFactor_Constant, WGPUBlendFactor_Zero};
  return state;
}

WGPUColorWriteMask to_color_write_mask(bool color, bool alpha) {
  if (color && alpha) return WGPUColorWriteMask_All;
  if (alpha) return WGPUColorWriteMask_Alpha;
  if (color) return WGPUColorWriteMask_Red | WGPUColorWriteMask_Green | WGPUColorWriteMask_Blue;
  return WGPUColorWriteMask_None;
}

int32_t to_depth_bias(float gx_bias) {
  const float negated = -gx_bias;
  if (!std::isfinite(negated)) return 0;
  const float rounded = negated < 0 ? std::floor(negated) : std::ceil(negated);
  if (rounded >= 2147483647.0f) return INT32_MAX;
  if (rounded <= -2147483648.0f) return INT32_MIN;
  return int32_t(rounded);
}

uint8_t dst_alpha_mode(const PipelineConfig& p) {
  const ShaderConfig& c = p.shaderConfig;
  if (p.shadowPass != 0 || !p.alphaUpdate || p.dstAlpha == 0xFFFFFFFFu || p.dstAlpha == 0) return 0;
  if ((c.flags & kFlagsDrawId) || ((c.flags2 >> kFlags2ShellShift) & 3) != 0 ||
      ((c.flags & kFlagsPrimitiveMask) == 0 && c.flatModulation)) {
    return 0;
  }
  const bool reads_source_alpha = p.colorUpdate && p.blendMode == 1 &&
                                  (p.blendFacSrc == 4 || p.blendFacSrc == 5 || p.blendFacDst == 4 ||
                                   p.blendFacDst == 5);
  if (!reads_source_alpha) return 1;
  return gfx::has_dual_source_blending ? 2 : 0;
}

uint8_t texture_layout_kind(uint8_t flags, uint8_t pbr, uint8_t flat_modulation, uint8_t particle_fog_class,
                            uint8_t depth_only_kind) {
  if ((flags & 0x10) && (pbr || flat_modulation) && particle_fog_class == 0 && (flags & 0x0B) == 0 &&
      depth_only_kind == 0) {
    return kLayoutShadowReceiver;
  }
  return (pbr || particle_fog_class) ? kLayoutFull : kLayoutLean;
}

uint8_t texture_layout_kind(const ShaderConfig& c) {
  return gx::texture_layout_kind(c.flags, c.pbr, c.flatModulation, c.particleFogClass, c.depthOnlyKind);
}

WGPUTextureFormat efb_color_format() {
  const WGPUTextureFormat f = webgpu::render_config.format;
  return f == WGPUTextureFormat_Undefined ? WGPUTextureFormat_RGBA8Unorm : f;
}

webgpu::Ref<WGPURenderPipeline> create_render_pipeline(const PipelineConfig& p,
                                                       const WGPUVertexBufferLayout* vertex_layouts,
                                                       size_t vertex_layout_count, WGPUShaderModule module,
                                                       const std::string& label, uint8_t mode) {
  const ShaderConfig& c = p.shaderConfig;
  const auto primitive = to_primitive_state(p.cullMode);
  if (!primitive) return {};

  WGPURenderPipelineDescriptor d{};
  d.label = {label.c_str(), WGPU_STRLEN};
  d.primitive = *primitive;
  d.vertex.module = module;
  d.vertex.bufferCount = vertex_layout_count;
  d.vertex.buffers = vertex_layouts;
  d.multisample.mask = 0xFFFFFFFFu;
  d.multisample.alphaToCoverageEnabled = false;

  WGPUDepthStencilState depth{};
  depth.stencilFront = depth.stencilBack = {WGPUCompareFunction_Always, WGPUStencilOperation_Keep,
                                            WGPUStencilOperation_Keep, WGPUStencilOperation_Keep};
  depth.stencilReadMask = depth.stencilWriteMask = 0xFFFFFFFFu;
  d.depthStencil = &depth;

  WGPUFragmentState fragment{};
  fragment.module = module;
  WGPUColorTargetState target{};
  WGPUBlendState blend{};
  MultiviewChain multiview{};

  if (p.shadowPass != 0) {
    depth.format = WGPUTextureFormat_Depth32Float;
    depth.depthWriteEnabled = WGPUOptionalBool_True;
    depth.depthCompare = WGPUCompareFunction_Less;
    depth.depthBias = 2;
    depth.depthBiasSlopeScale = 4.0f;
    depth.depthBiasClamp = 0;
    d.vertex.entryPoint = {p.shadowPass == 1 ? "vs_shadow" : "vs_shadow_cut", WGPU_STRLEN};
    if (p.shadowPass == 2) {
      fragment.entryPoint = {"fs_shadow", WGPU_STRLEN};
      fragment.targetCount = 0;
      d.fragment = &fragment;
    }
    d.layout = p.shadowPass == 1 ? shadow_map_pipeline_layout().get() : pipeline_layout_for(kLayoutFull, false).get();
    d.multisample.count = 1;
  } else {
    const bool compare = p.depthCompare != 0;
    const auto function = to_compare_function(p.depthFunc);
    if (!function) return {};
    depth.format = webgpu::render_config.depthFormat;
    depth.depthWriteEnabled = compare && p.depthUpdate ? WGPUOptionalBool_True : WGPUOptionalBool_False;
    depth.depthCompare = compare ? *function : WGPUCompareFunction_Always;
    depth.depthBias = to_depth_bias(p.depthBias);
    depth.depthBiasSlopeScale = -p.depthBiasSlope;
    depth.depthBiasClamp = gfx::has_core_features_and_limits ? p.depthBiasClamp : 0.0f;
    const auto state = to_blend_state(p.blendMode, p.blendFacSrc, p.blendFacDst, p.blendOp, p.dstAlpha, mode == 2);
    if (!state) return {};
    blend = *state;
    target.format = (c.flags & kFlagsHdr) ? WGPUTextureFormat_RGBA16Float : efb_color_format();
    target.blend = &blend;
    target.writeMask = to_color_write_mask(p.colorUpdate != 0, p.alphaUpdate != 0);
    fragment.entryPoint = {"fs_main", WGPU_STRLEN};
    fragment.targetCount = 1;
    fragment.targets = &target;
    d.fragment = &fragment;
    d.vertex.entryPoint = {"vs_main", WGPU_STRLEN};
    const uint32_t view_mode = c.viewFlags & kViewModeMask;
    const bool mv = view_mode == 1 || view_mode == 2;
    if (mv) {
      if (!pipeline_layout_for(kLayoutFull, true)) return {};
      multiview.chain.sType = WGPUSType(kMultiviewChainType);
      multiview.viewMask = 3;
      d.nextInChain = &multiview.chain;
    }
    d.layout = pipeline_layout_for(texture_layout_kind(c), mv).get();
    d.multisample.count = p.sampleCount;
  }
  if (d.layout == nullptr) return {};
  return webgpu::Ref<WGPURenderPipeline>::adopt(wgpuDeviceCreateRenderPipeline(webgpu::gpu_device, &d));
}

}  // namespace ruvive::gx
