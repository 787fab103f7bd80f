// The recorded frame: its passes with their commands and requests, the ops the render worker
// encodes one by one, the staging windows and spill buffers, and the upload records.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gfx/byte_buffer.hpp"
#include "gfx/textures.hpp"
#include "webgpu/gpu/handle.hpp"
#include "webgpu/wgpu_decls.h"

namespace ruvive::gfx {

// A scan peek request (the request record the scan peek reads back).
struct ScanPeekRequest {
  uint64_t destinations[3];
  uint64_t result;
  int32_t rect[4];
  uint32_t width, height;
  uint8_t flag0, flag1;
  uint32_t allOnes;
  uint32_t zero[2];
};

// An EFB copy read-back request (32 bytes as the command carries it): the requester's 32-bit
// change counter, its memory area and the bytes it offers there, and the copy's size and GX format.
struct CopyReadbackRequest {
  uint64_t sequence, destination;
  uint32_t capacity, width, height, format;
};

// ---- Encoder tasks and custom draws -------------------------------------------------------------

inline constexpr uint32_t kEncoderTaskPayloadBytes = 160;

struct EncoderTask {
  uint64_t type = 0;  // an encoder-task type handle
  uint8_t payload[kEncoderTaskPayloadBytes] = {};
  uint32_t size = 0;
};


// ---- Shared frame buffers -----------------------------------------------------------------------

enum StagingStream : uint32_t { kStreamVertex = 0, kStreamUniform = 1, kStreamIndex = 2, kStreamStorage = 3 };
inline constexpr uint32_t kStagingStreams = 4;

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
  uint8_t payload_kind = 1;    // 1 GX draw, 2 clear draw; 0 drops the bound-state cache after the draw
  std::shared_ptr<void> payload;
  uint32_t payload_size = 0;
  uint64_t draw_type = 0;      // custom draws: a draw-type handle
  bool multiview_compiled = false;
};

struct ColorAttachment {
  uint8_t target_kind = 2;  // 0 the scene and offscreen targets
  uint32_t layers = 1;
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

// A palette conversion the replay runs before the pass.
struct PaletteConversion {
  uint8_t kind = 0;
  TextureHandle textures[3];
};

// One eye's replay target of a stereo pass.
struct EyePassTarget {
  webgpu::Ref<WGPUTextureView> color;
  webgpu::Ref<WGPUTextureView> resolve_target;
  webgpu::Ref<WGPUTextureView> depth;
  uint32_t width = 0, height = 0;
  webgpu::Ref<WGPUTexture> color_texture;   // multisampled when samples > 1
  webgpu::Ref<WGPUTexture> single_texture;  // the single-sample image
  webgpu::Ref<WGPUTextureView> single_view;  // a sampling view of the single-sample image
  webgpu::Ref<WGPUTexture> depth_texture;
  uint32_t samples = 1;
};

struct PassRecord {
  bool active = true;
  bool sealed = false;  // closed into an op: nothing may be appended
  WGPUColor clear_color{0, 0, 0, 0};  // the GX clear colour the pass starts from
  float gx_clear_depth = 1.0f;        // the GX clear depth (0 near, 1 far) for depth-clear draws
  bool discardable = false;           // does nothing the frame needs: the replay skips it
  bool stereo = false;      // replayed per eye
  bool mono_only = false;   // never replayed per eye
  bool multiview_pass = false;
  bool foveated = false;    // the eyes draw into their foveated views
  bool eyes_only = false;
  bool multiview_allowed = false;
  uint32_t width = 0, height = 0;  // the first colour attachment's extent
  uint32_t sample_count = 1;
  std::vector<ColorAttachment> colors;
  bool has_depth = false;
  bool has_stencil = false;
  bool has_draws = false;   // a draw or custom draw was recorded
  bool efb_pass = false;    // renders to the scene targets
  bool break_mark = false;  // closed so the depth peek can read the depth so far
  DepthAttachment depth;
  EyePassTarget eyes[2];
  std::string name;
  std::vector<DrawCommand> draws;
  webgpu::Ref<WGPUTexture> color_texture;  // the single-sample colour texture (copies, snapshots)
  webgpu::Ref<WGPUTextureView> resolved_color_view;
  webgpu::Ref<WGPUTexture> depth_texture;
  webgpu::Ref<WGPUTextureView> depth_read_view;
  // The EFB copy request (at most one: a copy closes the pass).
  bool has_copy = false;
  EfbCopy copy;
  TextureHandle copy_destination;
  TextureHandle eye_copies[2];  // the destination's copies for each eye (replayed per eye)
  uint64_t eye_copy_uv[2] = {};  // each eye's own UV transform of the copy (0: `copy_uv`)
  uint64_t copy_uv = 0;        // staging range of the copy's UV transform
  bool copy_mips = false;
  uint64_t copy_mip_uv = 0;
  uint8_t copy_mode = 0;       // 0 plain, 1 HDR (tone-mapped), 2 linear
  uint64_t copy_tone = 0;
  int32_t copy_face = -1;
  uint64_t copy_face_uv = 0;
  bool depth_peek = false;
  bool read_back = false;
  CopyReadbackRequest readback_request{};
  bool scan_peek = false;
  ScanPeekRequest scan_peek_request{};
  // The eye image a scan peek reads in place of the EFB when the pass is replayed per eye (-1:
  // the EFB), and its rectangle in that image.
  int32_t scan_peek_eye = -1;
  int32_t scan_peek_eye_rect[4] = {};
  std::vector<PaletteConversion> palette_conversions;
  // Conversions of the left and right eye copies, run after the pass's own.
  std::vector<PaletteConversion> eye_palette_conversions[2];
  bool color_snapshot = false;
  webgpu::Ref<WGPUTexture> snapshot;  // receives the resolved colour at the pass's end
  webgpu::Ref<WGPUTextureView> snapshot_view;
  bool depth_snapshot = false;
  webgpu::Ref<WGPUTextureView> depth_snapshot_view;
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
  std::deque<std::shared_ptr<TextureCopy>> texture_copies;
  std::deque<std::shared_ptr<EncoderTask>> encoder_tasks;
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
  bool per_eye_passes = false;  // some pass of the frame is replayed per eye
};

}  // namespace detail

// The packet being recorded and its frame slot, handed to the end of the frame.
struct ClosedFrame {
  detail::FramePacket* packet = nullptr;
  uint32_t slot = 0;
};

}  // namespace ruvive::gfx
