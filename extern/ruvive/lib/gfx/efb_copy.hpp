// EFB copy read-back to main memory: a pass holding an EFB copy can ask for the copy's pixels in
// the requester's memory. The render worker copies the copy target into one of two mappable
// buffers; after the frame is submitted the buffer is mapped and its callback converts the texels
// into the GX copy format's bytes, bracketed by the requester's change counter (odd while
// writing, the next even value after).
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/frame_packet.hpp"
#include "webgpu/wgpu_decls.h"

namespace ruvive::gfx {

using EfbReadbackRequest = CopyReadbackRequest;

namespace efb_copy {

// GX copy formats the read-back produces: I8, RGB565, A8, R8, G8, B8.
uint32_t bytes_per_texel(uint32_t gxFormat);
bool can_read_back(uint32_t gxFormat);

// Records the GPU copy of the copy target into a free slot (render worker). A request that cannot
// be served is skipped (a warning once a run), one finding both slots busy is dropped silently.
// `converted`: the copy target holds the conversion pass's output (an intensity copy is then
// read as it is, not converted again).
void read_back(WGPUCommandEncoder encoder, WGPUTexture copyTarget, const EfbReadbackRequest& request,
               bool converted = false);
// Starts mapping every copied slot (render worker, after the frame's submit and present).
void map_pending();
// Forgets the requests of slots not yet delivered, so that no map callback writes into memory the
// requester frees (GX reset, graphics shutdown). Waits for a delivery that is under way.
void drop_pending();
// The same for the requests whose destination or change counter lies in [begin, begin + size).
void cancel_range(const void* begin, size_t size);
// Resets both slots and releases their buffers (graphics shutdown).
void shutdown();

// Mapped texels of a copy target, as the map callback sees them.
struct MappedTexels {
  const uint8_t* bytes = nullptr;
  uint32_t row_pitch = 0;
  uint32_t width = 0, height = 0;
  bool bgra = false;
  bool converted = false;  // texels written by the conversion pass: I8 reads its red byte
};
// Converts and writes one read-back into the requester's memory, bracketed by its counter.
// Returns the number of sampled texels whose alpha is non-zero, -1 when nothing was written.
int64_t deliver(const EfbReadbackRequest& request, const MappedTexels& texels);

// Slots in use (copied or mapping), and deliveries so far (tests, benchmark).
uint32_t busy_slots();
uint64_t deliveries();

// Tests without a device: a free slot takes a request as if its buffer were being mapped; the
// completion then reads `host` in place of the mapped buffer (every mapping slot).
bool stage_for_test(const EfbReadbackRequest& request, const MappedTexels& texels);
void complete_for_test(WGPUMapAsyncStatus status, const uint8_t* host);

}  // namespace efb_copy
}  // namespace ruvive::gfx
