// The WebGPU blob cache in its least form: it stores nothing.
#pragma once

#include <cstddef>

namespace ruvive::gpu::cache {
size_t load(const void* key, size_t key_size, void* value, size_t value_size);
void store(const void* key, size_t key_size, const void* value, size_t value_size);
void shutdown();
}  // namespace ruvive::gpu::cache
