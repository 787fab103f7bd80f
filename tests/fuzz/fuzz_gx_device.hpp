#pragma once
// What lies past a GX pipeline configuration, for a fuzz target that links the configuration and
// its validator without the kit: no device, no recorded pass, no layouts (the layouts' kind rule
// comes from the layouts file itself; a copy would drift). Include from exactly one source.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gfx/frame_recording.hpp"
#include "gx/command_processor.hpp"
#include "gx/pipeline_layouts.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive {
namespace webgpu {
Ref<WGPUDevice> gpu_device;
RenderConfig render_config{};
}  // namespace webgpu
namespace gfx {
bool has_core_features_and_limits = false;
bool has_dual_source_blending = true;
bool has_17_sampled_textures = false;
PassRecord* current_pass() { return nullptr; }
bool hdr_scene_pass_current() { return false; }
}  // namespace gfx
namespace gx {
bool per_pixel_lighting() { return false; }
const webgpu::Ref<WGPUPipelineLayout>& pipeline_layout_for(uint8_t, bool) {
  static const webgpu::Ref<WGPUPipelineLayout> none;
  return none;
}
const webgpu::Ref<WGPUPipelineLayout>& shadow_map_pipeline_layout() { return pipeline_layout_for(0, false); }
// Vertex formats decode only in display lists, which this target does not run.
namespace command_processor {
void malformed_stream(const LogModule&, const std::string&) { std::abort(); }
}  // namespace command_processor
}  // namespace gx
}  // namespace ruvive
extern "C" void wgpuDeviceRelease(WGPUDevice) {}
extern "C" void wgpuPipelineLayoutRelease(WGPUPipelineLayout) {}
extern "C" void wgpuRenderPipelineRelease(WGPURenderPipeline) {}
extern "C" WGPURenderPipeline wgpuDeviceCreateRenderPipeline(WGPUDevice, const WGPURenderPipelineDescriptor*) {
  return nullptr;
}
