#include "gfx/depth_peek.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "gfx/gpu_profiler.hpp"
#include "gfx/readback_slots.hpp"
#include "gx/viewport_scale.hpp"
#include "log.hpp"
#include "render_worker.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx::depth_peek {
namespace {

using webgpu::Ref;

constexpr LogModule kLog{"ruvive::gfx::depth_peek"};
constexpr int64_t kPlainInterval = 33'333'333;

struct Slot {
  Ref<WGPUTexture> target;
  Ref<WGPUTextureView> target_view;
  Ref<WGPUBuffer> storage;
  Ref<WGPUBuffer> readback;
  Ref<WGPUBuffer> params;
  uint32_t width = 0, bytes_per_row = 0, height = 0;
  uint64_t size = 0;
  uint8_t state = 0;  // 0 free, 1 recorded, 2 mapping
  uint64_t generation = 0;  // the start the slot's objects belong to
};

// Written by initialize and shutdown only, while no frame is replayed.
Ref<WGPUBindGroupLayout> g_layouts[2];
Ref<WGPUComputePipeline> g_compute[2];
Ref<WGPURenderPipeline> g_fallback[2];
bool g_fallback_mode = false;
std::atomic<bool> g_enabled{false};
// Counts starts, so that a map callback of an earlier start finds its slot gone.
std::atomic<uint64_t> g_generation{0};

// Everything below: GX processing, render worker, map callbacks and readers, under g_mutex.
std::mutex g_mutex;
Slot g_slots[3];
uint32_t g_next_slot = 0;
bool g_requested = false;
int64_t g_next_peek_time = 0;
std::vector<uint32_t> g_values;
uint32_t g_width = 0, g_height = 0;
int64_t g_last_readback = 0;
// A pass of the current frame was marked for a peek (plain or forced).
std::atomic<bool> g_frame_marked{false};

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr const char* kCommon = R"(struct Params {
  dstSize: vec2u,
  srcSize: vec2u,
  offset: vec2f,
  scale: vec2f,
};
@group(0) @binding(0) var src: texture_depth_2d;
@group(0) @binding(2) var<uniform> params: Params;

fn gx_z24(depth: f32) -> u32 {
  return min(u32(clamp(1.0 - depth, 0.0, 1.0) * 16777215.0 + 0.5), 0x00ffffffu);
}

fn load_depth(coord: vec2i) -> f32 {
  return textureLoad(src, coord, 0);
}

fn peek_z(id: vec2u) -> u32 {
  let centre = vec2f(id) + vec2f(0.5, 0.5);
  let last = vec2i(params.srcSize) - vec2i(1, 1);
  let coord = clamp(vec2i(floor(params.offset + centre * params.scale)), vec2i(0, 0), last);
  return gx_z24(load_depth(coord));
}
)";

constexpr const char* kCompute = R"(
@group(0) @binding(1) var<storage, read_write> out_z: array<u32>;

@compute @workgroup_size(8, 8, 1)
fn cs_main(@builtin(global_invocation_id) id: vec3u) {
  if (id.x >= params.dstSize.x || id.y >= params.dstSize.y) {
    return;
  }
  out_z[id.y * params.dstSize.x + id.x] = peek_z(id.xy);
}
)";

constexpr const char* kFallback = R"(
@vertex
fn vs_main(@builtin(vertex_index) index: u32) -> @builtin(position) vec4f {
  var corners = array<vec2f, 3>(vec2f(-1.0, -1.0), vec2f(3.0, -1.0), vec2f(-1.0, 3.0));
  return vec4f(corners[index], 0.0, 1.0);
}

@fragment
fn fs_main(@builtin(position) position: vec4f) -> @location(0) u32 {
  return peek_z(vec2u(floor(position.xy)));
}
)";

std::string shader_text(bool multisampled, bool fallback) {
  std::string text = std::string(kCommon) + (fallback ? kFallback : kCompute);
  if (multisampled) {
    const std::string plain = "texture_depth_2d";
    text.replace(text.find(plain), plain.size(), "texture_depth_multisampled_2d");
  }
  return text;
}

void build(uint32_t index) {
  const bool multisampled = index == 1;
  WGPUBindGroupLayoutEntry entries[3]{};
  const WGPUShaderStage stage = g_fallback_mode ? WGPUShaderStage_Fragment : WGPUShaderStage_Compute;
  entries[0].binding = 0;
  entries[0].visibility = stage;
  entries[0].texture.sampleType = WGPUTextureSampleType_Depth;
  entries[0].texture.viewDimension = WGPUTextureViewDimension_2D;
  entries[0].texture.multisampled = multisampled;
  uint32_t count = 1;
  if (!g_fallback_mode) {
    entries[count].binding = 1;
    entries[count].visibility = stage;
    entries[count].buffer.type = WGPUBufferBindingType_Storage;
    ++count;
  }
  entries[count].binding = 2;
  entries[count].visibility = stage;
  entries[count].buffer.type = WGPUBufferBindingType_Uniform;
  entries[count].buffer.minBindingSize = sizeof(Params);
  ++count;
  WGPUBindGroupLayoutDescriptor layout_descriptor{};
  layout_descriptor.label = {"Depth Peek Bind Group Layout", WGPU_STRLEN};
  layout_descriptor.entryCount = count;
  layout_descriptor.entries = entries;
  g_layouts[index] = Ref<WGPUBindGroupLayout>::adopt(wgpuDeviceCreateBindGroupLayout(webgpu::gpu_device,
                                                                                     &layout_descriptor));
  const char* label = g_fallback_mode ? "Depth Peek Fallback Pipeline" : "Depth Peek Pipeline";
  const std::string code = shader_text(multisampled, g_fallback_mode);
  WGPUShaderSourceWGSL source{};
  source.chain.sType = WGPUSType_ShaderSourceWGSL;
  source.code = {code.data(), code.size()};
  WGPUShaderModuleDescriptor module_descriptor{};
  module_descriptor.nextInChain = &source.chain;
  module_descriptor.label = {label, WGPU_STRLEN};
  const auto module = Ref<WGPUShaderModule>::adopt(wgpuDeviceCreateShaderModule(webgpu::gpu_device,
                                                                                &module_descriptor));
  const WGPUBindGroupLayout layout = g_layouts[index];
  WGPUPipelineLayoutDescriptor pipeline_layout_descriptor{};
  pipeline_layout_descriptor.label = {label, WGPU_STRLEN};
  pipeline_layout_descriptor.bindGroupLayoutCount = 1;
  pipeline_layout_descriptor.bindGroupLayouts = &layout;
  const auto pipeline_layout =
      Ref<WGPUPipelineLayout>::adopt(wgpuDeviceCreatePipelineLayout(webgpu::gpu_device, &pipeline_layout_descriptor));
  if (!g_fallback_mode) {
    WGPUComputePipelineDescriptor descriptor{};
    descriptor.label = {label, WGPU_STRLEN};
    descriptor.layout = pipeline_layout;
    descriptor.compute.module = module;
    descriptor.compute.entryPoint = {"cs_main", WGPU_STRLEN};
    g_compute[index] =
        Ref<WGPUComputePipeline>::adopt(wgpuDeviceCreateComputePipeline(webgpu::gpu_device, &descriptor));
    return;
  }
  WGPUColorTargetState target{};
  target.format = WGPUTextureFormat_R32Uint;
  target.writeMask = WGPUColorWriteMask_All;
  WGPUFragmentState fragment{};
  fragment.module = module;
  fragment.entryPoint = {"fs_main", WGPU_STRLEN};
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
  descriptor.multisample.mask = 0xFFFFFFFF;
  descriptor.fragment = &fragment;
  g_fallback[index] = Ref<WGPURenderPipeline>::adopt(wgpuDeviceCreateRenderPipeline(webgpu::gpu_device, &descriptor));
}

Ref<WGPUBuffer> make_buffer(const char* label, WGPUBufferUsage usage, uint64_t size) {
  WGPUBufferDescriptor descriptor{};
  descriptor.label = {label, WGPU_STRLEN};
  descriptor.usage = usage;
  descriptor.size = size;
  return Ref<WGPUBuffer>::adopt(wgpuDeviceCreateBuffer(webgpu::gpu_device, &descriptor));
}

// Gives the slot objects for a grid of width x height (under g_mutex).
bool prepare(Slot& slot, uint32_t width, uint32_t height) {
  const uint32_t pitch = bytes_per_row(width, g_fallback_mode);
  const uint64_t size = uint64_t{pitch} * height;
  const bool has_objects = (g_fallback_mode ? bool(slot.target_view) : bool(slot.storage)) && slot.readback &&
                           slot.params;
  if (has_objects && slot.width == width && slot.height == height && slot.size == size) return true;
  slot = Slot{};
  slot.width = width;
  slot.height = height;
  slot.bytes_per_row = pitch;
  slot.size = size;
  if (size == 0 || size >= (uint64_t{1} << 32)) return false;
  if (g_fallback_mode) {
    WGPUTextureDescriptor descriptor{};
    descriptor.label = {"Depth Peek Target", WGPU_STRLEN};
    descriptor.usage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_RenderAttachment;
    descriptor.dimension = WGPUTextureDimension_2D;
    descriptor.size = {width, height, 1};
    descriptor.format = WGPUTextureFormat_R32Uint;
    descriptor.mipLevelCount = 1;
    descriptor.sampleCount = 1;
    slot.target = Ref<WGPUTexture>::adopt(wgpuDeviceCreateTexture(webgpu::gpu_device, &descriptor));
    if (slot.target) slot.target_view = Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(slot.target, nullptr));
  } else {
    slot.storage = make_buffer("Depth Peek Storage Buffer", WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc, size);
  }
  slot.readback = make_buffer("Depth Peek Readback Buffer", WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, size);
  slot.params = make_buffer("Depth Peek Params Buffer", WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst,
                            sizeof(Params));
  return slot.readback && slot.params && (g_fallback_mode ? bool(slot.target_view) : bool(slot.storage));
}

int acquire_slot(uint32_t width, uint32_t height) {
  for (uint32_t k = 0; k < 3; ++k) {
    const uint32_t index = (g_next_slot + k) % 3;
    if (g_slots[index].state != 0 || !prepare(g_slots[index], width, height)) continue;
    g_next_slot = (index + 1) % 3;
    return int(index);
  }
  return -1;
}

struct MapRecord {
  uint32_t index;
  uint64_t generation;
};

void on_mapped(WGPUMapAsyncStatus status, WGPUStringView message, void* userdata1, void*) {
  const std::unique_ptr<MapRecord> record(static_cast<MapRecord*>(userdata1));
  std::lock_guard lock(g_mutex);
  Slot& slot = g_slots[record->index];
  // A callback of an earlier start (its objects were released) or of a slot reset since.
  if (record->generation != g_generation.load() || slot.state != 2) return;
  slot.state = 0;
  switch (status) {
    case WGPUMapAsyncStatus_Success:
      break;
    case WGPUMapAsyncStatus_CallbackCancelled:
    case WGPUMapAsyncStatus_Aborted:
      return;
    default:
      kLog.warn("Depth Peek readback mapping failed {}: {}", status == WGPUMapAsyncStatus_Error ? "Error" : "",
                webgpu::to_string(message));
      return;
  }
  const auto* bytes = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(slot.readback, 0, size_t(slot.size)));
  if (bytes != nullptr) {
    g_width = slot.width;
    g_height = slot.height;
    g_values.assign(size_t(slot.width) * slot.height, 0);
    if (slot.width == slot.bytes_per_row / 4) {
      std::memcpy(g_values.data(), bytes, g_values.size() * 4);
    } else {
      for (uint32_t y = 0; y < slot.height; ++y) {
        std::memcpy(&g_values[size_t(y) * slot.width], bytes + size_t(y) * slot.bytes_per_row, size_t(slot.width) * 4);
      }
    }
    g_last_readback = now_ns();
  }
  wgpuBufferUnmap(slot.readback);
}

}  // namespace

Params compute_params(uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh, int32_t mode) {
  Params p;
  p.dstSize[0] = dw;
  p.dstSize[1] = dh;
  p.srcSize[0] = sw;
  p.srcSize[1] = sh;
  if (sw == 0 || sh == 0 || dw == 0 || dh == 0 || mode == 2) return p;
  const float rx = float(sw) / float(dw), ry = float(sh) / float(dh);
  if (mode == 1) {
    p.scale[0] = rx;
    p.scale[1] = ry;
    return p;
  }
  const float m = std::min(rx, ry);
  p.scale[0] = p.scale[1] = m;
  p.offset[0] = (float(sw) - float(dw) * m) * 0.5f;
  p.offset[1] = (float(sh) - float(dh) * m) * 0.5f;
  return p;
}

void source_texel(const Params& p, uint32_t cx, uint32_t cy, uint32_t* x, uint32_t* y) {
  const auto axis = [&](uint32_t cell, int a) {
    const float at = std::floor(p.offset[a] + (float(cell) + 0.5f) * p.scale[a]);
    const float last = float(p.srcSize[a] == 0 ? 0 : p.srcSize[a] - 1);
    return uint32_t(std::clamp(at, 0.0f, last));
  };
  *x = axis(cx, 0);
  *y = axis(cy, 1);
}

uint32_t bytes_per_row(uint32_t width, bool fallback) {
  const uint32_t packed = width * 4;
  return fallback ? (packed + 255) & ~255u : packed;
}

void initialize() {
  if (!has_core_features_and_limits || !webgpu::gpu_device) return;
  g_fallback_mode = compute_unavailable;
  for (uint32_t index = 0; index < 2; ++index) {
    g_layouts[index] = {};
    g_compute[index] = {};
    g_fallback[index] = {};
    build(index);
  }
  g_generation.fetch_add(1);
  g_enabled.store(true);
}

void shutdown() {
  reset();
  // Nothing may peek afterwards: requests and reads see the peek switched off.
  g_enabled.store(false);
  g_generation.fetch_add(1);
  Slot released[3];
  {
    std::lock_guard lock(g_mutex);
    for (uint32_t i = 0; i < 3; ++i) {
      released[i] = std::move(g_slots[i]);
      g_slots[i] = Slot{};
    }
  }
  for (uint32_t index = 0; index < 2; ++index) {
    g_layouts[index] = {};
    g_compute[index] = {};
    g_fallback[index] = {};
  }
}

void reset() {
  std::lock_guard lock(g_mutex);
  g_requested = false;
  g_next_peek_time = 0;
  g_next_slot = 0;
  g_width = g_height = 0;
  std::vector<uint32_t>().swap(g_values);
  for (Slot& slot : g_slots) slot.state = 0;
  g_frame_marked.store(false);
}

bool enabled() { return g_enabled.load(); }

void request() {
  if (!g_enabled.load()) return;
  std::lock_guard lock(g_mutex);
  g_requested = true;
}

bool is_requested() { return g_enabled.load() && is_requested_unchecked(); }

bool is_requested_unchecked() {
  std::lock_guard lock(g_mutex);
  return g_requested;
}

void note_forced_peek() { g_frame_marked.store(true); }

bool needs_frame() {
  const bool marked = g_frame_marked.exchange(false);
  return g_enabled.load() && (marked || is_requested_unchecked());
}

bool read_value(uint16_t x, uint16_t y, uint32_t* value) {
  std::lock_guard lock(g_mutex);
  if (g_values.empty() || x >= g_width || y >= g_height || value == nullptr) return false;
  *value = g_values[size_t(y) * g_width + x] & 0xFFFFFF;
  return true;
}

bool read_rect(uint16_t x, uint16_t y, uint16_t width, uint16_t height, uint32_t* values, uint32_t maxAgeMs) {
  const int64_t now = now_ns();
  std::lock_guard lock(g_mutex);
  if (g_values.empty() || uint32_t{x} + width > g_width || uint32_t{y} + height > g_height) return false;
  if (int64_t{maxAgeMs} * 1'000'000 < now - g_last_readback) return false;
  for (uint32_t row = 0; row < height; ++row) {
    for (uint32_t column = 0; column < width; ++column) {
      values[row * width + column] = g_values[size_t(y + row) * g_width + x + column] & 0xFFFFFF;
    }
  }
  return true;
}

void set_values(uint32_t width, uint32_t height, std::vector<uint32_t> values, int64_t ageNs) {
  std::lock_guard lock(g_mutex);
  g_width = width;
  g_height = height;
  g_values = std::move(values);
  g_values.resize(size_t(width) * height, 0);
  g_last_readback = now_ns() - ageNs;
}

void enable_for_test(bool on) { g_enabled.store(on); }

void record(WGPUCommandEncoder encoder, WGPUTextureView depth, uint32_t sw, uint32_t sh, uint32_t sampleCount,
            bool forced) {
  if (!g_enabled.load()) return;
  const int64_t now = now_ns();
  if (!forced) {
    std::lock_guard lock(g_mutex);
    if (!g_requested || now < g_next_peek_time) return;
    g_requested = false;
    g_next_peek_time = now + kPlainInterval;
  }
  uint32_t dw = 0, dh = 0;
  gx::efb_size(&dw, &dh);
  if (depth == nullptr || encoder == nullptr || dw == 0 || dh == 0 || sw == 0 || sh == 0) return;
  const Params params = compute_params(sw, sh, dw, dh, gx::render_scale_mode());
  Ref<WGPUTexture> target;
  Ref<WGPUTextureView> target_view;
  Ref<WGPUBuffer> storage, readback, params_buffer;
  uint32_t pitch = 0;
  uint64_t size = 0;
  {
    std::lock_guard lock(g_mutex);
    const int index = acquire_slot(dw, dh);
    if (index < 0) return;
    Slot& slot = g_slots[index];
    slot.state = 1;
    target = slot.target;
    target_view = slot.target_view;
    storage = slot.storage;
    readback = slot.readback;
    params_buffer = slot.params;
    pitch = slot.bytes_per_row;
    size = slot.size;
  }
  if (!render_worker::on_worker_thread()) kLog.fatal("Depth peek queue write must run on the render worker");
  wgpuQueueWriteBuffer(webgpu::gpu_queue, params_buffer, 0, &params, sizeof params);
  const uint32_t layout_index = sampleCount >= 2 ? 1 : 0;
  WGPUBindGroupEntry entries[3]{};
  entries[0].binding = 0;
  entries[0].textureView = depth;
  uint32_t count = 1;
  if (!g_fallback_mode) {
    entries[count].binding = 1;
    entries[count].buffer = storage;
    entries[count].size = size;
    ++count;
  }
  entries[count].binding = 2;
  entries[count].buffer = params_buffer;
  entries[count].size = sizeof(Params);
  ++count;
  WGPUBindGroupDescriptor group_descriptor{};
  group_descriptor.label = {"Depth Peek Bind Group", WGPU_STRLEN};
  group_descriptor.layout = g_layouts[layout_index];
  group_descriptor.entryCount = count;
  group_descriptor.entries = entries;
  const auto group = Ref<WGPUBindGroup>::adopt(wgpuDeviceCreateBindGroup(webgpu::gpu_device, &group_descriptor));
  if (!g_fallback_mode) {
    WGPUComputePassDescriptor pass_descriptor{};
    pass_descriptor.label = {"Depth Peek Compute Pass", WGPU_STRLEN};
    pass_descriptor.timestampWrites = webgpu::gpu_profiler_pass_timestamps("Depth peek");
    const auto pass = Ref<WGPUComputePassEncoder>::adopt(wgpuCommandEncoderBeginComputePass(encoder, &pass_descriptor));
    wgpuComputePassEncoderSetPipeline(pass, g_compute[layout_index]);
    wgpuComputePassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
    wgpuComputePassEncoderDispatchWorkgroups(pass, (dw + 7) / 8, (dh + 7) / 8, 1);
    wgpuComputePassEncoderEnd(pass);
    wgpuCommandEncoderCopyBufferToBuffer(encoder, storage, 0, readback, 0, size);
    return;
  }
  WGPURenderPassColorAttachment color{};
  color.view = target_view;
  color.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  color.loadOp = WGPULoadOp_Clear;
  color.storeOp = WGPUStoreOp_Store;
  WGPURenderPassDescriptor pass_descriptor{};
  pass_descriptor.label = {"Depth Peek Pass", WGPU_STRLEN};
  pass_descriptor.colorAttachmentCount = 1;
  pass_descriptor.colorAttachments = &color;
  pass_descriptor.timestampWrites = webgpu::gpu_profiler_pass_timestamps("Depth peek");
  const auto pass = Ref<WGPURenderPassEncoder>::adopt(wgpuCommandEncoderBeginRenderPass(encoder, &pass_descriptor));
  wgpuRenderPassEncoderSetPipeline(pass, g_fallback[layout_index]);
  wgpuRenderPassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
  wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
  wgpuRenderPassEncoderEnd(pass);
  WGPUTexelCopyTextureInfo source{};
  source.texture = target;
  source.aspect = WGPUTextureAspect_All;
  WGPUTexelCopyBufferInfo destination{};
  destination.buffer = readback;
  destination.layout = {0, pitch, dh};
  const WGPUExtent3D extent{dw, dh, 1};
  wgpuCommandEncoderCopyTextureToBuffer(encoder, &source, &destination, &extent);
}

void map_readbacks() {
  if (!g_enabled.load()) return;
  const uint64_t generation = g_generation.load();
  map_recorded_slots(g_mutex, g_slots, &Slot::readback, &Slot::size, on_mapped, [generation](uint32_t index) {
    return static_cast<void*>(new MapRecord{index, generation});
  });
}

}  // namespace ruvive::gfx::depth_peek
