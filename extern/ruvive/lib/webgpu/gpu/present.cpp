#include <cmath>

#include "gfx/gpu_profiler.hpp"
#include "log.hpp"
#include "render_worker.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::webgpu {

Ref<WGPUBindGroupLayout> copy_bind_group_layout;
Ref<WGPURenderPipeline> copy_pipeline;
Ref<WGPURenderPipeline> copy_pipeline_premultiplied_alpha;
Ref<WGPUBindGroup> copy_bind_group;
TargetTexture resample_target;

namespace {

constexpr LogModule kLog{"ruvive::gpu"};

Ref<WGPUBindGroupLayout> g_resample_layout;
Ref<WGPURenderPipeline> g_resample_pipeline;
Ref<WGPUBuffer> g_resample_uniforms;
// Queue writes land before any command recorded ahead of the next submit runs, so passes that
// share one encoder (present blit, both eye-screen copies) each need their own uniform slot.
// The slots are handed out round-robin: any kResampleSlots consecutive passes read distinct
// values, far more than one frame records. 256 bytes is the largest uniform offset alignment a
// device may require.
constexpr uint64_t kResampleSlotStride = 256;
constexpr uint32_t kResampleSlots = 8;
uint32_t g_resample_slot = 0;  // render worker only
std::atomic<uint32_t> g_sampler_mode{0};
std::atomic<float> g_sharpness{0.0f};

// One full-screen triangle; v grows downwards.
constexpr const char* kFullScreenVertex = R"(
struct VertexOutput {
  @builtin(position) position: vec4f,
  @location(0) uv: vec2f,
};

@vertex
fn vs_main(@builtin(vertex_index) index: u32) -> VertexOutput {
  var positions = array<vec2f, 3>(vec2f(-1.0, 1.0), vec2f(-1.0, -3.0), vec2f(3.0, 1.0));
  var uvs = array<vec2f, 3>(vec2f(0.0, 0.0), vec2f(0.0, 2.0), vec2f(2.0, 0.0));
  var out: VertexOutput;
  out.position = vec4f(positions[index], 0.0, 1.0);
  out.uv = uvs[index];
  return out;
}
)";

constexpr const char* kCopyFragment = R"(
@group(0) @binding(0) var efb_sampler: sampler;
@group(0) @binding(1) var efb_texture: texture_2d<f32>;

@fragment
fn fs_opaque(in: VertexOutput) -> @location(0) vec4f {
  return vec4f(textureSample(efb_texture, efb_sampler, in.uv).rgb, 1.0);
}

@fragment
fn fs_premultiplied_alpha(in: VertexOutput) -> @location(0) vec4f {
  return textureSample(efb_texture, efb_sampler, in.uv);
}
)";

constexpr const char* kResampleFragment = R"(
struct ResampleUniforms {
  sampler_mode: u32,
  frame_width: f32,
  frame_height: f32,
  sharpness: f32,
};

@group(0) @binding(0) var<uniform> params: ResampleUniforms;
@group(0) @binding(1) var s: sampler;
@group(0) @binding(2) var t: texture_2d<f32>;

// Box filter over the source pixels under output pixel p (at most 16 x 16 of them).
fn area_sample(p: vec2f) -> vec4f {
  let dims = vec2i(textureDimensions(t, 0));
  let src_size = vec2f(dims);
  let out_size = max(vec2f(params.frame_width, params.frame_height), vec2f(1.0, 1.0));
  let smin = clamp((p - 0.5) / out_size, vec2f(0.0), vec2f(1.0)) * src_size;
  let smax = clamp((p + 0.5) / out_size, vec2f(0.0), vec2f(1.0)) * src_size;
  let end = ceil(smax);
  var sum = vec4f(0.0);
  var total = 0.0;
  for (var iy = 0; iy < 16; iy++) {
    let sy = floor(smin.y) + f32(iy);
    if (sy >= end.y) {
      break;
    }
    let wy = max(min(smax.y, sy + 1.0) - max(smin.y, sy), 0.0);
    for (var ix = 0; ix < 16; ix++) {
      let sx = floor(smin.x) + f32(ix);
      if (sx >= end.x) {
        break;
      }
      let wx = max(min(smax.x, sx + 1.0) - max(smin.x, sx), 0.0);
      let coord = clamp(vec2i(i32(sx), i32(sy)), vec2i(0, 0), dims - vec2i(1, 1));
      sum += wx * wy * textureLoad(t, coord, 0);
      total += wx * wy;
    }
  }
  return sum / max(total, 0.000001);
}

// Contrast-adaptive sharpening of the stretched image.
fn sharpen(uv: vec2f, c: vec4f) -> vec4f {
  let texel = 1.0 / vec2f(textureDimensions(t, 0));
  let n = textureSampleLevel(t, s, uv + vec2f(0.0, -texel.y), 0.0).rgb;
  let so = textureSampleLevel(t, s, uv + vec2f(0.0, texel.y), 0.0).rgb;
  let w = textureSampleLevel(t, s, uv + vec2f(-texel.x, 0.0), 0.0).rgb;
  let e = textureSampleLevel(t, s, uv + vec2f(texel.x, 0.0), 0.0).rgb;
  let mn = min(c.rgb, min(min(n, so), min(w, e)));
  let mx = max(c.rgb, max(max(n, so), max(w, e)));
  let amp = sqrt(clamp(min(mn, vec3f(1.0) - mx) / max(mx, vec3f(0.00001)), vec3f(0.0), vec3f(1.0)));
  let weight = amp * mix(-0.125, -0.2, clamp(params.sharpness, 0.0, 1.0));
  let sharp = (c.rgb + (n + so + w + e) * weight) / (vec3f(1.0) + 4.0 * weight);
  return vec4f(clamp(sharp, vec3f(0.0), vec3f(1.0)), c.a);
}

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4f {
  var color = textureSampleLevel(t, s, in.uv, 0.0);
  if (params.sampler_mode == 1u) {
    color = area_sample(in.position.xy);
  }
  if (params.sharpness > 0.0) {
    color = sharpen(in.uv, color);
  }
  return vec4f(color.rgb, 1.0);
}
)";

Ref<WGPUShaderModule> create_module(const char* label, const char* fragment_source) {
  const std::string code = std::string(kFullScreenVertex) + fragment_source;
  WGPUShaderSourceWGSL source{};
  source.chain.sType = WGPUSType_ShaderSourceWGSL;
  source.code = {code.data(), code.size()};
  WGPUShaderModuleDescriptor descriptor{};
  descriptor.nextInChain = &source.chain;
  descriptor.label = {label, WGPU_STRLEN};
  return Ref<WGPUShaderModule>::adopt(wgpuDeviceCreateShaderModule(gpu_device, &descriptor));
}

WGPUBindGroupLayoutEntry sampler_entry(uint32_t binding) {
  WGPUBindGroupLayoutEntry entry{};
  entry.binding = binding;
  entry.visibility = WGPUShaderStage_Fragment;
  entry.sampler.type = WGPUSamplerBindingType_Filtering;
  return entry;
}

WGPUBindGroupLayoutEntry texture_entry(uint32_t binding) {
  WGPUBindGroupLayoutEntry entry{};
  entry.binding = binding;
  entry.visibility = WGPUShaderStage_Fragment;
  entry.texture.sampleType = WGPUTextureSampleType_Float;
  entry.texture.viewDimension = WGPUTextureViewDimension_2D;
  entry.texture.multisampled = 0;
  return entry;
}

Ref<WGPUBindGroupLayout> create_layout(const char* label, const WGPUBindGroupLayoutEntry* entries, size_t count) {
  WGPUBindGroupLayoutDescriptor descriptor{};
  descriptor.label = {label, WGPU_STRLEN};
  descriptor.entryCount = count;
  descriptor.entries = entries;
  return Ref<WGPUBindGroupLayout>::adopt(wgpuDeviceCreateBindGroupLayout(gpu_device, &descriptor));
}

Ref<WGPUBindGroup> create_bind_group(const char* label, WGPUBindGroupLayout layout, const WGPUBindGroupEntry* entries,
                                     size_t count) {
  WGPUBindGroupDescriptor descriptor{};
  descriptor.label = {label, WGPU_STRLEN};
  descriptor.layout = layout;
  descriptor.entryCount = count;
  descriptor.entries = entries;
  return Ref<WGPUBindGroup>::adopt(wgpuDeviceCreateBindGroup(gpu_device, &descriptor));
}

Ref<WGPURenderPipeline> create_fullscreen_pipeline(const char* label, WGPUShaderModule module,
                                                   WGPUBindGroupLayout layout, const char* fragment_entry,
                                                   const WGPUBlendState* blend) {
  WGPUPipelineLayoutDescriptor layout_descriptor{};
  layout_descriptor.label = {label, WGPU_STRLEN};
  layout_descriptor.bindGroupLayoutCount = 1;
  layout_descriptor.bindGroupLayouts = &layout;
  const auto pipeline_layout =
      Ref<WGPUPipelineLayout>::adopt(wgpuDeviceCreatePipelineLayout(gpu_device, &layout_descriptor));

  WGPUColorTargetState target{};
  target.format = render_config.format;
  target.blend = blend;
  target.writeMask = WGPUColorWriteMask_All;
  WGPUFragmentState fragment{};
  fragment.module = module;
  fragment.entryPoint = {fragment_entry, WGPU_STRLEN};
  fragment.targetCount = 1;
  fragment.targets = &target;

  WGPURenderPipelineDescriptor descriptor{};
  descriptor.label = {label, WGPU_STRLEN};
  descriptor.layout = pipeline_layout;
  descriptor.vertex.module = module;
  descriptor.vertex.entryPoint = {"vs_main", WGPU_STRLEN};
  descriptor.primitive.topology = WGPUPrimitiveTopology_TriangleList;
  descriptor.primitive.cullMode = WGPUCullMode_None;
  descriptor.multisample.count = 1;
  descriptor.multisample.mask = ~0u;
  descriptor.multisample.alphaToCoverageEnabled = 0;
  descriptor.fragment = &fragment;
  return Ref<WGPURenderPipeline>::adopt(wgpuDeviceCreateRenderPipeline(gpu_device, &descriptor));
}

uint32_t output_extent(float value) {
  return static_cast<uint32_t>(std::max(std::lround(std::max(value, 1.0f)), 1L));
}

}  // namespace

void create_copy_pipelines() {
  copy_bind_group = nullptr;
  const WGPUBindGroupLayoutEntry entries[] = {sampler_entry(0), texture_entry(1)};
  copy_bind_group_layout = create_layout("XFB Copy Bind Group Layout", entries, 2);
  const auto module = create_module("XFB Copy Module", kCopyFragment);
  copy_pipeline = create_fullscreen_pipeline("XFB Copy Pipeline", module, copy_bind_group_layout, "fs_opaque", nullptr);
  WGPUBlendState blend{};
  blend.color = {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
  blend.alpha = {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
  copy_pipeline_premultiplied_alpha = create_fullscreen_pipeline(
      "XFB Premultiplied Alpha Copy Pipeline", module, copy_bind_group_layout, "fs_premultiplied_alpha", &blend);
}

void create_present_resample_pipeline() {
  WGPUBindGroupLayoutEntry uniform{};
  uniform.binding = 0;
  uniform.visibility = WGPUShaderStage_Fragment;
  uniform.buffer.type = WGPUBufferBindingType_Uniform;
  uniform.buffer.hasDynamicOffset = 0;
  uniform.buffer.minBindingSize = sizeof(ResampleUniforms);
  const WGPUBindGroupLayoutEntry entries[] = {uniform, sampler_entry(1), texture_entry(2)};
  g_resample_layout = create_layout("Present Resample Bind Group Layout", entries, 3);
  const auto module = create_module("Present Resample Module", kResampleFragment);
  g_resample_pipeline =
      create_fullscreen_pipeline("Present Resample Pipeline", module, g_resample_layout, "fs_main", nullptr);
  WGPUBufferDescriptor buffer{};
  buffer.label = {"Present Resample Uniform Buffer", WGPU_STRLEN};
  buffer.usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
  buffer.size = kResampleSlotStride * kResampleSlots;
  g_resample_uniforms = Ref<WGPUBuffer>::adopt(wgpuDeviceCreateBuffer(gpu_device, &buffer));
  g_resample_slot = 0;
  resample_target.release();
}

Ref<WGPUBindGroup> create_copy_bind_group(const TargetTexture& target) {
  if (!copy_bind_group_layout || !target.view || !target.sampler) {
    return nullptr;
  }
  WGPUBindGroupEntry entries[2]{};
  entries[0].binding = 0;
  entries[0].sampler = target.sampler;
  entries[1].binding = 1;
  entries[1].textureView = target.view;
  return create_bind_group("XFB Copy Bind Group", copy_bind_group_layout, entries, 2);
}

ResampleUniforms resample_uniforms(uint32_t out_width, uint32_t out_height, uint32_t source_width,
                                   uint32_t source_height) {
  const bool upscaling = source_width < out_width || source_height < out_height;
  return ResampleUniforms{present_sampler_mode() == 1 ? 1u : 0u, static_cast<float>(out_width),
                          static_cast<float>(out_height), upscaling ? present_sharpness() : 0.0f};
}

TargetTexture present_resample(WGPUCommandEncoder encoder, const Viewport& rect, const TargetTexture& source) {
  const uint32_t width = output_extent(rect.width);
  const uint32_t height = output_extent(rect.height);
  if (width == source.size.width && height == source.size.height) {
    return source;
  }
  if (!resample_target.view || resample_target.size.width != width || resample_target.size.height != height ||
      resample_target.format != source.format) {
    resample_target = create_render_texture(width, height, false, render_config.format);
  }
  const ResampleUniforms uniforms = resample_uniforms(width, height, source.size.width, source.size.height);
  if (!gfx::render_worker::on_worker_thread()) {
    kLog.fatal("Present resample queue write must run on the render worker");
  }
  const uint64_t offset = kResampleSlotStride * g_resample_slot;
  g_resample_slot = (g_resample_slot + 1) % kResampleSlots;
  wgpuQueueWriteBuffer(gpu_queue, g_resample_uniforms, offset, &uniforms, sizeof(uniforms));

  WGPUBindGroupEntry entries[3]{};
  entries[0].binding = 0;
  entries[0].buffer = g_resample_uniforms;
  entries[0].offset = offset;
  entries[0].size = sizeof(uniforms);
  entries[1].binding = 1;
  entries[1].sampler = source.sampler;
  entries[2].binding = 2;
  entries[2].textureView = source.view;
  const auto bind_group = create_bind_group("Present Resample Bind Group", g_resample_layout, entries, 3);

  const auto pass = begin_clear_pass(encoder, resample_target.view, "Present resample render pass",
                                     gpu_profiler_pass_timestamps("Present resample"));
  wgpuRenderPassEncoderSetPipeline(pass, g_resample_pipeline);
  wgpuRenderPassEncoderSetBindGroup(pass, 0, bind_group, 0, nullptr);
  wgpuRenderPassEncoderSetViewport(pass, 0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f,
                                   1.0f);
  wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
  wgpuRenderPassEncoderEnd(pass);
  return resample_target;
}

Ref<WGPURenderPassEncoder> begin_clear_pass(WGPUCommandEncoder encoder, WGPUTextureView view, const char* label,
                                            const WGPUPassTimestampWrites* timestamps) {
  WGPURenderPassColorAttachment attachment{};
  attachment.view = view;
  attachment.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  attachment.resolveTarget = nullptr;
  attachment.loadOp = WGPULoadOp_Clear;
  attachment.storeOp = WGPUStoreOp_Store;
  attachment.clearValue = {0.0, 0.0, 0.0, 0.0};
  WGPURenderPassDescriptor descriptor{};
  descriptor.label = {label, WGPU_STRLEN};
  descriptor.colorAttachmentCount = 1;
  descriptor.colorAttachments = &attachment;
  descriptor.timestampWrites = timestamps;
  return Ref<WGPURenderPassEncoder>::adopt(wgpuCommandEncoderBeginRenderPass(encoder, &descriptor));
}

TargetTexture resample_present_source(WGPUCommandEncoder encoder, const Viewport& rect) {
  return present_resample(encoder, rect, present_source());
}

Viewport fit_viewport(uint32_t target_width, uint32_t target_height, uint32_t source_width, uint32_t source_height) {
  if (target_width == 0 || target_height == 0 || source_width == 0 || source_height == 0) {
    return {};
  }
  const auto round_positive = [](double value) { return std::max<int64_t>(std::llround(value), 1); };
  int64_t width = target_width;
  int64_t height = round_positive(double(target_width) * source_height / source_width);
  if (height >= target_height) {
    height = target_height;
    width = std::min<int64_t>(round_positive(double(source_width) * target_height / source_height), target_width);
  }
  Viewport viewport;
  viewport.x = static_cast<float>((target_width - width) / 2);
  viewport.y = static_cast<float>((target_height - height) / 2);
  viewport.width = static_cast<float>(width);
  viewport.height = static_cast<float>(height);
  viewport.minDepth = 0.0f;
  viewport.maxDepth = 1.0f;
  return viewport;
}

void set_present_sampler_mode(uint32_t mode) { g_sampler_mode.store(mode == 1 ? 1 : 0); }
uint32_t present_sampler_mode() { return g_sampler_mode.load(); }

void set_present_sharpness(float sharpness) {
  g_sharpness.store(std::isfinite(sharpness) ? std::clamp(sharpness, 0.0f, 1.0f) : 0.0f);
}
float present_sharpness() { return g_sharpness.load(); }

void release_present_objects() {
  copy_bind_group_layout = nullptr;
  copy_pipeline = nullptr;
  copy_pipeline_premultiplied_alpha = nullptr;
  copy_bind_group = nullptr;
  g_resample_layout = nullptr;
  g_resample_pipeline = nullptr;
  g_resample_uniforms = nullptr;
  resample_target.release();
}

}  // namespace ruvive::webgpu
