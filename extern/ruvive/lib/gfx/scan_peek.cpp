#include "gfx/scan_peek.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "gfx/gpu_profiler.hpp"
#include "gfx/pass_pipeline.hpp"
#include "log.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx::scan_peek {
namespace {

using webgpu::Ref;

constexpr LogModule kLog{"ruvive::gfx::scan_peek"};

struct Slot {
  Ref<WGPUBuffer> id_readback, depth_readback;
  Ref<WGPUTexture> resolved_id, resolved_depth;
  Ref<WGPUBuffer> origin;
  uint64_t readback_size = 0;
  uint32_t row_pitch = 0, rows = 0;
  ScanPeekRequest request{};
  Rect rect;
  uint64_t issue_number = 0;
  int32_t pending_maps = 0;
  uint8_t id_mapped = 0, depth_mapped = 0;
  uint8_t has_depth = 0;
  uint8_t state = 0;  // 0 free, 1 copied, 2 mapping
};

// The slots, the slot to try next, the skip count and the logged-info flags: render worker and map
// callbacks, under g_mutex.
std::mutex g_mutex;
Slot g_slots[2];
uint32_t g_next = 0;
uint32_t g_skips = 0;
bool g_info_logged = false;
bool g_info_named_eye = false;
// Held while a delivery writes requester memory, and by the cancels. Taken before g_mutex.
std::mutex g_delivery_mutex;
std::atomic<uint64_t> g_issue_counter{1};
uint64_t g_last_delivered = 0;  // under g_delivery_mutex
std::atomic<uint64_t> g_deliveries{0};

// Render worker only (created at first use, released at shutdown).
Ref<WGPURenderPipeline> g_pipelines[2][2];  // [multisampled][compatibility]
Ref<WGPUBindGroupLayout> g_layouts[2][2];
Ref<WGPURenderPipeline> g_no_depth_pipeline;
Ref<WGPUBindGroupLayout> g_no_depth_layout;
Ref<WGPUSampler> g_depth_sampler;

void skip_warning(const std::string& text) {
  if (g_skips++ == 0) kLog.warn("{}", text);
}

bool in_range(uint64_t address, uintptr_t begin, size_t size) {
  return address >= begin && address - begin < size;
}

constexpr const char* kVertex = R"(
@vertex
fn vs_main(@builtin(vertex_index) index: u32) -> @builtin(position) vec4f {
  var corners = array<vec2f, 3>(vec2f(-1.0, -1.0), vec2f(3.0, -1.0), vec2f(-1.0, 3.0));
  return vec4f(corners[index], 0.0, 1.0);
}

struct Resolved {
  @location(0) id: vec4f,
  @location(1) depth: f32,
};
)";

constexpr const char* kFullResolve = R"(
@group(0) @binding(0) var color: texture_multisampled_2d<f32>;
@group(0) @binding(1) var depth: texture_depth_multisampled_2d;
@group(0) @binding(2) var<uniform> origin: vec2u;

@fragment
fn fs_main(@builtin(position) position: vec4f) -> Resolved {
  let coord = vec2i(vec2u(position.xy) + origin);
  var out: Resolved;
  out.id = textureLoad(color, coord, 0);
  out.depth = textureLoad(depth, coord, 0);
  return out;
}
)";

// 24 halvings match the 24 bits of GX depth.
constexpr const char* kCompatibilityResolve = R"(
@group(0) @binding(0) var color: texture_2d<f32>;
@group(0) @binding(1) var depth: texture_depth_2d;
@group(0) @binding(2) var<uniform> origin: vec2u;
@group(0) @binding(3) var depthSampler: sampler_comparison;

@fragment
fn fs_main(@builtin(position) position: vec4f) -> Resolved {
  let coord = vec2i(vec2u(position.xy) + origin);
  let uv = (vec2f(coord) + vec2f(0.5)) / vec2f(textureDimensions(depth));
  var lo = 0.0;
  var hi = 1.0;
  for (var i = 0; i < 24; i++) {
    let mid = (lo + hi) * 0.5;
    if (textureSampleCompareLevel(depth, depthSampler, uv, mid) > 0.5) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  var out: Resolved;
  out.id = textureLoad(color, coord, 0);
  out.depth = lo;
  return out;
}
)";

constexpr const char* kNoDepthResolve = R"(
@group(0) @binding(0) var color: texture_2d<f32>;
@group(0) @binding(2) var<uniform> origin: vec2u;

@fragment
fn fs_main(@builtin(position) position: vec4f) -> Resolved {
  let coord = vec2i(vec2u(position.xy) + origin);
  var out: Resolved;
  out.id = textureLoad(color, coord, 0);
  out.depth = FAR_DEPTH;
  return out;
}
)";

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The layout of a resolve shader: colour, depth (unless none), origin, comparison sampler (if any).
Ref<WGPUBindGroupLayout> make_layout(bool multisampled, bool depth, bool sampler) {
  WGPUBindGroupLayoutEntry entries[4]{};
  uint32_t count = 0;
  entries[count].binding = 0;
  entries[count].visibility = WGPUShaderStage_Fragment;
  entries[count].texture.sampleType = WGPUTextureSampleType_UnfilterableFloat;
  entries[count].texture.viewDimension = WGPUTextureViewDimension_2D;
  entries[count++].texture.multisampled = multisampled;
  if (depth) {
    entries[count].binding = 1;
    entries[count].visibility = WGPUShaderStage_Fragment;
    entries[count].texture.sampleType = WGPUTextureSampleType_Depth;
    entries[count].texture.viewDimension = WGPUTextureViewDimension_2D;
    entries[count++].texture.multisampled = multisampled;
  }
  entries[count].binding = 2;
  entries[count].visibility = WGPUShaderStage_Fragment;
  entries[count].buffer.type = WGPUBufferBindingType_Uniform;
  entries[count++].buffer.minBindingSize = 8;
  if (sampler) {
    entries[count].binding = 3;
    entries[count].visibility = WGPUShaderStage_Fragment;
    entries[count++].sampler.type = WGPUSamplerBindingType_Comparison;
  }
  WGPUBindGroupLayoutDescriptor descriptor{};
  descriptor.label = {"Scan Peek Resolve", WGPU_STRLEN};
  descriptor.entryCount = count;
  descriptor.entries = entries;
  return Ref<WGPUBindGroupLayout>::adopt(wgpuDeviceCreateBindGroupLayout(webgpu::gpu_device, &descriptor));
}

Ref<WGPURenderPipeline> build(const char* label, const std::string& fragment, WGPUBindGroupLayout layout) {
  const WGPUTextureFormat targets[2] = {WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_R32Float};
  return make_pass_pipeline(label, std::string(kVertex) + fragment, layout, targets, 2);
}

WGPURenderPipeline resolve_pipeline(bool multisampled, bool compatibility, bool with_depth,
                                    WGPUBindGroupLayout* layout) {
  if (!with_depth || (multisampled && compatibility)) {
    if (!g_no_depth_pipeline) {
      g_no_depth_layout = make_layout(false, false, false);
      g_no_depth_pipeline = build("Scan Peek Resolve (no depth)", replace_all(kNoDepthResolve, "FAR_DEPTH", "0.0"),
                                  g_no_depth_layout);
    }
    *layout = g_no_depth_layout;
    return g_no_depth_pipeline;
  }
  Ref<WGPURenderPipeline>& pipeline = g_pipelines[multisampled][compatibility];
  Ref<WGPUBindGroupLayout>& pipeline_layout = g_layouts[multisampled][compatibility];
  *layout = nullptr;
  if (!pipeline) {
    pipeline_layout = make_layout(multisampled, true, compatibility);
    std::string text = compatibility ? kCompatibilityResolve : kFullResolve;
    if (!compatibility && !multisampled) {
      text = replace_all(std::move(text), "texture_multisampled_2d<f32>", "texture_2d<f32>");
      text = replace_all(std::move(text), "texture_depth_multisampled_2d", "texture_depth_2d");
    }
    pipeline = build("Scan Peek Resolve", text, pipeline_layout);
  }
  *layout = pipeline_layout;
  return pipeline;
}

Ref<WGPUTexture> make_texture(const char* label, WGPUTextureFormat format, const Rect& rect) {
  WGPUTextureDescriptor descriptor{};
  descriptor.label = {label, WGPU_STRLEN};
  descriptor.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
  descriptor.dimension = WGPUTextureDimension_2D;
  descriptor.size = {rect.width, rect.height, 1};
  descriptor.format = format;
  descriptor.mipLevelCount = 1;
  descriptor.sampleCount = 1;
  return Ref<WGPUTexture>::adopt(wgpuDeviceCreateTexture(webgpu::gpu_device, &descriptor));
}

Ref<WGPUBuffer> make_buffer(const char* label, WGPUBufferUsage usage, uint64_t size) {
  WGPUBufferDescriptor descriptor{};
  descriptor.label = {label, WGPU_STRLEN};
  descriptor.usage = usage;
  descriptor.size = size;
  return Ref<WGPUBuffer>::adopt(wgpuDeviceCreateBuffer(webgpu::gpu_device, &descriptor));
}

// The end of one buffer's mapping; the second one delivers and frees the slot. `host` stands in
// for the mapped buffers in tests.
void complete(uint32_t index, bool depth_buffer, WGPUMapAsyncStatus status, const std::string& message,
              const ResolvedTexels* host) {
  std::lock_guard delivering(g_delivery_mutex);
  std::unique_lock lock(g_mutex);
  Slot& slot = g_slots[index];
  if (slot.state != 2 || slot.pending_maps <= 0) return;
  if (status == WGPUMapAsyncStatus_Success) {
    (depth_buffer ? slot.depth_mapped : slot.id_mapped) = 1;
  } else if (status != WGPUMapAsyncStatus_CallbackCancelled && status != WGPUMapAsyncStatus_Aborted) {
    kLog.warn("Scan peek readback mapping failed: {}", message);
  }
  if (--slot.pending_maps > 0) return;
  if (slot.id_mapped && slot.depth_mapped) {
    ResolvedTexels texels;
    if (host != nullptr) {
      texels = *host;
    } else {
      texels.ids = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(slot.id_readback, 0, slot.readback_size));
      texels.depth = static_cast<const uint8_t*>(
          wgpuBufferGetConstMappedRange(slot.depth_readback, 0, slot.readback_size));
      texels.row_pitch = slot.row_pitch;
      texels.width = slot.rect.width;
      texels.height = slot.rect.height;
    }
    if (!slot.has_depth) texels.depth = nullptr;
    const ScanPeekRequest request = slot.request;
    const uint64_t issue_number = slot.issue_number;
    lock.unlock();
    if (issue_number > g_last_delivered) {
      g_last_delivered = issue_number;
      deliver(request, texels);
    }
    lock.lock();
  }
  if (host == nullptr) {
    if (slot.id_mapped && slot.id_readback) wgpuBufferUnmap(slot.id_readback);
    if (slot.depth_mapped && slot.depth_readback) wgpuBufferUnmap(slot.depth_readback);
  }
  slot.id_mapped = slot.depth_mapped = 0;
  slot.state = 0;
}

void on_id_mapped(WGPUMapAsyncStatus status, WGPUStringView message, void* userdata1, void*) {
  complete(uint32_t(reinterpret_cast<uintptr_t>(userdata1)), false, status, webgpu::to_string(message), nullptr);
}
void on_depth_mapped(WGPUMapAsyncStatus status, WGPUStringView message, void* userdata1, void*) {
  complete(uint32_t(reinterpret_cast<uintptr_t>(userdata1)), true, status, webgpu::to_string(message), nullptr);
}

// The EFB alpha peek's statistics line.
void log_statistics(uint64_t n, const ScanPeekRequest& request, const std::array<uint32_t, 256>& histogram) {
  uint32_t non_zero = 0, distinct = 0, most = 0, most_count = 0;
  for (uint32_t id = 1; id < 256; ++id) {
    if (histogram[id] == 0) continue;
    non_zero += histogram[id];
    ++distinct;
    if (histogram[id] > most_count) {
      most = id;
      most_count = histogram[id];
    }
  }
  if (non_zero == 0) {
    kLog.warn("EFB alpha peek {}: all {}x{} pixels are zero, so no scan id reaches the framebuffer", n, request.width,
              request.height);
  } else {
    kLog.info("EFB alpha peek {}: {}/{} pixels non-zero, {} distinct values, most common {} ({} pixels)", n, non_zero,
              uint64_t{request.width} * request.height, distinct, most, most_count);
  }
}

}  // namespace

Rect clamp_rect(const int32_t rect[4], uint32_t source_width, uint32_t source_height) {
  Rect out;
  if (source_width == 0 || source_height == 0) return out;
  out.x = uint32_t(std::clamp<int64_t>(rect[0], 0, int64_t{source_width} - 1));
  out.y = uint32_t(std::clamp<int64_t>(rect[1], 0, int64_t{source_height} - 1));
  out.width = uint32_t(std::min<int64_t>(std::max<int64_t>(rect[2], 1), int64_t{source_width} - out.x));
  out.height = uint32_t(std::min<int64_t>(std::max<int64_t>(rect[3], 1), int64_t{source_height} - out.y));
  return out;
}

uint32_t gx_z24(float depth) {
  const float x = 1.0f - depth;
  uint32_t z24 = 0;
  if (x > 1.0f) {
    z24 = 16777216u;
  } else {
    z24 = uint32_t(std::max(x, 0.0f) * 16777215.0f + 0.5f);
  }
  return std::min(z24, 0xFFFFFFu);
}

bool deliver(const ScanPeekRequest& request, const ResolvedTexels& texels) {
  auto* ids = reinterpret_cast<uint8_t*>(uintptr_t(request.destinations[0]));
  auto* depth_high = reinterpret_cast<uint8_t*>(uintptr_t(request.destinations[1]));
  auto* depth_low = reinterpret_cast<uint8_t*>(uintptr_t(request.destinations[2]));
  const uint32_t cells_x = request.width, cells_y = request.height;
  if (ids == nullptr || request.result == 0 || cells_x == 0 || cells_y == 0 || texels.ids == nullptr ||
      texels.width == 0 || texels.height == 0) {
    return false;
  }
  std::atomic_ref<uint32_t> counter(*reinterpret_cast<uint32_t*>(uintptr_t(request.result)));
  const uint32_t c = counter.load(std::memory_order_relaxed);
  counter.store(c + 1, std::memory_order_release);
  std::atomic_thread_fence(std::memory_order_release);
  std::array<uint32_t, 256> histogram{};
  const bool with_depth = depth_high != nullptr && depth_low != nullptr;
  for (uint32_t i = 0; i < cells_y; ++i) {
    const uint32_t row = uint32_t(std::min<uint64_t>((2 * uint64_t{i} + 1) * texels.height / (2 * uint64_t{cells_y}),
                                                     texels.height - 1));
    for (uint32_t j = 0; j < cells_x; ++j) {
      const uint32_t column = uint32_t(std::min<uint64_t>(
          (2 * uint64_t{j} + 1) * texels.width / (2 * uint64_t{cells_x}), texels.width - 1));
      const size_t at = size_t(row) * texels.row_pitch + size_t(column) * 4;
      const size_t cell = size_t(i) * cells_x + j;
      const uint8_t id = texels.ids[at + 3];
      ids[cell] = id;
      ++histogram[id];
      if (!with_depth) continue;
      uint32_t z24 = 0;
      if (texels.depth != nullptr) {
        float d;
        std::memcpy(&d, texels.depth + at, sizeof d);
        z24 = gx_z24(d);
      }
      const uint16_t high = uint16_t((z24 & 0xFF00) | (z24 >> 16));  // the top 16 bits, big-endian in memory
      std::memcpy(depth_high + cell * 2, &high, sizeof high);
      depth_low[cell] = uint8_t(z24 & 0xFF);
    }
  }
  counter.store(c + 2, std::memory_order_release);
  const uint64_t n = g_deliveries.fetch_add(1) + 1;
  if (request.flag0 == 0 && (n == 1 || n % 32 == 0)) log_statistics(n, request, histogram);
  return true;
}

void issue(WGPUCommandEncoder encoder, WGPUTexture color, WGPUTexture depth, uint32_t sample_count,
           const ScanPeekRequest& request, WGPUTextureView multisampled_view, uint32_t layer) {
  if (request.result == 0 || request.destinations[0] == 0 || request.width == 0 || request.height == 0) return;
  if (encoder == nullptr || !webgpu::gpu_device) return;
  const int32_t eye = int32_t(request.allOnes);
  const bool compatibility = !has_core_features_and_limits;
  const bool multisampled = sample_count >= 2;
  std::unique_lock lock(g_mutex);
  if (multisampled && multisampled_view == nullptr) {
    skip_warning("Scan peek skipped: multisampled readback requires an EFB color view");
    return;
  }
  if (color == nullptr || (depth == nullptr && eye < 0)) {
    skip_warning("Scan peek skipped: no framebuffer color/depth texture to read");
    return;
  }
  uint32_t index = g_next;
  if (g_slots[index].state != 0) index ^= 1;
  if (g_slots[index].state != 0) {
    skip_warning("Scan peek skipped: no read-back slot is free");
    return;
  }
  g_next = index ^ 1;
  Slot& slot = g_slots[index];
  uint32_t source_width = wgpuTextureGetWidth(color), source_height = wgpuTextureGetHeight(color);
  if (depth != nullptr) {
    source_width = std::min(source_width, wgpuTextureGetWidth(depth));
    source_height = std::min(source_height, wgpuTextureGetHeight(depth));
  }
  const Rect rect = clamp_rect(request.rect, source_width, source_height);
  if (rect.width == 0 || rect.height == 0) {
    skip_warning("Scan peek skipped: no read-back slot is free");
    return;
  }
  // The requester's arrays hold one entry per cell; more cells than the rectangle has pixels is a
  // request this path cannot mean.
  if (uint64_t{request.width} * request.height > uint64_t{rect.width} * rect.height) {
    skip_warning(fmt::format("Scan peek skipped: {}x{} cells are more than the {}x{} pixels read", request.width,
                             request.height, rect.width, rect.height));
    return;
  }
  const uint32_t pitch = (rect.width * 4 + 255) & ~255u;
  if (!slot.id_readback || !slot.depth_readback || slot.row_pitch != pitch || slot.rows != rect.height) {
    slot.id_readback = {};
    slot.depth_readback = {};
    const uint64_t size = uint64_t{pitch} * rect.height;
    slot.id_readback =
        make_buffer("Scan Peek Readback Buffer", WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, size);
    slot.depth_readback =
        make_buffer("Scan Peek Readback Buffer", WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, size);
    if (!slot.id_readback || !slot.depth_readback) {
      slot.id_readback = {};
      slot.depth_readback = {};
      skip_warning("Scan peek skipped: no read-back slot is free");
      return;
    }
    slot.row_pitch = pitch;
    slot.rows = rect.height;
    slot.readback_size = size;
  }
  slot.state = 1;
  slot.request = request;
  slot.rect = rect;
  slot.issue_number = g_issue_counter.fetch_add(1);
  slot.pending_maps = 0;
  slot.id_mapped = slot.depth_mapped = 0;
  slot.has_depth = depth != nullptr;
  if (!g_info_logged || g_info_named_eye != (eye >= 0)) {
    g_info_logged = true;
    g_info_named_eye = eye >= 0;
    kLog.info("Scan peek: {}x{} out of ({},{}) {}x{} of a {}x{} {} (color {}, depth {})", request.width,
              request.height, rect.x, rect.y, rect.width, rect.height, wgpuTextureGetWidth(color),
              wgpuTextureGetHeight(color), eye >= 0 ? fmt::format("eye {} image", eye) : std::string("framebuffer"),
              webgpu::texture_format_name(wgpuTextureGetFormat(color)),
              depth != nullptr ? std::string(webgpu::texture_format_name(wgpuTextureGetFormat(depth)))
                               : std::string("none"));
  }
  if (!slot.resolved_id || wgpuTextureGetWidth(slot.resolved_id) != rect.width ||
      wgpuTextureGetHeight(slot.resolved_id) != rect.height) {
    slot.resolved_id = make_texture("Scan Peek Resolved ID", WGPUTextureFormat_RGBA8Unorm, rect);
    slot.resolved_depth = make_texture("Scan Peek Resolved Depth", WGPUTextureFormat_R32Float, rect);
  }
  if (!slot.origin) {
    slot.origin = make_buffer("Scan Peek Resolve Origin", WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, 8);
  }
  const Ref<WGPUTexture> resolved_id = slot.resolved_id, resolved_depth = slot.resolved_depth;
  const Ref<WGPUBuffer> origin = slot.origin, id_readback = slot.id_readback, depth_readback = slot.depth_readback;
  lock.unlock();

  const uint32_t xy[2] = {rect.x, rect.y};
  wgpuQueueWriteBuffer(webgpu::gpu_queue, origin, 0, xy, sizeof xy);
  const bool full_multisampled = multisampled && !compatibility;
  Ref<WGPUTextureView> colour_view;
  if (full_multisampled) {
    colour_view = Ref<WGPUTextureView>::retain(multisampled_view);
  } else {
    WGPUTextureViewDescriptor view{};
    view.format = wgpuTextureGetFormat(color);
    view.dimension = WGPUTextureViewDimension_2D;
    view.baseMipLevel = 0;
    view.mipLevelCount = 1;
    view.baseArrayLayer = layer;
    view.arrayLayerCount = 1;
    view.aspect = WGPUTextureAspect_All;
    colour_view = Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(color, &view));
  }
  const bool reads_depth = depth != nullptr && !(multisampled && compatibility);
  WGPUBindGroupLayout layout = nullptr;
  const WGPURenderPipeline pipeline = resolve_pipeline(full_multisampled, compatibility, reads_depth, &layout);
  Ref<WGPUTextureView> depth_view;
  if (reads_depth) {
    WGPUTextureViewDescriptor view{};
    view.format = wgpuTextureGetFormat(depth);
    view.dimension = WGPUTextureViewDimension_2D;
    view.mipLevelCount = 1;
    view.baseArrayLayer = layer;
    view.arrayLayerCount = 1;
    view.aspect = WGPUTextureAspect_DepthOnly;
    depth_view = Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(depth, &view));
  }
  if (compatibility && reads_depth && !g_depth_sampler) {
    WGPUSamplerDescriptor sampler{};
    sampler.label = {"Scan Peek Depth", WGPU_STRLEN};
    sampler.addressModeU = sampler.addressModeV = sampler.addressModeW = WGPUAddressMode_ClampToEdge;
    sampler.magFilter = sampler.minFilter = WGPUFilterMode_Nearest;
    sampler.mipmapFilter = WGPUMipmapFilterMode_Nearest;
    sampler.lodMinClamp = 0.0f;
    sampler.lodMaxClamp = 32.0f;
    sampler.compare = WGPUCompareFunction_LessEqual;
    sampler.maxAnisotropy = 1;
    g_depth_sampler = Ref<WGPUSampler>::adopt(wgpuDeviceCreateSampler(webgpu::gpu_device, &sampler));
  }
  WGPUBindGroupEntry entries[4]{};
  uint32_t count = 0;
  entries[count].binding = 0;
  entries[count++].textureView = colour_view;
  if (reads_depth) {
    entries[count].binding = 1;
    entries[count++].textureView = depth_view;
  }
  entries[count].binding = 2;
  entries[count].buffer = origin;
  entries[count++].size = 8;
  if (compatibility && reads_depth) {
    entries[count].binding = 3;
    entries[count++].sampler = g_depth_sampler;
  }
  WGPUBindGroupDescriptor group_descriptor{};
  group_descriptor.layout = layout;
  group_descriptor.entryCount = count;
  group_descriptor.entries = entries;
  const auto group = Ref<WGPUBindGroup>::adopt(wgpuDeviceCreateBindGroup(webgpu::gpu_device, &group_descriptor));
  const auto id_view = Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(resolved_id, nullptr));
  const auto resolved_depth_view = Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(resolved_depth, nullptr));
  WGPURenderPassColorAttachment attachments[2]{};
  attachments[0].view = id_view;
  attachments[1].view = resolved_depth_view;
  for (WGPURenderPassColorAttachment& attachment : attachments) {
    attachment.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    attachment.loadOp = WGPULoadOp_Clear;
    attachment.storeOp = WGPUStoreOp_Store;
    attachment.clearValue = {0, 0, 0, 0};
  }
  WGPURenderPassDescriptor descriptor{};
  descriptor.label = {"Scan Peek Resolve", WGPU_STRLEN};
  descriptor.colorAttachmentCount = 2;
  descriptor.colorAttachments = attachments;
  {
    const auto pass = Ref<WGPURenderPassEncoder>::adopt(wgpuCommandEncoderBeginRenderPass(encoder, &descriptor));
    wgpuRenderPassEncoderSetPipeline(pass, pipeline);
    wgpuRenderPassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
    wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
    wgpuRenderPassEncoderEnd(pass);
  }
  const auto copy = [&](WGPUTexture texture, WGPUBuffer buffer) {
    WGPUTexelCopyTextureInfo source{};
    source.texture = texture;
    source.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyBufferInfo destination{};
    destination.buffer = buffer;
    destination.layout = {0, pitch, rect.height};
    const WGPUExtent3D extent{rect.width, rect.height, 1};
    wgpuCommandEncoderCopyTextureToBuffer(encoder, &source, &destination, &extent);
  };
  {
    webgpu::GpuProfileScope scope(encoder, "Scan peek color");
    copy(resolved_id, id_readback);
  }
  if (depth != nullptr) {
    webgpu::GpuProfileScope scope(encoder, "Scan peek depth");
    copy(resolved_depth, depth_readback);
  }
}

void map_pending() {
  struct Pending {
    uint32_t index;
    Ref<WGPUBuffer> ids, depth;
    uint64_t size;
  };
  Pending pending[2];
  uint32_t count = 0;
  {
    std::lock_guard lock(g_mutex);
    for (uint32_t i = 0; i < 2; ++i) {
      Slot& slot = g_slots[i];
      if (slot.state != 1) continue;
      slot.state = 2;
      slot.pending_maps = 2;
      slot.id_mapped = slot.depth_mapped = 0;
      pending[count++] = {i, slot.id_readback, slot.depth_readback, slot.readback_size};
    }
  }
  for (uint32_t k = 0; k < count; ++k) {
    for (const bool depth : {false, true}) {
      WGPUBufferMapCallbackInfo info{};
      info.mode = WGPUCallbackMode_AllowSpontaneous;
      info.callback = depth ? on_depth_mapped : on_id_mapped;
      info.userdata1 = reinterpret_cast<void*>(uintptr_t(pending[k].index));
      wgpuBufferMapAsync(depth ? pending[k].depth : pending[k].ids, WGPUMapMode_Read, 0, size_t(pending[k].size), info);
    }
  }
}

void drop_pending() { cancel_range(nullptr, SIZE_MAX); }

void cancel_range(const void* begin, size_t size) {
  const auto start = reinterpret_cast<uintptr_t>(begin);
  std::lock_guard delivering(g_delivery_mutex);
  std::lock_guard lock(g_mutex);
  for (Slot& slot : g_slots) {
    if (slot.state == 0) continue;
    ScanPeekRequest& r = slot.request;
    if (in_range(r.destinations[0], start, size) || in_range(r.destinations[1], start, size) ||
        in_range(r.destinations[2], start, size) || in_range(r.result, start, size)) {
      r.destinations[0] = r.destinations[1] = r.destinations[2] = 0;
      r.result = 0;
    }
  }
}

void shutdown() {
  drop_pending();
  // Releasing a buffer whose map is pending may call its callback at once: outside the lock.
  Slot released[2];
  {
    std::lock_guard lock(g_mutex);
    for (uint32_t i = 0; i < 2; ++i) {
      released[i] = std::move(g_slots[i]);
      g_slots[i] = Slot{};
      g_slots[i].request.allOnes = 0xFFFFFFFFu;
    }
    g_next = 0;
    g_info_logged = false;
    g_info_named_eye = false;
  }
  for (auto& row : g_pipelines) {
    for (auto& pipeline : row) pipeline = {};
  }
  for (auto& row : g_layouts) {
    for (auto& layout : row) layout = {};
  }
  g_no_depth_pipeline = {};
  g_no_depth_layout = {};
  g_depth_sampler = {};
}

uint64_t deliveries() { return g_deliveries.load(); }

uint32_t busy_slots() {
  std::lock_guard lock(g_mutex);
  return uint32_t(g_slots[0].state != 0) + uint32_t(g_slots[1].state != 0);
}

bool stage_for_test(const ScanPeekRequest& request, uint32_t width, uint32_t height, bool has_depth) {
  std::lock_guard lock(g_mutex);
  for (Slot& slot : g_slots) {
    if (slot.state != 0) continue;
    slot.request = request;
    slot.rect = {0, 0, width, height};
    slot.row_pitch = width * 4;
    slot.issue_number = g_issue_counter.fetch_add(1);
    slot.has_depth = has_depth;
    slot.state = 2;
    slot.pending_maps = 2;
    return true;
  }
  return false;
}

void complete_for_test(uint32_t slot, WGPUMapAsyncStatus status, const ResolvedTexels& texels) {
  complete(slot, false, status, "test", &texels);
  complete(slot, true, status, "test", &texels);
}

}  // namespace ruvive::gfx::scan_peek
