#include "gfx/texture_services_interim.hpp"

#include <absl/container/flat_hash_map.h>

#include <memory>

#include "gx/copy_textures.hpp"

namespace ruvive::gfx {

namespace {
TextureDouble g_textures;
std::atomic<uint64_t> g_paletteChanges{0};
}  // namespace

TextureDouble& texture_double() { return g_textures; }
void reset_texture_double() { g_textures = TextureDouble{}; }

bool copy_needs_conversion(uint32_t gxFormat) { return gxFormat != 4 && gxFormat != 6; }

namespace tex_copy_conv {
namespace {
std::atomic<bool> g_depth_snapshot_pipelines{false};
}
bool has_depth_snapshot_pipeline(uint32_t) { return g_depth_snapshot_pipelines.load(std::memory_order_relaxed); }
void set_depth_snapshot_pipelines(bool available) { g_depth_snapshot_pipelines.store(available); }
void depth_snapshot(WGPUCommandEncoder, WGPUTextureView, uint32_t, WGPUTextureView) {}
}  // namespace tex_copy_conv

void initialize_texture_services() {}
void initialize_geometry_cache() {}
void shutdown_texture_services() {}

uint64_t texture_generation() { return g_paletteChanges.load(std::memory_order_relaxed); }

}  // namespace ruvive::gfx

namespace ruvive::gx {

namespace texture {
void end_frame() {}
void prune_caches() {}
void release_object(uint32_t id) { gfx::g_textures.releasedObjects.push_back(id); }
void release_palette(uint32_t id) { gfx::g_textures.releasedPalettes.push_back(id); }
void invalidate_data(uint64_t address) {
  gfx::g_textures.invalidated.push_back(address);
  forget_copy_textures(address);
}
void count_palette_change() { gfx::g_paletteChanges.fetch_add(1, std::memory_order_relaxed); }
}  // namespace texture

void free_data_vector(DataVector* vector) { delete vector; }


namespace resident {
namespace {
struct Entry {
  std::unique_ptr<DataVector> bytes;
  bool recorded = false;
};
absl::flat_hash_map<uint64_t, Entry>& lists() {
  static auto* map = new absl::flat_hash_map<uint64_t, Entry>();
  return *map;
}
}  // namespace
void retain_list(uint64_t address, DataVector* data, bool recorded) {
  Entry& e = lists()[address];
  e.bytes.reset(data);
  e.recorded = recorded;
}
void release_list(uint64_t address) { lists().erase(address); }
RetainedList find_list(uint64_t address) {
  const auto it = lists().find(address);
  if (it == lists().end()) return {nullptr, false};
  return {it->second.bytes.get(), it->second.recorded};
}
size_t retained_count() { return lists().size(); }
}  // namespace resident

}  // namespace ruvive::gx
