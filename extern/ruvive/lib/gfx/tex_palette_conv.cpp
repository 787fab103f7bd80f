#include "gfx/tex_palette_conv.hpp"

#include <string>

#include "gfx/gpu_profiler.hpp"
#include "gfx/pass_pipeline.hpp"
#include "log.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx::tex_palette_conv {
namespace {

using webgpu::Ref;

constexpr LogModule kLog{"ruvive::gfx::tex_palette_conv"};

constexpr const char* kLabels[3] = {"TexPaletteConv Direct", "TexPaletteConv FromFloat8", "TexPaletteConv FromFloat4"};

constexpr const char* kVertex = R"(struct VertexOutput {
  @builtin(position) position: vec4f,
  @location(0) uv: vec2f,
};

@vertex
fn vs_main(@builtin(vertex_index) index: u32) -> VertexOutput {
  var corners = array<vec2f, 3>(vec2f(-1.0, 1.0), vec2f(-1.0, -3.0), vec2f(3.0, 1.0));
  var uvs = array<vec2f, 3>(vec2f(0.0, 0.0), vec2f(0.0, 2.0), vec2f(2.0, 0.0));
  var out: VertexOutput;
  out.position = vec4f(corners[index], 0.0, 1.0);
  out.uv = uvs[index];
  return out;
}
)";

// The index read of each variant: the float forms scale and truncate (k/255 as a 32-bit float,
// times 255, gives k back on the CPU driver for every k). An index at or past the palette's width
// reads transparent black, as the CPU path does, whatever the device's robustness setting.
constexpr const char* kFragments[3] = {
    R"(
@group(0) @binding(0) var src_samp: sampler;
@group(0) @binding(1) var src: texture_2d<i32>;
@group(0) @binding(2) var tlut: texture_2d<f32>;

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4f {
  let texel = vec2i(floor(in.uv * vec2f(textureDimensions(src))));
  let index = textureLoad(src, texel, 0).r;
  if (index < 0 || index >= i32(textureDimensions(tlut).x)) {
    return vec4f(0.0);
  }
  return textureLoad(tlut, vec2i(index, 0), 0);
}
)",
    R"(
@group(0) @binding(0) var src_samp: sampler;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var tlut: texture_2d<f32>;

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4f {
  let texel = vec2i(floor(in.uv * vec2f(textureDimensions(src))));
  let index = i32(textureLoad(src, texel, 0).r * 255.0);
  if (index >= i32(textureDimensions(tlut).x)) {
    return vec4f(0.0);
  }
  return textureLoad(tlut, vec2i(index, 0), 0);
}
)",
    R"(
@group(0) @binding(0) var src_samp: sampler;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var tlut: texture_2d<f32>;

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4f {
  let texel = vec2i(floor(in.uv * vec2f(textureDimensions(src))));
  let index = i32(textureLoad(src, texel, 0).r * 15.0);
  if (index >= i32(textureDimensions(tlut).x)) {
    return vec4f(0.0);
  }
  return textureLoad(tlut, vec2i(index, 0), 0);
}
)"};

// Written by initialize and shutdown (the thread that starts and stops graphics), read by the
// render worker without a lock.
Ref<WGPUBindGroupLayout> g_layouts[3];
Ref<WGPURenderPipeline> g_pipelines[3];
Ref<WGPUSampler> g_sampler;

void build(uint32_t variant) {
  const std::string layout_label = std::string(kLabels[variant]) + " Bind Group Layout";
  WGPUBindGroupLayoutEntry entries[3]{};
  entries[0].binding = 0;
  entries[0].visibility = WGPUShaderStage_Fragment;
  entries[0].sampler.type = WGPUSamplerBindingType_NonFiltering;
  entries[1].binding = 1;
  entries[1].visibility = WGPUShaderStage_Fragment;
  entries[1].texture.sampleType =
      variant == kDirect ? WGPUTextureSampleType_Sint : WGPUTextureSampleType_UnfilterableFloat;
  entries[1].texture.viewDimension = WGPUTextureViewDimension_2D;
  entries[2].binding = 2;
  entries[2].visibility = WGPUShaderStage_Fragment;
  entries[2].texture.sampleType = WGPUTextureSampleType_Float;
  entries[2].texture.viewDimension = WGPUTextureViewDimension_2D;
  WGPUBindGroupLayoutDescriptor layout_descriptor{};
  layout_descriptor.label = {layout_label.c_str(), layout_label.size()};
  layout_descriptor.entryCount = 3;
  layout_descriptor.entries = entries;
  g_layouts[variant] =
      Ref<WGPUBindGroupLayout>::adopt(wgpuDeviceCreateBindGroupLayout(webgpu::gpu_device, &layout_descriptor));

  const std::string code = std::string(kVertex) + kFragments[variant];
  const WGPUTextureFormat target = WGPUTextureFormat_RGBA8Unorm;
  g_pipelines[variant] = make_pass_pipeline(kLabels[variant], code, g_layouts[variant], &target, 1);
}

WGPUTextureView view_of(const TextureHandle& texture, bool attachment) {
  if (!texture) return nullptr;
  if (attachment && texture->attachmentView) return texture->attachmentView;
  return texture->sampleView;
}

}  // namespace

Request from_recorded(const PaletteConversion& recorded) {
  Request request;
  request.variant = recorded.kind;
  request.index_texture = recorded.textures[0];
  request.destination = recorded.textures[1];
  request.palette_texture = recorded.textures[2];
  return request;
}

const char* variant_label(uint8_t variant) { return variant < 3 ? kLabels[variant] : ""; }
const char* fragment_source(uint8_t variant) { return variant < 3 ? kFragments[variant] : ""; }

void initialize() {
  if (!webgpu::gpu_device) return;
  for (uint32_t variant = 0; variant < 3; ++variant) build(variant);
  WGPUSamplerDescriptor sampler{};
  sampler.label = {"TexPaletteConv Sampler", WGPU_STRLEN};
  sampler.addressModeU = sampler.addressModeV = sampler.addressModeW = WGPUAddressMode_ClampToEdge;
  sampler.magFilter = WGPUFilterMode_Nearest;
  sampler.minFilter = WGPUFilterMode_Nearest;
  sampler.mipmapFilter = WGPUMipmapFilterMode_Nearest;
  sampler.lodMinClamp = 0.0f;
  sampler.lodMaxClamp = 32.0f;
  sampler.maxAnisotropy = 1;
  g_sampler = Ref<WGPUSampler>::adopt(wgpuDeviceCreateSampler(webgpu::gpu_device, &sampler));
}

void shutdown() {
  for (uint32_t variant = 0; variant < 3; ++variant) {
    g_pipelines[variant] = {};
    g_layouts[variant] = {};
  }
  g_sampler = {};
}

bool ready() { return bool(g_sampler); }

void convert(WGPUCommandEncoder encoder, const Request& request) {
  if (request.variant >= 3) kLog.fatal("invalid palette conv variant {}", request.variant);
  const WGPUTextureView index = view_of(request.index_texture, false);
  const WGPUTextureView palette = view_of(request.palette_texture, false);
  const WGPUTextureView destination = view_of(request.destination, true);
  if (!ready() || encoder == nullptr || !index || !palette || !destination) return;
  WGPUBindGroupEntry entries[3]{};
  entries[0].binding = 0;
  entries[0].sampler = g_sampler;
  entries[1].binding = 1;
  entries[1].textureView = index;
  entries[2].binding = 2;
  entries[2].textureView = palette;
  encode_pass_draw(encoder, g_pipelines[request.variant], g_layouts[request.variant], entries, 3, destination, "TexPaletteConv Pass", "Palette convert");
}

}  // namespace ruvive::gfx::tex_palette_conv
