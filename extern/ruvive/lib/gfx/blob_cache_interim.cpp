#include "gfx/blob_cache_interim.hpp"

namespace ruvive::gpu::cache {
size_t load(const void*, size_t, void*, size_t) { return 0; }
void store(const void*, size_t, const void*, size_t) {}
void shutdown() {}
}  // namespace ruvive::gpu::cache
