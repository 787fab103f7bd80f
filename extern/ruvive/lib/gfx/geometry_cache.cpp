#include "gfx/geometry_cache.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "gfx/op_executor_interim.hpp"
#include "gfx/resources.hpp"
#include "log.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx::geometry_cache {

namespace {

constexpr LogModule kLog{"ruvive::gfx"};
constexpr uint64_t kMiB = 1048576;
constexpr uint64_t kDefaultMiB = 64;

std::atomic<uint64_t> g_size{0};
webgpu::Ref<WGPUBuffer> g_buffer;
webgpu::Ref<WGPUBindGroup> g_group;
std::atomic<bool> g_fetchLogged{false};

}  // namespace

uint64_t requested_mib(const char* text) {
  if (text == nullptr || *text == '\0') return kDefaultMiB;
  uint64_t value = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
    const uint64_t digit = uint64_t(*p - '0');
    if (value > (UINT64_MAX - digit) / 10) return UINT64_MAX;
    value = value * 10 + digit;
  }
  return value;
}

uint64_t planned_size(uint64_t mib, uint64_t max_binding, uint64_t max_buffer) {
  const uint64_t bytes = mib > UINT64_MAX / kMiB ? UINT64_MAX : mib * kMiB;
  return std::min({bytes, max_binding, max_buffer}) & ~uint64_t{3};
}

void shutdown() {
  g_size.store(0, std::memory_order_release);
  RecordingBuffers& recording = recording_buffers();
  recording.group0_alternate = nullptr;
  recording.geometry = nullptr;
  g_group = nullptr;
  g_buffer = nullptr;
}

void initialize() {
  shutdown();
  const uint64_t mib = requested_mib(std::getenv("RUVIVE_GEOMETRY_CACHE_MB"));
  if (mib == 0) return;
  SharedResources& shared = *shared_resources();
  if (shared.storageBuffer == nullptr || shared.staticLayout == nullptr || webgpu::gpu_device == nullptr) return;
  // With vertex data fetched from textures, binding 0 of the static layout is a texture: a group
  // with the cache buffer there cannot be made.
  if (vertex_fetch_from_textures) {
    if (!g_fetchLogged.exchange(true)) {
      kLog.info("Geometry cache off: vertex data is fetched from textures (RUVIVE_VERTEX_FETCH_TEXTURE=1), so its "
                "buffer cannot be bound in place of the vertex buffer");
    }
    return;
  }
  const uint64_t size = planned_size(mib, shared.limits.maxStorageBufferBindingSize, shared.limits.maxBufferSize);
  if (size == 0) return;
  WGPUBufferDescriptor descriptor{};
  descriptor.label = {"Geometry cache buffer", WGPU_STRLEN};
  descriptor.size = size;
  descriptor.usage = WGPUBufferUsage_Storage | WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst;
  g_buffer = webgpu::Ref<WGPUBuffer>::adopt(wgpuDeviceCreateBuffer(webgpu::gpu_device, &descriptor));
  if (g_buffer == nullptr) return;
  WGPUBindGroupEntry entries[2] = {};
  entries[0].binding = 0;
  entries[0].buffer = g_buffer;
  entries[0].size = WGPU_WHOLE_SIZE;
  entries[1].binding = 1;
  entries[1].buffer = shared.storageBuffer;
  entries[1].size = WGPU_WHOLE_SIZE;
  WGPUBindGroupDescriptor group{};
  group.label = {"Geometry cache bind group", WGPU_STRLEN};
  group.layout = shared.staticLayout;
  group.entryCount = 2;
  group.entries = entries;
  g_group = webgpu::Ref<WGPUBindGroup>::adopt(wgpuDeviceCreateBindGroup(webgpu::gpu_device, &group));
  RecordingBuffers& recording = recording_buffers();
  recording.geometry = g_buffer;
  recording.group0_alternate = g_group;
  g_size.store(size, std::memory_order_release);
  kLog.info("Geometry cache: {} MiB for resident world geometry", size / kMiB);
}

uint64_t size() { return g_size.load(std::memory_order_acquire); }
WGPUBuffer buffer() { return g_buffer; }
WGPUBindGroup bind_group() { return g_group; }

}  // namespace ruvive::gfx::geometry_cache
