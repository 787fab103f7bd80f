// The four shared device buffers every draw reads (vertex, uniform, index, storage), their
// fetch-texture mirrors, the static and uniform bind groups over them, the device limits and the
// last frame's statistics; and the two ways the buffers get larger.
#pragma once

#include <atomic>
#include <cstdint>

#include "gfx/frame_buffer_sizes.hpp"
#include "webgpu/gpu/handle.hpp"
#include "webgpu/wgpu_decls.h"

namespace ruvive::gfx {

struct FrameStats {
  std::atomic<uint32_t> pipelinesCompiling{0};
  std::atomic<uint32_t> pipelinesCompiled{0};
  // Copied from each replayed frame's statistics by its end work.
  uint32_t draws = 0;
  uint32_t mergedDraws = 0;
  uint32_t passes = 0;
  uint32_t vertexBytes = 0;
  uint32_t uniformBytes = 0;
  uint32_t indexBytes = 0;
  uint32_t storageBytes = 0;
  uint32_t textureUploadBytes = 0;
};

struct SharedResources {
  webgpu::Ref<WGPUBuffer> vertexBuffer;
  webgpu::Ref<WGPUBuffer> uniformBuffer;
  webgpu::Ref<WGPUBuffer> indexBuffer;
  webgpu::Ref<WGPUBuffer> storageBuffer;
  webgpu::Ref<WGPUTexture> vertexFetchTexture;
  webgpu::Ref<WGPUTextureView> vertexFetchView;
  webgpu::Ref<WGPUTexture> storageFetchTexture;
  webgpu::Ref<WGPUTextureView> storageFetchView;
  webgpu::Ref<WGPUBindGroupLayout> staticLayout;
  webgpu::Ref<WGPUBindGroup> staticBindGroup;
  webgpu::Ref<WGPUBindGroupLayout> uniformLayout;
  webgpu::Ref<WGPUBindGroup> uniformBindGroup;
  webgpu::Ref<WGPUBindGroup> multiviewUniformBindGroup;
  WGPULimits limits{};
  FrameStats frameStats;
};

// Bytes of buffer one fetch-texture row mirrors (4096 R32Uint texels).
inline constexpr uint64_t kFetchRowBytes = 16384;
// Uniform windows of the two uniform bind groups, and the immediate-data window (binding 1) used
// when the device offers no 64 bytes of immediates.
inline constexpr uint64_t kUniformWindow = 8192;
inline constexpr uint64_t kMultiviewUniformWindow = 16384;
inline constexpr uint64_t kImmediateWindow = 64;

SharedResources* shared_resources();
// Tests: changes the fetched device limits before sizing reads them (null: none).
void set_device_limits_hook_for_testing(void (*hook)(WGPULimits&));
FrameStats* frame_stats();
// The shared buffer of a kind (Vertex, Uniform, Index, Storage).
webgpu::Ref<WGPUBuffer>& shared_buffer(StagingKind kind);

// Steps of gfx initialisation and shutdown.
void fetch_device_limits();
void create_shared_buffers();
void create_bind_groups();
void release_shared_buffers();
void release_bind_groups();

// Rows of a fetch texture mirroring `bytes` bytes; more than the device's maxTextureDimension2D
// is fatal.
uint32_t fetch_texture_rows(const char* label, uint64_t bytes);
// Records a copy of whole 16 KiB rows of a kind's buffer into its fetch texture (vertex and
// storage only, with fetch textures on, begin < end).
void copy_to_fetch_texture(WGPUCommandEncoder encoder, StagingKind kind, uint64_t begin, uint64_t end);
// Grows a kind's per-frame part to hold `needed` bytes, on the render worker; returns once done.
void grow_frame_buffer(StagingKind kind, uint64_t needed, WGPUCommandEncoder& encoder);
void request_held_frame_buffers();
bool take_held_frame_buffer_request();
void reserve_held_frame_buffers();
bool held_limits_taken();

// Pass target key: what a pipeline must match of the pass it draws into.
struct PassTargetColor {
  uint8_t kind = 0;
  uint32_t format = 0;
  uint32_t extent[2] = {};
};
struct PassTargetKey {
  uint64_t hash = 0;
  uint32_t colorCount = 0;
  PassTargetColor colors[8];
  uint32_t depthFormat = 0;
  uint32_t sampleCount = 0;
};
void rehash(PassTargetKey& key);
// The key of the current EFB target (the HDR scene target while it is active).
PassTargetKey pass_target_key();

// Depth is always reversed.
constexpr bool reversed_depth() { return true; }

}  // namespace ruvive::gfx
