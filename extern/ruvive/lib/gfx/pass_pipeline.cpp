#include "gfx/pass_pipeline.hpp"

#include "gfx/gpu_profiler.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx {

webgpu::Ref<WGPURenderPipeline> make_pass_pipeline(const char* label, std::string_view code,
                                                   WGPUBindGroupLayout layout, const WGPUTextureFormat* targets,
                                                   uint32_t target_count) {
  using webgpu::Ref;
  WGPUShaderSourceWGSL source{};
  source.chain.sType = WGPUSType_ShaderSourceWGSL;
  source.code = {code.data(), code.size()};
  WGPUShaderModuleDescriptor module_descriptor{};
  module_descriptor.nextInChain = &source.chain;
  module_descriptor.label = {label, WGPU_STRLEN};
  const auto module =
      Ref<WGPUShaderModule>::adopt(wgpuDeviceCreateShaderModule(webgpu::gpu_device, &module_descriptor));
  WGPUPipelineLayoutDescriptor layout_descriptor{};
  layout_descriptor.label = {label, WGPU_STRLEN};
  layout_descriptor.bindGroupLayoutCount = 1;
  layout_descriptor.bindGroupLayouts = &layout;
  const auto pipeline_layout =
      Ref<WGPUPipelineLayout>::adopt(wgpuDeviceCreatePipelineLayout(webgpu::gpu_device, &layout_descriptor));
  WGPUColorTargetState states[4]{};
  if (target_count > 4) target_count = 4;
  for (uint32_t i = 0; i < target_count; ++i) {
    states[i].format = targets[i];
    states[i].writeMask = WGPUColorWriteMask_All;
  }
  WGPUFragmentState fragment{};
  fragment.module = module;
  fragment.entryPoint = {"fs_main", WGPU_STRLEN};
  fragment.targetCount = target_count;
  fragment.targets = states;
  WGPURenderPipelineDescriptor descriptor{};
  descriptor.label = {label, WGPU_STRLEN};
  descriptor.layout = pipeline_layout;
  descriptor.vertex.module = module;
  descriptor.vertex.entryPoint = {"vs_main", WGPU_STRLEN};
  descriptor.primitive.topology = WGPUPrimitiveTopology_TriangleList;
  descriptor.multisample.count = 1;
  descriptor.multisample.mask = 0xFFFFFFFF;
  descriptor.fragment = &fragment;
  return Ref<WGPURenderPipeline>::adopt(wgpuDeviceCreateRenderPipeline(webgpu::gpu_device, &descriptor));
}

void encode_pass_draw(WGPUCommandEncoder encoder, WGPURenderPipeline pipeline, WGPUBindGroupLayout layout,
                      const WGPUBindGroupEntry* entries, uint32_t entry_count, WGPUTextureView target,
                      const char* label, std::string_view zone) {
  WGPUBindGroupDescriptor group_descriptor{};
  group_descriptor.layout = layout;
  group_descriptor.entryCount = entry_count;
  group_descriptor.entries = entries;
  const auto group = webgpu::Ref<WGPUBindGroup>::adopt(wgpuDeviceCreateBindGroup(webgpu::gpu_device, &group_descriptor));
  const auto pass = webgpu::begin_clear_pass(encoder, target, label, webgpu::gpu_profiler_pass_timestamps(zone));
  wgpuRenderPassEncoderSetPipeline(pass, pipeline);
  wgpuRenderPassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
  wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
  wgpuRenderPassEncoderEnd(pass);
}

}  // namespace ruvive::gfx
