#include "gfx/binding_cache.hpp"

#include <absl/container/flat_hash_map.h>
#include <xxhash.h>

#include <mutex>

#include "gfx/frame_cycle.hpp"
#include "log.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx {
namespace {

constexpr LogModule kLog{"ruvive::gfx"};

struct BindGroupEntry {
  webgpu::Ref<WGPUBindGroup> group;  // empty when creation failed
  uint32_t lastUsed = 0;
};

// Recording (main thread) and replay (render worker) share both caches, each under its mutex;
// never both locks at once.
std::mutex g_group_mutex;
absl::flat_hash_map<uint64_t, BindGroupEntry> g_groups;
uint32_t g_invalidation_mark = kNoFrame;

std::mutex g_sampler_mutex;
absl::flat_hash_map<uint64_t, webgpu::Ref<WGPUSampler>> g_samplers;

template <typename Predicate>
void erase_groups_if(Predicate predicate) {
  absl::erase_if(g_groups, [&](const auto& item) { return predicate(item.second); });
}

}  // namespace

uint64_t bind_group_key(const WGPUBindGroupDescriptor& descriptor) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&descriptor);
  const uint64_t head = XXH3_64bits(bytes + offsetof(WGPUBindGroupDescriptor, layout), 16);
  return XXH3_64bits_withSeed(descriptor.entries, descriptor.entryCount * sizeof(WGPUBindGroupEntry), head);
}

uint64_t sampler_key(const WGPUSamplerDescriptor& descriptor) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&descriptor);
  return XXH3_64bits(bytes + offsetof(WGPUSamplerDescriptor, addressModeU), 38);
}

uint64_t bind_group_ref(const WGPUBindGroupDescriptor& descriptor) {
  return bind_group_ref(bind_group_key(descriptor), descriptor);
}

uint64_t bind_group_ref(uint64_t key, const WGPUBindGroupDescriptor& descriptor) {
  const uint32_t frame = current_frame();
  std::lock_guard lock(g_group_mutex);
  auto [it, inserted] = g_groups.try_emplace(key);
  if (inserted) {
    it->second.group = webgpu::Ref<WGPUBindGroup>::adopt(
        webgpu::gpu_device ? wgpuDeviceCreateBindGroup(webgpu::gpu_device, &descriptor) : nullptr);
  }
  it->second.lastUsed = frame;
  return key;
}

webgpu::Ref<WGPUBindGroup> find_bind_group(uint64_t key) {
  const uint32_t frame = current_frame();
  std::lock_guard lock(g_group_mutex);
  const auto it = g_groups.find(key);
  if (it == g_groups.end()) {
    kLog.error("find_bind_group: {:x} is not in the cache (expired?)", key);
    return nullptr;
  }
  it->second.lastUsed = frame;
  return it->second.group;
}

WGPUBindGroup lookup_bind_group(uint64_t key) {
  // The cache keeps its own reference; groups are dropped only between frames.
  return find_bind_group(key).get();
}

bool touch_bind_group(uint64_t key) {
  const uint32_t frame = current_frame();
  std::lock_guard lock(g_group_mutex);
  const auto it = g_groups.find(key);
  if (it == g_groups.end()) {
    return false;
  }
  it->second.lastUsed = frame;
  return true;
}

void invalidate_bind_groups() {
  const uint32_t frame = current_frame();
  if (frame == kNoFrame) {
    return;
  }
  std::lock_guard lock(g_group_mutex);
  g_invalidation_mark = frame + 2;
}

void prune_bind_groups(uint32_t frame) {
  std::lock_guard lock(g_group_mutex);
  const uint32_t now = current_frame();
  const uint32_t mark = g_invalidation_mark;
  if (mark != kNoFrame && frame != kNoFrame && frame + 1 >= mark) {
    g_invalidation_mark = kNoFrame;
    erase_groups_if([&](const BindGroupEntry& entry) { return entry.lastUsed < mark - 1; });
    return;
  }
  if (now % 16 == 0 && !g_groups.empty()) {
    erase_groups_if([&](const BindGroupEntry& entry) { return now - entry.lastUsed >= 33; });
  }
}

void clear_bind_groups() {
  std::lock_guard lock(g_group_mutex);
  g_groups.clear();
}

webgpu::Ref<WGPUSampler> sampler_ref(const WGPUSamplerDescriptor& descriptor) {
  const uint64_t key = sampler_key(descriptor);
  std::lock_guard lock(g_sampler_mutex);
  auto [it, inserted] = g_samplers.try_emplace(key);
  if (inserted) {
    it->second = webgpu::Ref<WGPUSampler>::adopt(
        webgpu::gpu_device ? wgpuDeviceCreateSampler(webgpu::gpu_device, &descriptor) : nullptr);
  }
  return it->second;
}

void shutdown_binding_caches() {
  clear_bind_groups();
  std::lock_guard lock(g_sampler_mutex);
  g_samplers.clear();
}

size_t cached_bind_group_count() {
  std::lock_guard lock(g_group_mutex);
  return g_groups.size();
}

size_t cached_sampler_count() {
  std::lock_guard lock(g_sampler_mutex);
  return g_samplers.size();
}

uint32_t bind_group_invalidation_mark() {
  std::lock_guard lock(g_group_mutex);
  return g_invalidation_mark;
}

}  // namespace ruvive::gfx
