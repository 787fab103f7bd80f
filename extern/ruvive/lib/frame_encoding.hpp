// Encoding of a recorded frame on the render worker: each op's staging uploads, then the op
// itself (an EFB render pass, a texture copy or an encoder task), and the bound-state cache the
// GX draw functions use inside a pass.
#pragma once

#include <cstdint>

#include "gfx/frame_packet.hpp"
#include "gfx/op_executor_interim.hpp"
#include "gfx/registries.hpp"
#include "gfx/resources.hpp"

namespace ruvive::gfx {

// ---- Frame ops and staging uploads ------------------------------------------------------------

void encode_op(WGPUCommandEncoder encoder, detail::FramePacket& packet, const Op& op);
// Copies what the op depends on and was not copied yet; false when there was nothing to copy.
bool encode_staging_copies(WGPUCommandEncoder encoder, detail::FramePacket& packet, const Op& op);
void execute_encoder_task(WGPUCommandEncoder encoder, detail::FramePacket& packet, const EncoderTask& task);

// One stream range split at the staging capacity, widened to 4-byte boundaries.
struct StreamCopyPlan {
  uint64_t start = 0;         // first byte, rounded down to 4
  uint64_t stop = 0;          // end, rounded up to 4
  uint64_t staging_bytes = 0; // copied from the staging buffer at stream base + start
  uint64_t spill_start = 0;   // first byte of the spill copy (max(start, capacity))
  uint64_t spill_bytes = 0;   // bytes of the spill buffer, stop - spill_start
};
StreamCopyPlan plan_stream_copy(uint64_t done, uint64_t end, uint64_t capacity);
// Copies [done, end) of a stream to `destination` at `destination_base`; done becomes end.
// Reports the lowest and highest destination offsets written (unchanged when nothing was).
void copy_stream_range(WGPUCommandEncoder encoder, const FrameStaging& staging, uint32_t stream, uint64_t& done,
                       uint64_t end, WGPUBuffer destination, uint64_t destination_base, uint64_t* lowest,
                       uint64_t* highest);
// Bytes per row of a texture upload: rounded up to a multiple of 256.
constexpr uint32_t upload_bytes_per_row(uint32_t bytes_per_row) { return (bytes_per_row + 255u) & ~255u; }

// ---- Render passes ----------------------------------------------------------------------------

void encode_pass(WGPUCommandEncoder encoder, const PassRecord& pass, uint32_t index);
// A single-sampled, non-stereo pass with no draws, no clears, no resolve and store-only
// attachments changes nothing on the GPU.
bool pass_can_be_left_out(const PassRecord& pass);
WGPULoadOp resolve_load_op(WGPULoadOp load, bool clear);

struct ScissorBox {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScissorBox&) const = default;
};
// A scissor clamped to the EFB.
ScissorBox clamp_scissor(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t efb_width,
                         uint32_t efb_height);
// A scissor scaled from the EFB to an eye target, corners rounded half away from zero, negative
// corners at 0, clamped to the target.
ScissorBox scale_eye_scissor(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t efb_width,
                             uint32_t efb_height, uint32_t eye_width, uint32_t eye_height);
// Depth runs reversed: the viewport's [near, far] becomes [1 - far, 1 - near].
struct DepthRange {
  float min = 0, max = 1;
};
constexpr DepthRange reversed_depth_range(float near_depth, float far_depth) { return {1.0f - far_depth, 1.0f - near_depth}; }

// ---- Bound-state cache (render worker) ---------------------------------------------------------

using PipelineLookup = WGPURenderPipeline (*)(uint64_t id);
// The pipeline cache's lookup of compiled pipelines (null: none compiled yet).
void set_pipeline_lookup(PipelineLookup lookup);
using BindGroupLookup = WGPUBindGroup (*)(uint64_t id);
void set_bind_group_lookup(BindGroupLookup lookup);

void reset_bound_state();
bool bind_pipeline(uint64_t id, WGPURenderPassEncoder pass);
// Group 1 with the uniform block's and the immediates' dynamic offsets (the second is not used
// when the device takes immediates directly).
void bind_group1(WGPURenderPassEncoder pass, WGPUBindGroup group, uint32_t uniform_offset, uint32_t immediate_offset);
void bind_group2(WGPURenderPassEncoder pass, uint64_t id, bool first_flag, bool second_flag);
void forget_bind_group2();
void bind_index_buffer(WGPURenderPassEncoder pass, WGPUBuffer buffer, uint64_t offset, uint64_t size,
                       WGPUIndexFormat format);
void bind_vertex_buffer(WGPURenderPassEncoder pass);
void bind_group0(WGPURenderPassEncoder pass, bool alternate);
uint32_t pipeline_misses();

}  // namespace ruvive::gfx
