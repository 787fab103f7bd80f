#include "gx/efb_clear.hpp"

#include <cmath>
#include <cstring>

#include <xxhash.h>

#include "fmt/format.h"
#include "frame_encoding.hpp"
#include "gfx/frame_packet.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx::clear {

namespace {
constexpr char kVertexPart[] =
    "\nstruct VertexOutput {\n    @builtin(position) pos: vec4<f32>,\n};\n\nvar<private> pos: array<vec2<f32>, 3> = "
    "array<vec2<f32>, 3>(\n    vec2(-1.0, 1.0),\n    vec2(-1.0, -3.0),\n    vec2(3.0, 1.0),\n);\n\n@vertex\nfn "
    "vs_main(@builtin(vertex_index) vtxIdx: u32) -> VertexOutput {\n    var out: VertexOutput;\n    out.pos = "
    "vec4<f32>(pos[vtxIdx], 0.0, 1.0);\n    return out;\n}\n";
static_assert(sizeof kVertexPart - 1 == 360);

// The pass's render-target layout with its sample count taken as 1.
uint64_t pass_layout_hash(const PassRecord& pass) {
  struct {
    uint32_t count = 0;
    uint32_t kinds[8] = {};
    uint32_t formats[8] = {};
    uint32_t depth = 0;
    uint32_t samples = 1;
  } layout;
  layout.count = static_cast<uint32_t>(std::min<size_t>(pass.colors.size(), 8));
  for (uint32_t i = 0; i < layout.count; ++i) {
    layout.kinds[i] = pass.colors[i].target_kind;
    layout.formats[i] = pass.colors[i].format;
  }
  layout.depth = pass.has_depth || pass.has_stencil ? pass.depth.format : 0;
  return XXH3_64bits(&layout, sizeof layout);
}
}  // namespace

void make_config(PipelineConfig& config, const PassRecord& pass, bool clear_color, bool clear_alpha, bool clear_depth) {
  config = PipelineConfig{};
  config.passLayoutHash = pass_layout_hash(pass);
  config.colorTargetCount = static_cast<uint32_t>(std::min<size_t>(pass.colors.size(), 8));
  for (uint32_t i = 0; i < config.colorTargetCount; ++i) config.colorFormats[i] = pass.colors[i].format;
  config.depthFormat = pass.has_depth || pass.has_stencil ? pass.depth.format : 0;
  config.kind = 5;
  config.sampleCount = pass.sample_count;
  config.clearColor = clear_color;
  config.clearAlpha = clear_alpha;
  config.clearDepth = clear_depth;
  config.multiview = 0;
  config.zero = 0;
}

void build_clear_shader(std::string& out, bool color_output) {
  out = kVertexPart;
  if (color_output) {
    out += fmt::format("\n@fragment\nfn fs_main() -> @location({}) vec4<f32> {{\n    return vec4<f32>(1.0);\n}}\n", 0);
  } else {
    out += "\n@fragment\nfn fs_main() {\n}\n";
  }
}

WGPUColorWriteMask write_mask(bool clear_color, bool clear_alpha) {
  if (clear_color && clear_alpha) return WGPUColorWriteMask_All;
  if (clear_alpha) return WGPUColorWriteMask_Alpha;
  if (clear_color) return WGPUColorWriteMask_Red | WGPUColorWriteMask_Green | WGPUColorWriteMask_Blue;
  return WGPUColorWriteMask_None;
}

PipelinePtr create_pipeline(const PipelineConfig& config) {
  // No multiview on this device: the multiview variant has no pipeline.
  if (config.multiview != 0 || webgpu::gpu_device == nullptr) return {};
  const bool color_output = config.clearColor != 0 || config.clearAlpha != 0;
  std::string source;
  build_clear_shader(source, color_output);
  WGPUShaderSourceWGSL wgsl{};
  wgsl.chain.sType = WGPUSType_ShaderSourceWGSL;
  wgsl.code = {source.data(), source.size()};
  WGPUShaderModuleDescriptor module_descriptor{};
  module_descriptor.nextInChain = &wgsl.chain;
  module_descriptor.label = {"EFB Clear Module", WGPU_STRLEN};
  const auto module =
      webgpu::Ref<WGPUShaderModule>::adopt(wgpuDeviceCreateShaderModule(webgpu::gpu_device, &module_descriptor));

  WGPUPipelineLayoutDescriptor layout_descriptor{};
  const auto layout =
      webgpu::Ref<WGPUPipelineLayout>::adopt(wgpuDeviceCreatePipelineLayout(webgpu::gpu_device, &layout_descriptor));

  // The written value is the pass's blend constant.
  WGPUBlendState blend{};
  blend.color = {WGPUBlendOperation_Add, WGPUBlendFactor_Constant, WGPUBlendFactor_Zero};
  blend.alpha = {WGPUBlendOperation_Add, WGPUBlendFactor_Constant, WGPUBlendFactor_Zero};
  WGPUColorTargetState targets[8]{};
  const uint32_t count = std::min(config.colorTargetCount, 8u);
  for (uint32_t i = 0; i < count; ++i) {
    targets[i].format = static_cast<WGPUTextureFormat>(config.colorFormats[i]);
    targets[i].writeMask = WGPUColorWriteMask_None;
  }
  if (count > 0) {
    targets[0].writeMask = write_mask(config.clearColor != 0, config.clearAlpha != 0);
    targets[0].blend = &blend;
  }
  WGPUFragmentState fragment{};
  fragment.module = module;
  fragment.entryPoint = {"fs_main", WGPU_STRLEN};
  fragment.targetCount = count;
  fragment.targets = targets;

  WGPUDepthStencilState depth{};
  if (config.depthFormat != 0) {
    depth.format = static_cast<WGPUTextureFormat>(config.depthFormat);
    depth.depthWriteEnabled = config.clearDepth != 0 ? WGPUOptionalBool_True : WGPUOptionalBool_False;
    depth.depthCompare = WGPUCompareFunction_Always;
    depth.stencilFront = {WGPUCompareFunction_Always, WGPUStencilOperation_Keep, WGPUStencilOperation_Keep,
                          WGPUStencilOperation_Keep};
    depth.stencilBack = depth.stencilFront;
    depth.stencilReadMask = 0xFFFFFFFF;
    depth.stencilWriteMask = 0xFFFFFFFF;
  }

  const std::string label = fmt::format("EFB Clear Pipeline (color {}, alpha {}, depth {}{})", config.clearColor != 0,
                                        config.clearAlpha != 0, config.clearDepth != 0, "");
  WGPURenderPipelineDescriptor descriptor{};
  descriptor.label = {label.data(), label.size()};
  descriptor.layout = layout;
  descriptor.vertex.module = module;
  descriptor.vertex.entryPoint = {"vs_main", WGPU_STRLEN};
  descriptor.primitive.topology = WGPUPrimitiveTopology_TriangleList;
  descriptor.primitive.cullMode = WGPUCullMode_None;
  descriptor.depthStencil = config.depthFormat != 0 ? &depth : nullptr;
  descriptor.multisample.count = std::max(config.sampleCount, 1u);
  descriptor.multisample.mask = 0xFFFFFFFF;
  descriptor.fragment = &fragment;
  return PipelinePtr::adopt(wgpuDeviceCreateRenderPipeline(webgpu::gpu_device, &descriptor));
}

ScissorRect clear_scissor(const DrawPayload& payload, uint32_t target_width, uint32_t target_height) {
  if (payload.width <= 0 || payload.height <= 0) return {0, 0, target_width, target_height};
  if (payload.reference_width == 0 || payload.reference_height == 0) {
    return {static_cast<uint32_t>(std::max(payload.x, 0)), static_cast<uint32_t>(std::max(payload.y, 0)),
            static_cast<uint32_t>(payload.width), static_cast<uint32_t>(payload.height)};
  }
  const auto down = [](int64_t v, uint64_t target, uint64_t reference) {
    return v <= 0 ? uint64_t{0} : uint64_t(v) * target / reference;
  };
  const auto up = [](int64_t v, uint64_t target, uint64_t reference) {
    return v <= 0 ? uint64_t{0} : (uint64_t(v) * target + reference - 1) / reference;
  };
  const uint64_t left = down(payload.x, target_width, payload.reference_width);
  const uint64_t top = down(payload.y, target_height, payload.reference_height);
  const uint64_t right =
      std::min<uint64_t>(up(int64_t{payload.x} + payload.width, target_width, payload.reference_width), target_width);
  const uint64_t bottom = std::min<uint64_t>(
      up(int64_t{payload.y} + payload.height, target_height, payload.reference_height), target_height);
  const uint64_t l = std::min<uint64_t>(left, right), t = std::min<uint64_t>(top, bottom);
  return {uint32_t(l), uint32_t(t), uint32_t(right - l), uint32_t(bottom - t)};
}

namespace {
void draw_with(uint64_t pipeline, const DrawPayload& payload, WGPURenderPassEncoder pass, uint32_t target_width,
               uint32_t target_height) {
  if (!bind_pipeline(pipeline, pass)) return;  // not built yet: the clear is skipped
  const WGPUColor constant{payload.color[0], payload.color[1], payload.color[2], payload.color[3]};
  wgpuRenderPassEncoderSetBlendConstant(pass, &constant);
  wgpuRenderPassEncoderSetViewport(pass, 0, 0, float(target_width), float(target_height), payload.depth,
                                   payload.depth);
  const ScissorRect scissor = clear_scissor(payload, target_width, target_height);
  wgpuRenderPassEncoderSetScissorRect(pass, scissor.x, scissor.y, scissor.width, scissor.height);
  wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
}
}  // namespace

void draw(const DrawPayload& payload, WGPURenderPassEncoder pass, uint32_t target_width, uint32_t target_height) {
  draw_with(payload.pipeline, payload, pass, target_width, target_height);
}

void draw_alternate(const DrawPayload& payload, WGPURenderPassEncoder pass, uint32_t target_width,
                    uint32_t target_height) {
  if (payload.alternate == 0) return;
  draw_with(payload.alternate, payload, pass, target_width, target_height);
}

}  // namespace ruvive::gfx::clear
