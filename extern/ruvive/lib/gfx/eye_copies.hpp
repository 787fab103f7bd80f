// Per-eye EFB copies: a texture that receives copies from a pass replayed per eye gets a pair of
// eye copies (one texture per eye, or the two layers of one array texture), which later draws of
// each eye sample in its place; palette conversions of such copies run once per eye. Sets die
// with their source, after more than four frames unused, or at the stereo path's shutdown.
#pragma once

#include <array>
#include <cstdint>

#include "gfx/frame_packet.hpp"
#include "gfx/textures.hpp"

namespace ruvive::gfx {

struct EyeCopySize {
  uint32_t width = 0, height = 0;
  bool operator==(const EyeCopySize&) const = default;
};

// The source's size scaled by the ratio of the eye's EFB size to the mono EFB size, at least 1
// and at most `limit` (0: none).
EyeCopySize eye_copy_size(EyeCopySize source, EyeCopySize mono, EyeCopySize eye, uint32_t limit);

void begin_eye_copy_frame(bool stereo, bool multiview);
bool eye_copies_enabled();
uint64_t eye_copy_bind_generation();
// The copies of a copy taken per eye from a pass of `mono` size whose eyes have `eyes` sizes.
std::array<TextureHandle, 2> acquire_eye_copies(const TextureHandle& source, EyeCopySize mono,
                                                const EyeCopySize (&eyes)[2]);
// A copy into `source` was taken once: binds sample the source again.
void drop_eye_copies(const TextureRef* source);
// Fills one conversion per eye when the request's index texture has active eye copies.
bool split_palette_conversion_per_eye(const PaletteConversion& request, PaletteConversion (&out)[2]);
TextureHandle eye_copy(const TextureRef* source, uint32_t eye);
WGPUTextureView multiview_eye_copy_view(const TextureRef* source);
void clear_eye_copies();
size_t eye_copy_set_count();

// How eye copies are made (tests replace it; null restores the device's).
using EyeCopyMaker = std::array<TextureHandle, 2> (*)(const TextureRef& source, const EyeCopySize (&sizes)[2],
                                                      bool multiview);
void set_eye_copy_maker(EyeCopyMaker maker);

}  // namespace ruvive::gfx
