// Palette conversion: a colour-indexed texture drawn through its palette (TLUT) on the GPU into an
// RGBA8 texture, one full-screen triangle per request, run by the pass replay before the pass
// whose draws sample the result.
#pragma once

#include <cstdint>

#include "gfx/frame_packet.hpp"
#include "webgpu/wgpu_decls.h"

namespace ruvive::gfx::tex_palette_conv {

// How the index texture stores its indices: a signed-integer texture (Direct), or an
// unsigned-normalised one holding index / 255 (FromFloat8) or index / 15 (FromFloat4).
enum Variant : uint8_t { kDirect = 0, kFromFloat8 = 1, kFromFloat4 = 2 };

// One conversion: the index texture, the RGBA8 destination of its size, and the palette texture
// (one texel per entry in row 0).
struct Request {
  uint8_t variant = kFromFloat8;
  TextureHandle index_texture;
  TextureHandle destination;
  TextureHandle palette_texture;
};
// A recorded pass request: its kind is the variant, its textures the index texture, the
// destination and the palette, in that order.
Request from_recorded(const PaletteConversion& recorded);

// The shader of a variant (tests).
const char* variant_label(uint8_t variant);
const char* fragment_source(uint8_t variant);

void initialize();
void shutdown();
bool ready();
// Records one conversion pass (render worker). An unknown variant is fatal.
void convert(WGPUCommandEncoder encoder, const Request& request);

}  // namespace ruvive::gfx::tex_palette_conv
