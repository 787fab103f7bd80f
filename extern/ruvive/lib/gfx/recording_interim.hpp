// Frame recording in its least form: the services the GX command processor hands its passes,
// staging pushes, copies and read-back requests to (nothing reaches a GPU; every call is kept in
// one record that tests inspect and steer: pass open, target size, HDR and stereo answers); the
// recorded frame's packet, op and pass records that the render worker encodes; the frame cycle's
// recording steps and encoder tasks pushed into the frame being recorded.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gfx/byte_buffer.hpp"
#include "webgpu/gpu/handle.hpp"
#include "webgpu/wgpu_decls.h"

namespace ruvive::gx {
struct CopyDescriptor;
}

namespace ruvive::gfx {

struct TextureHandle {
  uint64_t id = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t gxFormat = 0;
  uint32_t mipLevels = 1;
  std::string label;
};
using TextureRef = std::shared_ptr<TextureHandle>;

struct QueuedEfbCopy {
  TextureRef texture;
  int32_t rect[4];
  bool clearColor, clearAlpha, clearDepth;
  float color[4];
  float depth;
  uint32_t format;
  int32_t face;
  bool mipmapped;
  float pbrTone[3][4];
  uint8_t linear;
  bool efbWithoutAlpha;
};

struct ScanPeekRequest {
  uint64_t destinations[3];
  uint64_t result;
  int32_t rect[4];
  uint32_t width, height;
  uint8_t flag0, flag1;
  uint32_t allOnes;
  uint32_t zero[2];
};

struct CopyReadbackRequest {
  uint64_t source, destination;
  uint32_t size, width, height, format;
};


struct RecordingDouble {
  // Answers.
  bool passOpen = false;
  uint32_t targetWidth = 640, targetHeight = 480;
  bool targetsHdr = false;
  bool offscreen = false;
  bool hdrActive = false;
  bool hdrSwitchAllowed = true;
  bool stereo = false;
  // Pass values.
  uint8_t drawClass = 0;
  float vec3[3] = {};
  uint8_t record[32] = {};
  uint8_t slotBytes[2] = {0xFF, 0xFF};
  // What was handed over.
  std::vector<std::vector<float>> viewports;
  std::vector<std::vector<int32_t>> scissors;
  std::vector<QueuedEfbCopy> copies;
  std::vector<ScanPeekRequest> scanPeeks;
  std::vector<CopyReadbackRequest> readbacks;
  std::vector<std::pair<uint32_t, uint32_t>> offscreenBegins;
  int offscreenEnds = 0;
  int passSplits = 0;
  int hdrSwitches = 0;
};

RecordingDouble& recording_double();
void reset_recording_double();

// The kit's frame-active flag: the processor records nothing while it is false.
bool worker_accepts_passes();
void set_frame_active(bool active);

bool recording_pass_open();
void current_target_size(uint32_t* width, uint32_t* height);
bool pass_targets_hdr();
bool offscreen_active();
void begin_offscreen(uint32_t width, uint32_t height);
void end_offscreen();
void split_efb_pass();
void record_viewport(float left, float top, float width, float height, float nearZ, float farZ);
void record_scissor(int32_t left, int32_t top, int32_t width, int32_t height);
void queue_efb_copy(const TextureRef& texture, const int32_t rect[4], bool clearColor, bool clearAlpha,
                    bool clearDepth, const float color[4], float depth, uint32_t format, int32_t face,
                    bool mipmapped, const ::ruvive::gx::CopyDescriptor& descriptor, bool efbWithoutAlpha);
void attach_scan_peek(const ScanPeekRequest& request);
void attach_copy_readback(const CopyReadbackRequest& request);

uint8_t stereo_draw_class();
void set_stereo_draw_class(uint8_t tag);
void pass_vector3(float out[3]);
void set_pass_vector3(const float v[3]);
void pass_record(uint8_t out[32]);
void set_pass_record(const uint8_t record[32]);
void pass_bytes(uint8_t out[2]);
void set_pass_bytes(const uint8_t bytes[2]);

bool hdr_scene_active();
bool switch_hdr_scene(bool on, bool restart);
bool stereo_active();

// ---- Frame packets ---------------------------------------------------------------------------------


// ---- Encoder tasks and custom draws -------------------------------------------------------------

inline constexpr uint32_t kEncoderTaskPayloadBytes = 160;

struct EncoderTask {
  uint64_t type = 0;  // an encoder-task type handle
  uint8_t payload[kEncoderTaskPayloadBytes] = {};
  uint32_t size = 0;
};

// Handed to encoder-task and custom-draw callbacks; the handles stay valid for the call.
// ---- Shared frame buffers -----------------------------------------------------------------------

enum StagingStream : uint32_t { kStreamVertex = 0, kStreamUniform = 1, kStreamIndex = 2, kStreamStorage = 3 };
inline constexpr uint32_t kStagingStreams = 4;

// The op executor's own buffers until recording owns them: the geometry cache buffer bound at
// vertex slot 0, the alternate group 0 and the default group 2 variants.
struct RecordingBuffers {
  webgpu::Ref<WGPUBuffer> geometry;
  webgpu::Ref<WGPUBindGroup> group0_alternate;
  webgpu::Ref<WGPUBindGroup> default_group2[4];
};
RecordingBuffers& recording_buffers();

// Where a frame's staging data lies: the first `capacity` bytes of each stream in the staging
// buffer at its base; bytes beyond that were spilled to memory by the recorder.
struct FrameStaging {
  webgpu::Ref<WGPUBuffer> buffer;
  uint32_t capacity[kStagingStreams] = {};
  uint64_t staging_base[kStagingStreams] = {};  // the stream's offset in the staging buffer
  uint64_t gpu_base[kStagingStreams] = {};      // the stream's offset in its shared buffer
  uint64_t texture_region_start = 0;
  std::vector<uint8_t> spill[kStagingStreams];  // stream bytes from `capacity` on
};

// The resident-buffer tracking of the texture layer: written ranges of the vertex and storage
// buffers. Off unless a tracker is installed.
using ResidentRangeFn = void (*)(uint32_t stream, uint64_t lowest, uint64_t highest);
void set_resident_buffer_tracking(ResidentRangeFn tracker);
ResidentRangeFn resident_buffer_tracking();

// ---- EFB passes ---------------------------------------------------------------------------------

struct PassRecord;

// A draw function of the GX layer: its payload, the pass encoder and the pass.
// eye: -1 for the flat pass, 0 or 1 for an eye's pass.
using DrawFn = void (*)(const void* payload, WGPURenderPassEncoder pass, const PassRecord& record, int eye);

struct DrawCommand {
  enum Type : uint8_t { kViewport = 0, kScissor = 1, kDraw = 2, kCustomDraw = 3 };
  Type type = kViewport;
  float viewport[6] = {};      // x, y, width, height, near, far
  int32_t scissor[4] = {};     // x, y, width, height
  DrawFn draw = nullptr;
  uint8_t payload_kind = 1;    // 0 drops the bound-state cache after the draw
  std::shared_ptr<const void> payload;
  uint32_t payload_size = 0;
  uint64_t draw_type = 0;      // custom draws: a draw-type handle
  bool multiview_compiled = false;
};

struct ColorAttachment {
  webgpu::Ref<WGPUTextureView> view;
  webgpu::Ref<WGPUTextureView> resolve_target;
  bool clear = false;
  WGPULoadOp load = WGPULoadOp_Undefined;  // undefined: clear when `clear`, else load
  WGPUStoreOp store = WGPUStoreOp_Store;
  WGPUColor clear_color{0, 0, 0, 0};
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
};

struct DepthAttachment {
  webgpu::Ref<WGPUTextureView> view;
  bool has_depth_ops = true;
  bool clear_depth = false;
  WGPULoadOp depth_load = WGPULoadOp_Undefined;
  WGPUStoreOp depth_store = WGPUStoreOp_Store;
  float depth_clear = 0.0f;
  bool has_stencil_ops = false;
  bool clear_stencil = false;
  WGPULoadOp stencil_load = WGPULoadOp_Undefined;
  WGPUStoreOp stencil_store = WGPUStoreOp_Store;
  uint32_t stencil_clear = 0;
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
};

struct EfbCopy {
  webgpu::Ref<WGPUTexture> destination;
  uint32_t width = 0, height = 0;  // destination size
  uint32_t format = 0;             // the console's texture format
  uint32_t mip_count = 1;
  int32_t rect[4] = {};            // source rectangle
  uint32_t conversion = 0;
  bool generate_mips = false;
  int32_t probe = -1;
};

// One eye's replay target of a stereo pass.
struct EyePassTarget {
  webgpu::Ref<WGPUTextureView> color;
  webgpu::Ref<WGPUTextureView> resolve_target;
  webgpu::Ref<WGPUTextureView> depth;
  uint32_t width = 0, height = 0;
};

struct PassRecord {
  bool active = true;
  bool sealed = false;  // closed into an op: nothing may be appended
  WGPUColor clear_color{0, 0, 0, 0};  // the GX clear colour the pass starts from
  float gx_clear_depth = 1.0f;        // the GX clear depth (0 near, 1 far) for depth-clear draws
  bool discarded = false;
  bool stereo = false;
  bool eyes_only = false;
  bool multiview_allowed = false;
  uint32_t width = 0, height = 0;  // EFB size
  uint32_t sample_count = 1;
  std::vector<ColorAttachment> colors;
  bool has_depth = false;
  DepthAttachment depth;
  EyePassTarget eyes[2];
  std::string name;
  std::vector<DrawCommand> draws;
  webgpu::Ref<WGPUTexture> color_texture;  // the EFB colour texture (copies, snapshots)
  bool has_copy = false;
  EfbCopy copy;
  bool depth_peek = false;
  bool read_back = false;
  bool scan_peek = false;
  webgpu::Ref<WGPUTexture> snapshot;
  bool depth_snapshot = false;
};

// ---- Frame packet ---------------------------------------------------------------------------------

struct TextureCopy {
  webgpu::Ref<WGPUTexture> source;
  webgpu::Ref<WGPUTexture> destination;
  WGPUExtent3D extent{0, 1, 1};
};

struct UploadMarks {
  uint32_t streams[kStagingStreams] = {};
  uint64_t texture_region = 0;
  uint32_t geometry = 0;
  uint32_t buffer_copies = 0;
  uint32_t texture_uploads = 0;
};

struct Op {
  enum Kind : uint8_t { kPass = 0, kTextureCopy = 1, kEncoderTask = 2 };
  uint8_t kind = kPass;
  uint32_t pass_index = 0;
  std::shared_ptr<PassRecord> pass;
  std::shared_ptr<TextureCopy> copy;
  std::shared_ptr<EncoderTask> task;
  UploadMarks marks;
  bool dispatched = false;  // handed to the render worker while recording
};

struct GeometryUpload {
  uint32_t stream_offset = 0;
  uint32_t length = 0;
  uint64_t destination_offset = 0;
};

struct BufferCopy {
  webgpu::Ref<WGPUBuffer> source;
  uint32_t target = 0;  // 0 vertex, 1 index, otherwise storage
  uint64_t destination_offset = 0;
  uint64_t size = 0;
  std::vector<uint8_t> bytes;  // the data, zero-filled to `size`
};

struct TextureUpload {
  uint64_t source_offset = 0;
  uint32_t bytes_per_row = 0;
  uint32_t rows_per_image = 0;
  WGPUTexelCopyTextureInfo destination{};
  webgpu::Ref<WGPUTexture> destination_texture;  // keeps destination.texture alive
  WGPUExtent3D extent{0, 1, 1};
  webgpu::Ref<WGPUBuffer> own_buffer;  // otherwise the frame's staging buffer
};

namespace detail {

struct FramePacket {
  std::deque<std::shared_ptr<PassRecord>> passes;  // never move once appended
  std::vector<Op> ops;
  UploadMarks uploaded;  // what has been copied to the GPU so far
  std::vector<GeometryUpload> geometry_uploads;
  std::vector<BufferCopy> buffer_copies;
  std::vector<TextureUpload> texture_uploads;
  std::vector<std::function<void()>> after_submit;
  FrameStaging* staging = nullptr;
  std::unique_ptr<FrameStaging> owned_staging;  // the recorder's spill buffers (staging points here)
  // Set by the frame cycle: the five staging windows (vertex, uniform, index, storage, texture
  // uploads), serial, frame number, staging buffer, command encoder and statistics in FrameStats
  // order from draws to textureUploadBytes.
  ByteBuffer windows[5];
  uint64_t serial = 0;
  uint32_t frame_number = 0;
  uint64_t staging_index = 0;
  webgpu::Ref<WGPUCommandEncoder> encoder;
  uint32_t stats[8] = {};
};

}  // namespace detail

// ---- Recording steps of the frame cycle ---------------------------------------------------------

// The packet being recorded and its frame slot.
struct ClosedFrame {
  detail::FramePacket* packet = nullptr;
  uint32_t slot = 0;
};
void begin_recording(detail::FramePacket& packet, uint32_t slot);
ClosedFrame close_recording();
void after_close_recording(detail::FramePacket& packet);
void shutdown_recording();
bool frame_in_progress();
// Encodes a closed frame's ops on the render worker (the replay).
void replay_frame(WGPUCommandEncoder encoder, detail::FramePacket& packet);
// Records an encoder task into the frame being recorded (after publishing the FIFO, so it follows
// every GX command written before it); false, with a warning, for handle 0, an unregistered
// type, a null payload with a size, a payload over 160 bytes or outside a frame.
bool push_encoder_task(uint64_t type, const void* payload, uint32_t size);

// The render-every mode's counters (frames rendered in full for an EFB copy, of them with a
// read-back, copies skipped because their destination was fresh).
struct RenderEveryCounters {
  uint32_t fullFrames = 0;
  uint32_t readbackFrames = 0;
  uint32_t skippedCopies = 0;
};
RenderEveryCounters render_every_counters();

}  // namespace ruvive::gfx
