#include "gfx/resources.hpp"

#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "gfx/binding_cache.hpp"
#include "gfx/frame_cycle.hpp"
#include "gfx/frame_recording.hpp"
#include "log.hpp"
#include "render_worker.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx {
namespace {

constexpr LogModule kLog{"ruvive::gfx"};

// Replaced on the render worker (growth, take-over) or while no frame is in flight; read by the
// worker and, for layouts and limits, by any thread.
SharedResources g_shared;
std::atomic<bool> g_held_request{false};
std::atomic<bool> g_held_taken{false};

struct KindRow {
  const char* label;
  WGPUBufferUsage usage;
};
const KindRow kKindRows[kStagingKinds] = {
    {"Shared Vertex Buffer",
     WGPUBufferUsage_Vertex | WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc},
    {"Shared Uniform Buffer", WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc},
    {"Shared Index Buffer", WGPUBufferUsage_Index | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc},
    {"Shared Storage Buffer", WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc},
};

WGPUStringView label_of(const char* text) { return {text, WGPU_STRLEN}; }

uint64_t resident_part(uint32_t kind) {
  const FrameBufferSizes& z = *frame_buffer_sizes();
  switch (kind) {
    case 0: return z.residentVertices;
    case 2: return z.residentIndices;
    case 3: return z.residentArrays;
    default: return 0;
  }
}

uint64_t buffer_bytes(uint32_t kind, uint64_t per_frame) {
  uint64_t size = resident_part(kind) + per_frame;
  if (vertex_fetch_from_textures && (kind == 0 || kind == 3)) {
    size = (size + kFetchRowBytes - 1) / kFetchRowBytes * kFetchRowBytes;
  }
  return size;
}

webgpu::Ref<WGPUBuffer> create_kind_buffer(uint32_t kind, uint64_t size) {
  WGPUBufferDescriptor descriptor{};
  descriptor.label = label_of(kKindRows[kind].label);
  descriptor.usage = kKindRows[kind].usage;
  descriptor.size = size;
  return webgpu::Ref<WGPUBuffer>::adopt(wgpuDeviceCreateBuffer(webgpu::gpu_device, &descriptor));
}

bool fetch_kind(uint32_t kind) { return kind == 0 || kind == 3; }

// Creates the fetch texture of the vertex (kind 0) or storage (kind 3) buffer for `bytes` bytes.
void create_fetch_texture(uint32_t kind, uint64_t bytes) {
  const char* label = kind == 0 ? "Vertex fetch texture" : "Storage fetch texture";
  const uint32_t rows = fetch_texture_rows(label, bytes);
  WGPUTextureDescriptor descriptor{};
  descriptor.label = label_of(label);
  // CopySrc besides CopyDst and TextureBinding, so the mirror can be read back and checked.
  descriptor.usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopySrc;
  descriptor.dimension = WGPUTextureDimension_2D;
  descriptor.size = {static_cast<uint32_t>(kFetchRowBytes / 4), rows, 1};
  descriptor.format = WGPUTextureFormat_R32Uint;
  descriptor.mipLevelCount = 1;
  descriptor.sampleCount = 1;
  auto texture = webgpu::Ref<WGPUTexture>::adopt(wgpuDeviceCreateTexture(webgpu::gpu_device, &descriptor));
  auto view = webgpu::Ref<WGPUTextureView>::adopt(texture ? wgpuTextureCreateView(texture, nullptr) : nullptr);
  if (kind == 0) {
    g_shared.vertexFetchTexture = std::move(texture);
    g_shared.vertexFetchView = std::move(view);
  } else {
    g_shared.storageFetchTexture = std::move(texture);
    g_shared.storageFetchView = std::move(view);
  }
}

uint64_t shared_size(const webgpu::Ref<WGPUBuffer>& buffer) { return buffer ? wgpuBufferGetSize(buffer) : 0; }

// Both fetch textures for the current buffers, filled with one submitted encoder.
void create_and_fill_fetch_textures() {
  create_fetch_texture(0, shared_size(g_shared.vertexBuffer));
  create_fetch_texture(3, shared_size(g_shared.storageBuffer));
  WGPUCommandEncoderDescriptor descriptor{};
  descriptor.label = label_of("Vertex fetch textures");
  auto encoder =
      webgpu::Ref<WGPUCommandEncoder>::adopt(wgpuDeviceCreateCommandEncoder(webgpu::gpu_device, &descriptor));
  copy_to_fetch_texture(encoder, StagingKind::Vertex, 0, shared_size(g_shared.vertexBuffer));
  copy_to_fetch_texture(encoder, StagingKind::Storage, 0, shared_size(g_shared.storageBuffer));
  auto commands = webgpu::Ref<WGPUCommandBuffer>::adopt(wgpuCommandEncoderFinish(encoder, nullptr));
  const WGPUCommandBuffer submit = commands;
  wgpuQueueSubmit(webgpu::gpu_queue, 1, &submit);
}

void create_static_bind_group() {
  WGPUBindGroupEntry entries[2] = {};
  for (uint32_t i = 0; i < 2; ++i) {
    entries[i].binding = i;
    entries[i].size = WGPU_WHOLE_SIZE;
  }
  if (vertex_fetch_from_textures) {
    entries[0].textureView = g_shared.vertexFetchView;
    entries[1].textureView = g_shared.storageFetchView;
  } else {
    entries[0].buffer = g_shared.vertexBuffer;
    entries[1].buffer = g_shared.storageBuffer;
  }
  WGPUBindGroupDescriptor descriptor{};
  descriptor.label = label_of("Static bind group");
  descriptor.layout = g_shared.staticLayout;
  descriptor.entryCount = 2;
  descriptor.entries = entries;
  g_shared.staticBindGroup =
      webgpu::Ref<WGPUBindGroup>::adopt(wgpuDeviceCreateBindGroup(webgpu::gpu_device, &descriptor));
}

webgpu::Ref<WGPUBindGroup> create_uniform_bind_group(const char* label, uint64_t window) {
  WGPUBindGroupEntry entries[2] = {};
  entries[0].binding = 0;
  entries[0].buffer = g_shared.uniformBuffer;
  entries[0].size = window;
  entries[1].binding = 1;
  entries[1].buffer = g_shared.uniformBuffer;
  entries[1].size = kImmediateWindow;
  WGPUBindGroupDescriptor descriptor{};
  descriptor.label = label_of(label);
  descriptor.layout = g_shared.uniformLayout;
  descriptor.entryCount = has_immediate_data ? 1 : 2;
  descriptor.entries = entries;
  return webgpu::Ref<WGPUBindGroup>::adopt(wgpuDeviceCreateBindGroup(webgpu::gpu_device, &descriptor));
}

void create_uniform_bind_groups() {
  g_shared.uniformBindGroup = create_uniform_bind_group("Uniform bind group", kUniformWindow);
  g_shared.multiviewUniformBindGroup = create_uniform_bind_group("Multiview uniform bind group", kMultiviewUniformWindow);
}

using LimitsHook = void (*)(WGPULimits&);
LimitsHook g_limits_hook = nullptr;

}  // namespace

uint32_t fetch_texture_rows(const char* label, uint64_t bytes) {
  const uint64_t rows = std::max<uint64_t>((bytes + kFetchRowBytes - 1) / kFetchRowBytes, 1);
  const uint32_t limit = g_shared.limits.maxTextureDimension2D;
  if (limit != 0 && limit != WGPU_LIMIT_U32_UNDEFINED && rows > limit) {
    kLog.fatal(
        "{} needs {} rows of {} bytes, more than this device's maxTextureDimension2D of {}; lower frameBufferScale "
        "or leave RUVIVE_VERTEX_FETCH_TEXTURE unset",
        label, rows, kFetchRowBytes, limit);
  }
  return static_cast<uint32_t>(rows);
}

void set_device_limits_hook_for_testing(void (*hook)(WGPULimits&)) { g_limits_hook = hook; }

SharedResources* shared_resources() { return &g_shared; }
FrameStats* frame_stats() { return &g_shared.frameStats; }

webgpu::Ref<WGPUBuffer>& shared_buffer(StagingKind kind) {
  switch (kind) {
    case StagingKind::Vertex: return g_shared.vertexBuffer;
    case StagingKind::Uniform: return g_shared.uniformBuffer;
    case StagingKind::Index: return g_shared.indexBuffer;
    default: return g_shared.storageBuffer;
  }
}

void fetch_device_limits() {
  g_shared.limits = WGPULimits{};
  if (webgpu::gpu_device) {
    wgpuDeviceGetLimits(webgpu::gpu_device, &g_shared.limits);
  }
  g_shared.limits.nextInChain = nullptr;
  if (g_limits_hook != nullptr) {
    g_limits_hook(g_shared.limits);
  }
}

void create_shared_buffers() {
  const FrameBufferSizes& z = *frame_buffer_sizes();
  for (uint32_t k = 0; k < kStagingKinds; ++k) {
    const uint64_t size = buffer_bytes(k, z.device[k]);
    shared_buffer(StagingKind(k)) = size != 0 ? create_kind_buffer(k, size) : nullptr;
  }
  if (vertex_fetch_from_textures) {
    create_and_fill_fetch_textures();
    kLog.info("Texture vertex fetch: {} rows of vertices, {} rows of arrays",
              shared_size(g_shared.vertexBuffer) / kFetchRowBytes, shared_size(g_shared.storageBuffer) / kFetchRowBytes);
  }
}

void create_bind_groups() {
  const WGPUShaderStage both = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;
  WGPUBindGroupLayoutEntry statics[2] = {};
  for (uint32_t i = 0; i < 2; ++i) {
    statics[i].binding = i;
    statics[i].visibility = i == 0 ? WGPUShaderStage_Vertex : both;
    if (vertex_fetch_from_textures) {
      statics[i].texture.sampleType = WGPUTextureSampleType_Uint;
      statics[i].texture.viewDimension = WGPUTextureViewDimension_2D;
    } else {
      statics[i].buffer.type = WGPUBufferBindingType_ReadOnlyStorage;
    }
  }
  WGPUBindGroupLayoutDescriptor layout{};
  layout.label = label_of("Static bind group layout");
  layout.entryCount = 2;
  layout.entries = statics;
  g_shared.staticLayout =
      webgpu::Ref<WGPUBindGroupLayout>::adopt(wgpuDeviceCreateBindGroupLayout(webgpu::gpu_device, &layout));
  create_static_bind_group();

  WGPUBindGroupLayoutEntry uniforms[2] = {};
  for (uint32_t i = 0; i < 2; ++i) {
    uniforms[i].binding = i;
    uniforms[i].visibility = both;
    uniforms[i].buffer.type = WGPUBufferBindingType_Uniform;
    uniforms[i].buffer.hasDynamicOffset = 1;
  }
  layout.label = label_of("Uniform bind group layout");
  // Without 64 bytes of immediates the per-draw immediates come through binding 1.
  layout.entryCount = has_immediate_data ? 1 : 2;
  layout.entries = uniforms;
  g_shared.uniformLayout =
      webgpu::Ref<WGPUBindGroupLayout>::adopt(wgpuDeviceCreateBindGroupLayout(webgpu::gpu_device, &layout));
  create_uniform_bind_groups();
}

void release_shared_buffers() {
  g_shared.vertexBuffer = nullptr;
  g_shared.uniformBuffer = nullptr;
  g_shared.indexBuffer = nullptr;
  g_shared.storageBuffer = nullptr;
  g_shared.vertexFetchTexture = nullptr;
  g_shared.vertexFetchView = nullptr;
  g_shared.storageFetchTexture = nullptr;
  g_shared.storageFetchView = nullptr;
}

void release_bind_groups() {
  g_shared.staticBindGroup = nullptr;
  g_shared.staticLayout = nullptr;
  g_shared.uniformBindGroup = nullptr;
  g_shared.multiviewUniformBindGroup = nullptr;
  g_shared.uniformLayout = nullptr;
}

void copy_to_fetch_texture(WGPUCommandEncoder encoder, StagingKind kind, uint64_t begin, uint64_t end) {
  if (!vertex_fetch_from_textures || begin >= end) {
    return;
  }
  WGPUTexture texture = nullptr;
  WGPUBuffer buffer = nullptr;
  if (kind == StagingKind::Vertex) {
    texture = g_shared.vertexFetchTexture;
    buffer = g_shared.vertexBuffer;
  } else if (kind == StagingKind::Storage) {
    texture = g_shared.storageFetchTexture;
    buffer = g_shared.storageBuffer;
  }
  if (texture == nullptr || buffer == nullptr) {
    return;
  }
  const uint64_t first_row = begin / kFetchRowBytes;
  const uint64_t rows = (end + kFetchRowBytes - 1) / kFetchRowBytes - first_row;
  WGPUTexelCopyBufferInfo source{};
  source.layout.offset = first_row * kFetchRowBytes;
  source.layout.bytesPerRow = static_cast<uint32_t>(kFetchRowBytes);
  source.layout.rowsPerImage = static_cast<uint32_t>(rows);
  source.buffer = buffer;
  WGPUTexelCopyTextureInfo destination{};
  destination.texture = texture;
  destination.origin = {0, static_cast<uint32_t>(first_row), 0};
  const WGPUExtent3D extent{static_cast<uint32_t>(kFetchRowBytes / 4), static_cast<uint32_t>(rows), 1};
  wgpuCommandEncoderCopyBufferToTexture(encoder, &source, &destination, &extent);
}

void grow_frame_buffer(StagingKind kind, uint64_t needed, WGPUCommandEncoder& encoder) {
  auto done = std::make_shared<render_worker::SyncState>();
  WGPUCommandEncoder* target = &encoder;
  render_worker::submit({render_worker::kTaskWork, 0, 0, [kind, needed, target] {
    const uint32_t k = static_cast<uint32_t>(kind);
    FrameBufferSizes& z = *frame_buffer_sizes();
    const uint64_t old_size = z.device[k];
    if (old_size >= needed) {
      return;
  }
    const uint64_t n = std::min(z.frameLimit[k], needed < 2 ? uint64_t{1} : std::bit_ceil(needed));
    const uint64_t resident = resident_part(k);
    webgpu::Ref<WGPUBuffer>& slot = shared_buffer(kind);
    webgpu::Ref<WGPUBuffer> grown = create_kind_buffer(k, buffer_bytes(k, n));
    const uint64_t keep = std::min(resident + old_size, shared_size(slot));
    if (slot && keep > 0) {
      wgpuCommandEncoderCopyBufferToBuffer(*target, slot, 0, grown, 0, keep & ~uint64_t{3});
    }
    kLog.info("frame {} device buffer grown from {} to {} KiB during frame {} (needed {} KiB)", staging_kind_name(k),
              old_size / kKiB, n / kKiB, current_frame(), needed / kKiB);
    slot = std::move(grown);
    z.device[k] = n;
    if (vertex_fetch_from_textures && fetch_kind(k)) {
      create_fetch_texture(k, shared_size(slot));
      copy_to_fetch_texture(*target, kind, 0, resident + n);
    }
    if (kind == StagingKind::Uniform) {
      create_uniform_bind_groups();
    } else if (fetch_kind(k)) {
      create_static_bind_group();
    }
    invalidate_bind_groups();
  }, done});
  done->wait();
}

void request_held_frame_buffers() { g_held_request.store(true); }
bool take_held_frame_buffer_request() { return g_held_request.exchange(false); }
bool held_limits_taken() { return g_held_taken.load(); }

void reserve_held_frame_buffers() {
  FrameBufferSizes& z = *frame_buffer_sizes();
  if (z.held[0] == 0) {
    return;
  }
  render_worker::wait_idle();
  hold_all_staging_buffers();
  for (uint32_t k = 0; k < kStagingKinds; ++k) {
    z.device[k] = z.held[k];
    z.frameLimit[k] = z.held[k];
    z.held[k] = 0;
  }
  g_held_taken.store(true);
  auto done = std::make_shared<render_worker::SyncState>();
  render_worker::submit({render_worker::kTaskWork, 0, 0, [] {
    const FrameBufferSizes& sizes = *frame_buffer_sizes();
    for (uint32_t k = 0; k < kStagingKinds; ++k) {
      shared_buffer(StagingKind(k)) = create_kind_buffer(k, buffer_bytes(k, sizes.device[k]));
    }
    if (vertex_fetch_from_textures) {
      create_and_fill_fetch_textures();
    }
    create_uniform_bind_groups();
    create_static_bind_group();
    invalidate_bind_groups();
  }, done});
  done->wait();
  release_all_staging_buffers();
  kLog.info("Frame buffers: took the held limits, device {}/{}/{}/{} MiB (vertex/uniform/index/storage)",
            z.device[0] / kMiB, z.device[1] / kMiB, z.device[2] / kMiB, z.device[3] / kMiB);
}

void rehash(PassTargetKey& key) {
  uint8_t bytes[4 + 8 * 5 + 8];
  size_t n = 0;
  auto put = [&](const void* p, size_t len) {
    std::memcpy(bytes + n, p, len);
    n += len;
  };
  put(&key.colorCount, 4);
  for (uint32_t i = 0; i < key.colorCount && i < 8; ++i) {
    put(&key.colors[i].kind, 1);
    put(&key.colors[i].format, 4);
  }
  put(&key.depthFormat, 4);
  put(&key.sampleCount, 4);
  key.hash = XXH3_64bits(bytes, n);
}

PassTargetKey pass_target_key() {
  PassTargetKey key{};
  const webgpu::TargetTexture& target = is_hdr_scene_active() ? webgpu::hdr_scene_target : webgpu::color_target;
  key.colorCount = 1;
  key.colors[0].kind = 0;
  key.colors[0].format = static_cast<uint32_t>(target.format);
  key.colors[0].extent[0] = target.size.width;
  key.colors[0].extent[1] = target.size.height;
  for (uint32_t i = 1; i < 8; ++i) {
    key.colors[i].kind = 2;
  }
  key.depthFormat = static_cast<uint32_t>(webgpu::render_config.depthFormat);
  key.sampleCount = webgpu::render_config.msaaSamples;
  rehash(key);
  return key;
}

}  // namespace ruvive::gfx
