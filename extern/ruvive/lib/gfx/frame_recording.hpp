// Frame recording: the start of a frame (pass 0 "EFB" with the GX clear colour and depth and the
// GX viewport and scissor as its first commands), the current packet and pass, closing passes
// into ops, the end-of-recording steps, the frame-statistics switch, and the staging and upload
// entry points every recorded byte goes through.
#pragma once

#include <cstdint>

#include "gfx/frame_packet.hpp"
#include "gfx/staging.hpp"
#include "gx/efb_clear.hpp"
#include "webgpu/gpu/gpu.hpp"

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
// The start of recording's reset of the slot's snapshot use count.
void reset_pass_snapshot_uses(uint64_t slot);
// Releases every slot's snapshot pool (shutdown).
void drop_pass_snapshots();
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

// The kit's end-frame step, after the FIFO was drained: ends the current pass.
void finish();
// Set by the end-frame step, read and cleared by finish.
void set_eyes_only_permission(bool allowed);

namespace recorder {
// Closes recording: totals into the packet, spill growth requests; the recorder is idle after.
ClosedFrame end_frame();
}  // namespace recorder

// Releases the recorder's state at shutdown: snapshot pools, offscreen targets, a suspended pass.
void shutdown_recording();
// Draws recorded since start-up.
uint64_t lifetime_draw_total();

namespace detail {
// The recorder's module state (recording thread only).
struct RecorderState {
  FramePacket* packet = nullptr;
  uint64_t slot = 0;
  uint32_t current_pass = 0xFFFFFFFFu;
  // [0] draws, [1 + min(class, 12)] draws per draw class, [14] merged draws, [15] working passes.
  int counters[16] = {};
  bool offscreen_active = false;
  bool hdr_scene_active = false;
  bool hdr_scene_started = false;
  // The EFB pass moved aside while offscreen passes are recorded, and its viewport and scissor.
  std::shared_ptr<PassRecord> suspended;
  float saved_viewport[6] = {};
  int32_t saved_scissor[4] = {};
  // The last viewport and scissor recorded into the current pass.
  float viewport[6] = {};
  int32_t scissor[4] = {};
  webgpu::TargetTexture offscreen_color;
  webgpu::TargetTexture offscreen_depth;
  // The held encoder-task pair: the passes before and after the task, and whether a draw after
  // the task tested against depth written before it.
  uint32_t pass_before = 0;
  uint32_t pass_after = 0;
  bool late_depth = false;
  // The smallest GX depth (0 near, 1 far) a depth write of the frame can have produced so far.
  float depth_floor = 1.0f;
};
RecorderState& recorder();
}  // namespace detail

// ---- Render passes ----------------------------------------------------------------------------

// Binds the pass to the scene targets (the HDR scene target while the HDR scene is active).
void attach_scene_targets(PassRecord& pass);
// The scene colour target of the current mode and its single-sample resolve target.
const webgpu::TargetTexture& scene_color_target();
// The current pass's first colour attachment's extent; outside a pass the scene target's size.
void current_pass_size(uint32_t* width, uint32_t* height);
uint32_t current_pass_sample_count();
bool is_offscreen_active();
bool is_hdr_scene_active();
bool hdr_scene_pass_current();
// Discardable: no copy, snapshot, scan peek, draw, depth clear or colour clear.
bool pass_is_discardable(const PassRecord& pass);
void decide_discardable(PassRecord& pass);
// A new pass on the previous pass's attachments, contents loaded, requests and flags reset.
std::shared_ptr<PassRecord> pass_on_same_attachments(const PassRecord& previous, const char* name);
// The current viewport and scissor become the current pass's next two commands.
void record_view_state();
// Opens an "EFB" pass continuing on the previous pass's attachments (contents loaded).
void continue_efb_pass(const PassRecord& previous);
// Closes the EFB pass where the depth peek must read the depth so far and continues it.
void break_efb_pass();
bool set_hdr_scene(bool on, bool rebind);
void end_pass_processing(PassRecord& pass, bool discard_resolved_color, bool discard_depth);
bool needs_depth(const PassRecord& pass);
// Offscreen rendering: the EFB pass is suspended while offscreen passes are recorded.
void begin_offscreen(uint32_t width, uint32_t height);
bool create_pass(uint32_t width, uint32_t height);
void suspend_efb();
void start_offscreen(uint32_t width, uint32_t height);
void finish_current_offscreen();
void end_offscreen();
void restore_efb();
// The offscreen target pool: one colour and depth pair per size, kept for the recorder's life.
struct OffscreenTargets {
  webgpu::TargetTexture color;
  webgpu::TargetTexture depth;
};
OffscreenTargets offscreen_targets(uint32_t width, uint32_t height);
void drop_offscreen_targets();
size_t offscreen_target_pool_size();

// Opening a pass from a full description (closes the current pass first); its viewport and
// scissor cover it and are its first commands.
struct PassDescriptor {
  const char* name = "";
  webgpu::Ref<WGPUTextureView> view;
  webgpu::Ref<WGPUTextureView> resolve_target;
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
  uint32_t width = 0, height = 0, layers = 1;
  WGPULoadOp load = WGPULoadOp_Undefined;  // Clear sets the attachment's clear flag
  WGPUStoreOp store = WGPUStoreOp_Store;
  double clear_color[4] = {};
  webgpu::Ref<WGPUTextureView> depth_view;
  WGPUTextureFormat depth_format = WGPUTextureFormat_Undefined;
  uint32_t sample_count = 1;
  WGPULoadOp depth_load = WGPULoadOp_Undefined;
  WGPUStoreOp depth_store = WGPUStoreOp_Store;
  float clear_depth = 0.0f;
  WGPULoadOp stencil_load = WGPULoadOp_Undefined;
  WGPUStoreOp stencil_store = WGPUStoreOp_Store;
  uint32_t stencil_clear = 0;
  bool has_depth = false;
  bool has_stencil = false;
};
void begin_pass(const PassDescriptor& descriptor);
// Closes the current pass with submission; no pass is current after it.
void end_pass();

// ---- Pass snapshots ---------------------------------------------------------------------------

struct CopyTone;

// One entry of a frame slot's snapshot pool: the colour texture a pass's resolved colour is
// copied into at its end, and the single-channel float texture its depth is drawn into.
struct PassSnapshot {
  webgpu::TargetTexture color;
  uint32_t color_samples = 0;  // the sample count of the pass the colour entry was made for
  webgpu::TargetTexture depth;
};
// The next entry of the current slot's pool, its textures (re)made for the size and format asked.
PassSnapshot& acquire_pass_snapshot(uint32_t width, uint32_t height, WGPUTextureFormat format, uint32_t samples,
                                    bool color, bool depth);
// Entries of the current slot's pool handed out this frame, and the pool's size.
uint32_t pass_snapshot_uses();
size_t pass_snapshot_pool_size();
struct PassResolve {
  webgpu::Ref<WGPUTextureView> color_view;
  webgpu::Ref<WGPUTextureView> depth_view;
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
  uint32_t width = 0, height = 0;
};
// Snapshots what the current pass drew so far (the pass is closed and continued, or an offscreen
// pass ends); later draws may sample the views. False outside a pass.
bool resolve_pass(bool want_color, bool want_depth, PassResolve* result);
// Copies the whole current pass into the destination (no clear) and, where depth snapshots are
// possible, snapshots its depth into the view returned.
bool capture_scene_texture(TextureHandle destination, const CopyTone* conversion,
                           webgpu::Ref<WGPUTextureView>* depth_view);

// ---- Pass commands, draws and requests --------------------------------------------------------

inline constexpr uint32_t kDrawPayloadBytes = 160;
// A GX draw command carries the GX layer's whole draw record.
inline constexpr uint32_t kGxDrawPayloadBytes = 176;
// Draw kinds of a "Draw" command.
inline constexpr uint8_t kGxDraw = 1;
inline constexpr uint8_t kClearDraw = 2;

// The only way commands enter a pass: dropped with a warning without a pass, fatal on a sealed one.
void append_command(DrawCommand command);
// Record a change, skipping repeats (a NaN never repeats).
void set_viewport(float x, float y, float width, float height, float near_depth, float far_depth);
void set_scissor(int32_t x, int32_t y, int32_t width, int32_t height);
// The replay of a GX draw record on the pass encoder (installed by the GX layer).
void set_gx_draw_callback(DrawFn callback);
// Records a GX draw (176 bytes of the GX layer's draw record).
void record_gx_draw(const void* record);
// The last command of the current pass when it is a GX draw (its 176 bytes), else null.
uint8_t* last_gx_draw();
void count_merged_draw();
// The clear draw payload: pipeline, colour, depth, multiview pipeline, rectangle, pass size.
using ClearDrawData = clear::DrawPayload;
void record_clear_draw(const ClearDrawData& data);
bool push_custom_draw(uint64_t type, const void* payload, uint64_t size);
// Optional tone parameters of a copy from the HDR scene: three rows of four values.
struct CopyTone {
  float rows[3][4] = {};
  bool linear = false;
};
void record_efb_copy(TextureHandle destination, const int32_t rect[4], bool clear_color, bool clear_alpha,
                     bool clear_depth, float color[4], float depth, uint32_t format, int32_t face, bool mips,
                     const CopyTone* tone, bool opaque_alpha);
void record_scan_peek(const ScanPeekRequest& request);
void record_efb_readback(const CopyReadbackRequest& request);
void record_palette_conversion(PaletteConversion request);
// Every draw of the pass is scissored inside the rectangle, and it has no custom draw.
bool draws_inside(const PassRecord& pass, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// The inverse of the HDR tone curve for a display value.
float inverse_tone_curve(const float p[12], float x);
// The kit's switch that forbids streaming frames (requests needing streaming are dropped).
void set_streaming_refused(bool refused);

// ---- Encoder tasks and texture copies ---------------------------------------------------------

bool push_encoder_task(uint64_t type, const void* payload, uint64_t size);
// Mode 0 plain, 1 overwrite depth, 2 hold the pass and the task until the depth use is known.
bool record_encoder_task(uint64_t type, const void* payload, uint64_t size, uint8_t mode);
bool record_encoder_task_overwriting(uint64_t task_type, const void* task_payload, uint64_t task_size,
                                     uint64_t draw_type, uint8_t mode, const void* draw_payload, uint64_t draw_size,
                                     bool leave_hdr);
void track_late_depth(bool depth_test, bool depth_write);
void record_texture_copy(TextureCopy copy);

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
// Where the next unaligned push of a kind would land (0xFFFFFFFF outside a frame), and whether
// `n` more bytes fit the kind's frame space.
uint64_t staging_end(uint32_t kind);
// The most bytes a kind may stage in the frame, and the bytes staged so far (0 outside a frame).
uint64_t staging_capacity(uint32_t kind);
uint64_t staging_in_use(uint32_t kind);
bool staging_fits(uint32_t kind, uint64_t n);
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
