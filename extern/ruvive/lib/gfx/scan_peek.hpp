// Scan peek: a small block of the EFB read back asynchronously, one id byte (the EFB alpha the
// scan visor draws its ids into) and one 24-bit GX depth per output cell. The replay resolves the
// rectangle on the GPU and copies it into one of two mappable slots; after the frame's present the
// slots are mapped and their callbacks write the cells into the requester's memory, bracketed by
// its change counter (odd while writing, the next even value after). A statistics line about the
// ids seen (the EFB alpha peek) follows every 32nd delivery.
//
// The recorded request (`ScanPeekRequest`) carries: destinations = ids, depth high words (big-
// endian 16-bit), depth low bytes; result = the change counter; rect = the EFB rectangle;
// width, height = the output cells; flag0 = quiet; allOnes = the eye (-1: the EFB).
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/frame_packet.hpp"
#include "webgpu/wgpu_decls.h"

namespace ruvive::gfx::scan_peek {

// Records the GPU part of one peek of a single image (render worker): `color` is a single-sample
// colour texture, `depth` its depth texture or null, `multisampled_view` the multisampled colour
// view when `sample_count` is 2 or more (sample 0 is read), `layer` the array layer read.
void issue(WGPUCommandEncoder encoder, WGPUTexture color, WGPUTexture depth, uint32_t sample_count,
           const ScanPeekRequest& request, WGPUTextureView multisampled_view, uint32_t layer);
// Starts mapping every copied slot (render worker, after the frame's submit and present).
void map_pending();
// Forgets the requests of slots not yet delivered (GX reset, graphics shutdown); waits for a
// delivery under way.
void drop_pending();
// The same for the requests whose arrays or counter lie in [begin, begin + size).
void cancel_range(const void* begin, size_t size);
// Releases pipelines, sampler and slot objects (graphics shutdown).
void shutdown();

// The clamped source rectangle of a request on a source of that size: x and y in [0, size - 1],
// width and height at least 1 and inside the source.
struct Rect {
  uint32_t x = 0, y = 0, width = 0, height = 0;
};
Rect clamp_rect(const int32_t rect[4], uint32_t source_width, uint32_t source_height);
// GX 24-bit depth of a stored (reversed) depth.
uint32_t gx_z24(float depth);

// Resolved texels of a slot, as the map callbacks see them (depth null when the source had none).
struct ResolvedTexels {
  const uint8_t* ids = nullptr;    // RGBA8, the alpha byte is the id
  const uint8_t* depth = nullptr;  // R32Float
  uint32_t row_pitch = 0;
  uint32_t width = 0, height = 0;
};
// Writes the cells of a request into the requester's memory (bracketed by its counter). False
// when nothing was written.
bool deliver(const ScanPeekRequest& request, const ResolvedTexels& texels);

uint64_t deliveries();
uint32_t busy_slots();

// Tests without a device: a free slot takes a request (its clamped rectangle the texels' size)
// as if it were being mapped, with the next issue number; completion reads `texels` in place of
// the mapped buffers, slot by slot, in the order given.
bool stage_for_test(const ScanPeekRequest& request, uint32_t width, uint32_t height, bool has_depth);
void complete_for_test(uint32_t slot, WGPUMapAsyncStatus status, const ResolvedTexels& texels);

}  // namespace ruvive::gfx::scan_peek
