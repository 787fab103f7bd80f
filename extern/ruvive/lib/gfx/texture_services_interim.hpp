// Texture and EFB services in their least form, as the GX command processor calls them: texture
// and palette releases, data invalidation, the copy-conversion check, the read-back and depth-peek
// services, the palette-change counters and the owned data vectors of port payloads. Calls are
// counted in texture_double() for tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "gfx/frame_packet.hpp"
#include "gx/gx_command_stream.hpp"

namespace ruvive::gfx {

struct TextureDouble {
  std::vector<uint32_t> releasedObjects, releasedPalettes;
  std::vector<uint64_t> invalidated;
};

TextureDouble& texture_double();
void reset_texture_double();

bool copy_needs_conversion(uint32_t gxFormat);

// The texture side's GPU objects: depth-peek, EFB-copy conversion and palette conversion
// pipelines before the device limits are read, the geometry cache after the bind groups; and
// their shutdown (none of them exists yet).
void initialize_texture_services();
void initialize_geometry_cache();
void shutdown_texture_services();

// The depth snapshot pass: no pipeline is built yet, so no sample count has one (tests may say
// otherwise) and the pass records nothing.
namespace tex_copy_conv {
bool has_depth_snapshot_pipeline(uint32_t sampleCount);
void set_depth_snapshot_pipelines(bool available);
void depth_snapshot(WGPUCommandEncoder encoder, WGPUTextureView depth, uint32_t sampleCount, WGPUTextureView target);
}  // namespace tex_copy_conv

uint64_t texture_generation();

}  // namespace ruvive::gfx

namespace ruvive::gx {

namespace texture {
// End of the recorded frame, and the texture caches' prune (nothing cached yet).
void end_frame();
void prune_caches();
void release_object(uint32_t id);
void release_palette(uint32_t id);
void invalidate_data(uint64_t address);
void count_palette_change();
}  // namespace texture

void free_data_vector(DataVector* vector);

namespace resident {
// Keeps the copy of a list (taking the vector over); `recorded`: the kit recorded the list itself.
void retain_list(uint64_t address, DataVector* data, bool recorded);
void release_list(uint64_t address);
struct RetainedList {
  const DataVector* bytes;
  bool recorded;
};
// The copy kept for an address; bytes null when there is none.
RetainedList find_list(uint64_t address);
// How many lists are kept (for tests).
size_t retained_count();
}  // namespace resident

}  // namespace ruvive::gx
