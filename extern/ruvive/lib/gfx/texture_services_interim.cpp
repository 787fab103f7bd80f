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

namespace tex_copy_conv {
namespace {
std::atomic<bool> g_depth_snapshot_pipelines{false};
}
bool has_depth_snapshot_pipeline(uint32_t) { return g_depth_snapshot_pipelines.load(std::memory_order_relaxed); }
void set_depth_snapshot_pipelines(bool available) { g_depth_snapshot_pipelines.store(available); }
void depth_snapshot(WGPUCommandEncoder, WGPUTextureView, uint32_t, WGPUTextureView) {}
}  // namespace tex_copy_conv

void initialize_texture_services() {}
void shutdown_texture_services() {}

}  // namespace ruvive::gfx

namespace ruvive::gx {



}  // namespace ruvive::gx
