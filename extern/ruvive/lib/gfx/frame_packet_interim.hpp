// A recorded frame in its least form: the ops the render worker encodes in order, the EFB pass
// records with their draw lists, the staging streams with their upload lists, the shared frame
// buffers, and the registries of encoder-task and custom-draw types.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "webgpu/gpu/handle.hpp"
#include "webgpu/wgpu_decls.h"

namespace ruvive::gfx {

// ---- Encoder tasks and custom draws -------------------------------------------------------------

inline constexpr uint32_t kEncoderTaskPayloadBytes = 160;

struct EncoderTask {
  uint32_t type = 0;
  uint8_t payload[kEncoderTaskPayloadBytes] = {};
  uint32_t size = 0;
};

// Handed to encoder-task and custom-draw callbacks; the handles stay valid for the call.
struct EncoderContext {
  WGPUDevice device = nullptr;
  WGPUQueue queue = nullptr;
  WGPUBuffer vertex = nullptr;
  WGPUBuffer index = nullptr;
  WGPUBuffer uniform = nullptr;
  WGPUBuffer storage = nullptr;
};

using EncodeTaskFn = void (*)(const EncoderContext& context, WGPUCommandEncoder encoder, const void* payload,
                              uint32_t size, void* user);
using AfterSubmitTaskFn = void (*)(const EncoderContext& context, const void* payload, uint32_t size, void* user);

struct EncoderTaskType {
  EncodeTaskFn encode = nullptr;
  void* user = nullptr;
  AfterSubmitTaskFn after_submit = nullptr;
  bool registered = false;
};

void register_encoder_task_type(uint32_t type, EncodeTaskFn encode, AfterSubmitTaskFn after_submit, void* user);
const EncoderTaskType* find_encoder_task_type(uint32_t type);

struct DrawContext {
  EncoderContext buffers;
  std::vector<WGPUTextureFormat> color_formats;
  uint32_t sample_count = 1;
  WGPUTextureFormat depth_format = WGPUTextureFormat_Undefined;
};
using CustomDrawFn = void (*)(const DrawContext& context, WGPURenderPassEncoder pass, const void* payload,
                              uint32_t size, void* user);
struct DrawType {
  CustomDrawFn draw = nullptr;
  void* user = nullptr;
  bool registered = false;
};
void register_draw_type(uint32_t type, CustomDrawFn draw, void* user);
const DrawType* find_draw_type(uint32_t type);

// ---- Shared frame buffers -----------------------------------------------------------------------

enum StagingStream : uint32_t { kStreamVertex = 0, kStreamUniform = 1, kStreamIndex = 2, kStreamStorage = 3 };
inline constexpr uint32_t kStagingStreams = 4;

struct SharedResources {
  webgpu::Ref<WGPUBuffer> buffers[kStagingStreams];  // vertex, uniform, index, storage
  webgpu::Ref<WGPUBuffer> geometry;                  // bound at vertex slot 0; geometry uploads land here
  webgpu::Ref<WGPUBindGroup> group0;
  webgpu::Ref<WGPUBindGroup> group0_alternate;
  webgpu::Ref<WGPUBindGroup> default_group2[4];
};
SharedResources& shared_resources();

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
  uint32_t draw_type = 0;      // custom draws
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
  std::vector<Op> ops;
  UploadMarks uploaded;  // what has been copied to the GPU so far
  std::vector<GeometryUpload> geometry_uploads;
  std::vector<BufferCopy> buffer_copies;
  std::vector<TextureUpload> texture_uploads;
  std::vector<std::function<void()>> after_submit;
  FrameStaging* staging = nullptr;
};

}  // namespace detail
}  // namespace ruvive::gfx
