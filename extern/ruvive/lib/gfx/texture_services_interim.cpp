#include "gfx/texture_services_interim.hpp"

#include <absl/container/flat_hash_map.h>

#include <memory>

#include "gx/copy_textures.hpp"

namespace ruvive::gfx {

namespace {
TextureDouble g_textures;
}  // namespace

TextureDouble& texture_double() { return g_textures; }
void reset_texture_double() { g_textures = TextureDouble{}; }

bool copy_needs_conversion(uint32_t gxFormat) { return gxFormat != 4 && gxFormat != 6; }

namespace efb_copy {
bool readback_supported(uint32_t f) { return f == 1 || f == 4 || (f >= 39 && f <= 42); }
}  // namespace efb_copy

namespace tex_copy_conv {
namespace {
std::atomic<bool> g_depth_snapshot_pipelines{false};
}
bool has_depth_snapshot_pipeline(uint32_t) { return g_depth_snapshot_pipelines.load(std::memory_order_relaxed); }
void set_depth_snapshot_pipelines(bool available) { g_depth_snapshot_pipelines.store(available); }
void depth_snapshot(WGPUCommandEncoder, WGPUTextureView, uint32_t, WGPUTextureView) {}
}  // namespace tex_copy_conv

void depth_peek_request() {
  if (g_textures.depthPeekActive) ++g_textures.depthPeekRequests;
}

bool depth_peek_enabled() { return g_textures.depthPeekActive; }
bool depth_peek_pending() { return g_textures.depthPeekActive && g_textures.depthPeekRequests > 0; }

bool depth_peek_read(uint16_t x, uint16_t y, uint32_t* depth) {
  if (g_textures.snapshot.empty() || x >= g_textures.snapshotWidth || y >= g_textures.snapshotHeight) return false;
  *depth = g_textures.snapshot[size_t{y} * g_textures.snapshotWidth + x] & 0xFFFFFF;
  return true;
}

bool depth_peek_read_region(uint16_t x, uint16_t y, uint16_t width, uint16_t height, uint32_t* values,
                            uint32_t maxAgeMs) {
  const TextureDouble& t = g_textures;
  if (t.snapshot.empty() || uint32_t{x} + width > t.snapshotWidth || uint32_t{y} + height > t.snapshotHeight ||
      t.snapshotAgeMs > maxAgeMs) {
    return false;
  }
  for (uint32_t row = 0; row < height; ++row) {
    for (uint32_t col = 0; col < width; ++col) {
      values[row * width + col] = t.snapshot[size_t{y + row} * t.snapshotWidth + x + col] & 0xFFFFFF;
    }
  }
  return true;
}

void initialize_texture_services() {}
void initialize_geometry_cache() {}
void shutdown_texture_services() {}

}  // namespace ruvive::gfx

namespace ruvive::gx {



}  // namespace ruvive::gx
