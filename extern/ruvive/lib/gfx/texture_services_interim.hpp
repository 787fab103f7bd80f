// Texture and EFB services in their least form, as the GX command processor calls them: texture
// and palette releases, data invalidation, the read-back and depth-peek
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

// The texture side's GPU objects: depth-peek, EFB-copy conversion and palette conversion
// pipelines before the device limits are read, the geometry cache after the bind groups; and
// their shutdown (none of them exists yet).
void initialize_texture_services();
void shutdown_texture_services();

// The depth snapshot pass: no pipeline is built yet, so no sample count has one (tests may say
// otherwise) and the pass records nothing.
namespace tex_copy_conv {
bool has_depth_snapshot_pipeline(uint32_t sampleCount);
void set_depth_snapshot_pipelines(bool available);
void depth_snapshot(WGPUCommandEncoder encoder, WGPUTextureView depth, uint32_t sampleCount, WGPUTextureView target);
}  // namespace tex_copy_conv


}  // namespace ruvive::gfx

namespace ruvive::gx {


}  // namespace ruvive::gx
