// Bind groups and samplers cached by 64-bit keys: recording keeps keys, replay turns them back
// into objects. Bind groups age out after unused frames or when the buffers they name are
// replaced; samplers stay until shutdown.
#pragma once

#include <cstddef>
#include <cstdint>

#include "webgpu/gpu/handle.hpp"
#include "webgpu/wgpu_decls.h"

namespace ruvive::gfx {

// The key hashes raw entry records, padding included: callers zero each entry before filling it.
static_assert(sizeof(WGPUBindGroupEntry) == 56);
static_assert(offsetof(WGPUBindGroupDescriptor, layout) == 24 && offsetof(WGPUBindGroupDescriptor, entryCount) == 32);
// The sampler key covers the 38 bytes after the chain pointer and the label.
static_assert(offsetof(WGPUSamplerDescriptor, addressModeU) == 24);
static_assert(offsetof(WGPUSamplerDescriptor, maxAnisotropy) + sizeof(uint16_t) == 24 + 38);

uint64_t bind_group_key(const WGPUBindGroupDescriptor& descriptor);
uint64_t sampler_key(const WGPUSamplerDescriptor& descriptor);

uint64_t bind_group_ref(const WGPUBindGroupDescriptor& descriptor);
uint64_t bind_group_ref(uint64_t key, const WGPUBindGroupDescriptor& descriptor);
// A new reference (the caller releases it), or empty with an error logged.
webgpu::Ref<WGPUBindGroup> find_bind_group(uint64_t key);
bool touch_bind_group(uint64_t key);
// The replay's lookup: the cached group (kept alive by the cache) or null.
WGPUBindGroup lookup_bind_group(uint64_t key);
void invalidate_bind_groups();
// End-of-frame step of frame F: serves a due invalidation, else the periodic prune.
void prune_bind_groups(uint32_t frame);
void clear_bind_groups();
webgpu::Ref<WGPUSampler> sampler_ref(const WGPUSamplerDescriptor& descriptor);
void shutdown_binding_caches();

// For tests: the number of cached bind groups and samplers, and the invalidation mark.
size_t cached_bind_group_count();
size_t cached_sampler_count();
uint32_t bind_group_invalidation_mark();

}  // namespace ruvive::gfx
