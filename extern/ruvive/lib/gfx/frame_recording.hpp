// Frame recording: the start of a frame (pass 0 "EFB" with the GX clear colour and depth and the
// GX viewport and scissor as its first commands), the current packet and pass, closing passes
// into ops, the end-of-recording steps, the frame-statistics switch, and the staging and upload
// entry points every recorded byte goes through.
#pragma once

#include <cstdint>

#include "gfx/recording_interim.hpp"
#include "gfx/staging.hpp"

namespace ruvive::gfx {

// ---- Frame-statistics switch ------------------------------------------------------------------

// Whether ZK2_FRAME_STATS exists (any value, the empty string included).
bool frame_stats_from_env();
bool frame_stats_enabled();
// On turns the switch on; off returns it to the environment's answer.
void set_frame_stats(bool on);

// ---- Frame start and end ----------------------------------------------------------------------

// The EFB pass's clear depth for the GX 24-bit clear depth z: depth runs reversed.
constexpr float efb_clear_depth(uint32_t z) { return 1.0f - static_cast<float>(z & 0xFFFFFFu) / 16777215.0f; }

// Makes the packet current, resets the per-frame state and opens pass 0 "EFB".
void start_frame_recording(detail::FramePacket& packet, uint32_t slot);
detail::FramePacket* current_frame_packet();
// True inside a frame; otherwise warns "{name}: called outside an active frame".
bool require_active_frame(const char* name);
bool frame_recording_active();
bool pass_recording_active();
uint64_t current_frame_slot();
inline constexpr uint32_t kNoPass = 0xFFFFFFFFu;
uint32_t current_pass_index();
// The pass receiving commands (null when none).
PassRecord* current_pass();

// Seals the pass and appends its op; submits it when asked. Returns the op's index.
uint32_t close_pass(detail::FramePacket& packet, uint32_t pass_index, bool submit);
// Fills an op with the packet's fill levels and upload counts.
Op make_frame_op(const detail::FramePacket& packet, uint8_t kind, uint32_t index);
// Appends a command to the current pass; appending to a sealed pass is fatal.
void append_pass_command(DrawCommand command);

// The kit's end-frame step, after the FIFO was drained: ends the current pass.
void finish();
// Set by the end-frame step, read and cleared by finish.
void set_eyes_only_permission(bool allowed);

namespace recorder {
// Closes recording: totals into the packet, spill growth requests; the recorder is idle after.
ClosedFrame end_frame();
}  // namespace recorder

// Releases the recorder's state at shutdown.
void shutdown_frame_recording();

// ---- Staging and uploads ----------------------------------------------------------------------

// Each returns a staging range (0 outside a frame, kStagingFailed when the kind is full).
uint64_t push_verts(const void* data, size_t length, size_t alignment);
uint64_t push_indices(const void* data, size_t length, size_t alignment);
uint64_t push_storage(const void* data, size_t length);
uint64_t push_uniform(const void* data, size_t length);
// Reserves 8 KiB of uniform staging to fill in place (null and kStagingFailed on failure).
uint64_t map_uniform(uint8_t** out);
void trim_uniform(uint64_t& range, uint64_t new_size);
uint32_t uniform_aligned_size(uint32_t size);
ByteBuffer* current_vertex_window();
ByteBuffer* current_index_window();
// The staging space of a kind in the current packet (its window, spill and limits).
StagingSpace staging_space(detail::FramePacket& packet, uint32_t kind);
// Entries in the uniform de-duplication map.
size_t uniform_dedup_entries();

void queue_geometry_upload(uint32_t destination_offset, const void* data, uint32_t size);
bool queue_resident_upload(uint8_t target, uint32_t destination_offset, const void* data, uint64_t length);
// Stages `row_count` rows of `row_bytes` (256 bytes apart) and records their copy into the
// destination texture (its reference is taken over).
void queue_texture_upload(const void* rows, uint32_t row_bytes, uint32_t row_count,
                          const WGPUTexelCopyTextureInfo& destination, const WGPUExtent3D& extent);

}  // namespace ruvive::gfx
