// EFB copies on the processor side: the registry of copy textures, reused frame after frame, and
// the latest copy per destination address that texture binding looks up.
#pragma once

#include <cstdint>
#include <string>

#include "gfx/frame_packet.hpp"

namespace ruvive::gx {

struct CopyDescriptor {
  float pbrTone[3][4];
  uint8_t linear;
};

struct CopyTextureKey {
  uint64_t destination;
  uint32_t width, height, format;
  bool mipmapped;
  bool linear;
  bool operator==(const CopyTextureKey&) const = default;
  template <typename H>
  friend H AbslHashValue(H h, const CopyTextureKey& k) {
    return H::combine(std::move(h), k.destination, k.width, k.height, k.format, k.mipmapped, k.linear);
  }
};

struct CopyTextureEntry {
  gfx::TextureHandle texture;
  uint32_t copies = 0;
  uint32_t logicalWidth = 0, logicalHeight = 0;
  uint64_t serial = 0;
};

struct CopyTextureByAddress {
  uint64_t address;
  gfx::TextureHandle texture;
  uint32_t copies;
  uint32_t logicalWidth, logicalHeight;
  uint64_t serial;
};

// The copy handler of BP 0x52 (not a display copy): copies the current target into the texture
// that stands for the destination address.
void copy_efb_to_texture(uint64_t destination, bool clear);
// GX_RUVIVE_CAPTURE_PBR_MAP_FACE: copies the copy source into one face of the PBR environment map.
void capture_pbr_map_face(uint8_t face);
// The copy target size in target pixels.
void scaled_copy_size(uint32_t* width, uint32_t* height);
// Reads an environment variable as a flag: unset gives the default; empty, "0", "false", "off"
// and "no" (any case) give false; anything else true.
bool env_flag(const char* name, bool fallback);

// The latest copy's texture for an address when its logical size matches, and its record.
gfx::TextureHandle find_copy_texture(uint64_t address, uint32_t width, uint32_t height);
const CopyTextureByAddress* find_copy(uint64_t address, uint32_t width, uint32_t height);
// Empties the registry (GX shutdown) and restarts the copy serials.
void reset_copy_textures();

// For tests: entries for an address, total entries, and the latest-copy record.
size_t copy_texture_count(uint64_t address);
size_t copy_texture_count();
// Calls of invalidate_texture_data since start-up.
uint64_t texture_data_invalidations();
const CopyTextureByAddress* latest_copy(uint64_t address);

}  // namespace ruvive::gx
