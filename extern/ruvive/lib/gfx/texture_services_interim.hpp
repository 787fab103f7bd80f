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



}  // namespace ruvive::gfx

namespace ruvive::gx {


}  // namespace ruvive::gx
