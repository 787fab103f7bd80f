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
  int depthPeekRequests = 0;
  bool depthPeekActive = true;
  // The depth snapshot: width x height 24-bit values, age in milliseconds.
  std::vector<uint32_t> snapshot;
  uint32_t snapshotWidth = 0, snapshotHeight = 0;
  uint32_t snapshotAgeMs = 0;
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

namespace efb_copy {
bool readback_supported(uint32_t copyFormat);
}

// The depth snapshot pass: no pipeline is built yet, so no sample count has one (tests may say
// otherwise) and the pass records nothing.
namespace tex_copy_conv {
bool has_depth_snapshot_pipeline(uint32_t sampleCount);
void set_depth_snapshot_pipelines(bool available);
void depth_snapshot(WGPUCommandEncoder encoder, WGPUTextureView depth, uint32_t sampleCount, WGPUTextureView target);
}  // namespace tex_copy_conv

void depth_peek_request();
// The depth peek is switched on; it has a request waiting for the frame.
bool depth_peek_enabled();
bool depth_peek_pending();
bool depth_peek_read(uint16_t x, uint16_t y, uint32_t* depth);
bool depth_peek_read_region(uint16_t x, uint16_t y, uint16_t width, uint16_t height, uint32_t* values,
                            uint32_t maxAgeMs);

}  // namespace ruvive::gfx

namespace ruvive::gx {


}  // namespace ruvive::gx
