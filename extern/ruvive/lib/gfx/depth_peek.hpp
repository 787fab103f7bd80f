// Depth peek: the game's CPU reads of EFB depth. When asked, a replayed EFB pass's depth is turned
// into a grid of 24-bit GX Z values at the EFB's logical size (0 near, 0xFFFFFF far), copied into
// a mappable buffer and, once mapped after the frame's submit, kept on the CPU with its arrival
// time. Readers always get that copy, one frame old or more.
#pragma once

#include <cstdint>
#include <vector>

#include "webgpu/wgpu_decls.h"

namespace ruvive::gfx::depth_peek {

// The shader's 32-byte parameter block.
struct Params {
  uint32_t dstSize[2] = {0, 0};
  uint32_t srcSize[2] = {0, 0};
  float offset[2] = {0, 0};
  float scale[2] = {1, 1};
};
static_assert(sizeof(Params) == 32);

// How a grid of `grid` cells maps onto a depth texture of `source` texels in an EFB scale mode
// (2 unscaled, 1 stretched, any other fitted to the EFB's aspect ratio).
Params compute_params(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t gridWidth, uint32_t gridHeight,
                      int32_t scaleMode);
// The source texel a grid cell reads under these parameters.
void source_texel(const Params& params, uint32_t cellX, uint32_t cellY, uint32_t* x, uint32_t* y);
// Bytes per row of a read-back of `width` values: packed for the compute path, padded to 256 for
// the render-target path.
uint32_t bytes_per_row(uint32_t width, bool fallback);

// Builds the layouts and pipelines when the device has core features (graphics initialisation).
void initialize();
// Resets, releases every GPU object and switches the peek off (graphics shutdown).
void shutdown();
// Forgets the request, its time limit, the CPU copy and the slots' states; keeps GPU objects.
void reset();

// A plain request (the console's Z read): honoured by the next EFB pass replayed at least
// 33,333,333 ns after the previous plain peek.
void request();
bool is_requested();
bool is_requested_unchecked();
bool enabled();
// A pass of the frame being recorded was closed for a forced peek.
void note_forced_peek();
// This frame's flat image must be drawn for the peek: a plain request is pending, or a pass of
// the frame was closed for a forced peek. Asked once per frame at its end; takes the frame's mark.
bool needs_frame();

bool read_value(uint16_t x, uint16_t y, uint32_t* value);
bool read_rect(uint16_t x, uint16_t y, uint16_t width, uint16_t height, uint32_t* values, uint32_t maxAgeMs);
// Replaces the CPU copy, as if it had arrived `ageNs` ago.
void set_values(uint32_t width, uint32_t height, std::vector<uint32_t> values, int64_t ageNs = 0);
// Tests without a device: switches requests and recording on or off.
void enable_for_test(bool on);

// Render worker: encodes a peek of a pass's depth (right after the pass), and starts the maps of
// every recorded slot after the frame's submit.
void record(WGPUCommandEncoder encoder, WGPUTextureView depth, uint32_t depthWidth, uint32_t depthHeight,
            uint32_t sampleCount, bool forced);
void map_readbacks();

}  // namespace ruvive::gfx::depth_peek
