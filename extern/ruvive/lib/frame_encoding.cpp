#include "frame_encoding.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fmt/format.h"
#include "gfx/depth_peek.hpp"
#include "gfx/efb_copy.hpp"
#include "gfx/gpu_profiler.hpp"
#include "gfx/overdraw.hpp"
#include "gfx/scan_peek.hpp"
#include "gfx/staging.hpp"
#include "gfx/tex_copy_conv.hpp"
#include "gfx/tex_palette_conv.hpp"
#include "log.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx {
namespace {

constexpr LogModule kLog{"ruvive::gfx"};

// A labelled span of encoder commands; the GPU profiler reads the labels.
class ProfileScope {
 public:
  ProfileScope(WGPUCommandEncoder encoder, const char* label) : encoder_(encoder) {
    wgpuCommandEncoderPushDebugGroup(encoder_, {label, WGPU_STRLEN});
  }
  ~ProfileScope() { wgpuCommandEncoderPopDebugGroup(encoder_); }
  ProfileScope(const ProfileScope&) = delete;
  ProfileScope& operator=(const ProfileScope&) = delete;

 private:
  WGPUCommandEncoder encoder_;
};

EncoderContext encoder_context() {
  const SharedResources& shared = *shared_resources();
  EncoderContext context;
  context.device = webgpu::gpu_device;
  context.queue = webgpu::gpu_queue;
  context.vertex = shared.vertexBuffer;
  context.index = shared.indexBuffer;
  context.uniform = shared.uniformBuffer;
  context.storage = shared.storageBuffer;
  return context;
}

void widen(uint64_t& lowest, uint64_t& highest, uint64_t from, uint64_t to) {
  lowest = std::min(lowest, from);
  highest = std::max(highest, to);
}

bool marks_ahead(const UploadMarks& op, const UploadMarks& done) {
  for (uint32_t s = 0; s < kStagingStreams; ++s) {
    if (op.streams[s] > done.streams[s]) return true;
  }
  return op.geometry > done.geometry || op.buffer_copies > done.buffer_copies ||
         op.texture_uploads > done.texture_uploads || op.texture_region > done.texture_region;
}

// ---- Bound-state cache ------------------------------------------------------------------------

struct BoundState {
  uint64_t pipeline = 0;
  bool has_pipeline = false;
  WGPUBindGroup group1 = nullptr;
  uint32_t group1_offsets[2] = {};
  uint64_t group2 = 0;
  int default_group2 = -1;  // first flag of the bound default group, -1 none
  WGPUBuffer index_buffer = nullptr;
  uint64_t index_offset = 0;
  uint64_t index_size = 0;
  WGPUIndexFormat index_format = WGPUIndexFormat_Undefined;
  bool vertex_bound = false;
  int group0 = -1;  // 0 shared, 1 alternate
};
BoundState g_bound;
PipelineLookup g_pipeline_lookup = nullptr;
BindGroupLookup g_bind_group_lookup = nullptr;
std::atomic<uint32_t> g_pipeline_misses{0};
std::atomic<bool> g_warned_read_back{false};

// The EFB-to-target scale of a pass replayed into an eye (1 on an axis whose EFB size is 0).
struct EyeScale {
  double x = 1.0, y = 1.0;
  int eye = -1;
  uint32_t width = 0, height = 0;  // the eye target
};

void set_viewport(WGPURenderPassEncoder pass, const float* v, const EyeScale& scale) {
  const DepthRange depth = reversed_depth_range(v[4], v[5]);
  wgpuRenderPassEncoderSetViewport(pass, float(v[0] * scale.x), float(v[1] * scale.y), float(v[2] * scale.x),
                                   float(v[3] * scale.y), depth.min, depth.max);
}

ScissorBox scissor_for(const DrawCommand& command, const PassRecord& record, const EyeScale& scale) {
  if (scale.eye < 0) {
    return clamp_scissor(command.scissor[0], command.scissor[1], command.scissor[2], command.scissor[3], record.width,
                         record.height);
  }
  return scale_eye_scissor(command.scissor[0], command.scissor[1], command.scissor[2], command.scissor[3],
                           record.width, record.height, scale.width, scale.height);
}

void encode_draw_list(WGPURenderPassEncoder pass, const PassRecord& record, const EyeScale& scale) {
  reset_bound_state();
  bind_group0(pass, false);
  bind_group2(pass, 0, false, false);
  const DrawCommand* viewport = nullptr;
  ScissorBox scissor;
  bool has_scissor = false;
  for (const DrawCommand& command : record.draws) {
    switch (command.type) {
      case DrawCommand::kViewport:
        set_viewport(pass, command.viewport, scale);
        viewport = &command;
        break;
      case DrawCommand::kScissor:
        scissor = scissor_for(command, record, scale);
        wgpuRenderPassEncoderSetScissorRect(pass, scissor.x, scissor.y, scissor.width, scissor.height);
        has_scissor = true;
        break;
      case DrawCommand::kDraw:
        if (command.draw) command.draw(command.payload.get(), pass, record, scale.eye);
        if (command.payload_kind == 0) reset_bound_state();
        break;
      case DrawCommand::kCustomDraw: {
        if (scale.eye >= 0) break;  // custom draws are not replayed per eye
        if (const DrawTypeLookup type = find_draw_type(command.draw_type); type.found) {
          DrawContext context;
          context.buffers = encoder_context();
          for (const ColorAttachment& color : record.colors) context.color_formats.push_back(color.format);
          context.sample_count = record.sample_count;
          context.depth_format = record.has_depth ? record.depth.format : WGPUTextureFormat_Undefined;
          type.draw(context, pass, command.payload.get(), command.payload_size, type.user);
        }
        reset_bound_state();
        bind_group0(pass, false);
        bind_group2(pass, 0, false, false);
        if (viewport) set_viewport(pass, viewport->viewport, scale);
        if (has_scissor) wgpuRenderPassEncoderSetScissorRect(pass, scissor.x, scissor.y, scissor.width, scissor.height);
        break;
      }
    }
  }
}

// The depth attachment of a pass; `store` false discards depth and stencil afterwards.
WGPURenderPassDepthStencilAttachment depth_attachment(const PassRecord& pass, WGPUTextureView view, bool store) {
  WGPURenderPassDepthStencilAttachment depth{};
  const DepthAttachment& d = pass.depth;
  depth.view = view;
  if (d.has_depth_ops) {
    depth.depthLoadOp = resolve_load_op(d.depth_load, d.clear_depth);
    depth.depthStoreOp = store ? d.depth_store : WGPUStoreOp_Discard;
    depth.depthClearValue = d.depth_clear;
  }
  if (d.has_stencil_ops) {
    depth.stencilLoadOp = resolve_load_op(d.stencil_load, d.clear_stencil);
    depth.stencilStoreOp = store ? d.stencil_store : WGPUStoreOp_Discard;
    depth.stencilClearValue = d.stencil_clear;
  }
  return depth;
}

// One eye's pass: the eye's views with the first colour attachment's operations.
void encode_eye_pass(WGPUCommandEncoder encoder, const PassRecord& pass, uint32_t index, int eye) {
  const EyePassTarget& target = pass.eyes[eye];
  if (!target.color) return;
  WGPURenderPassColorAttachment color{};
  color.view = target.color;
  color.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  color.resolveTarget = target.resolve_target;
  color.loadOp = WGPULoadOp_Load;
  color.storeOp = WGPUStoreOp_Store;
  if (!pass.colors.empty()) {
    color.loadOp = resolve_load_op(pass.colors[0].load, pass.colors[0].clear);
    color.storeOp = pass.colors[0].store;
    color.clearValue = pass.colors[0].clear_color;
  }
  const WGPURenderPassDepthStencilAttachment depth = depth_attachment(pass, target.depth, !pass.eyes_only);
  const std::string label = fmt::format("Stereo eye {} pass {}", eye, index);
  WGPURenderPassDescriptor descriptor{};
  descriptor.label = {label.c_str(), label.size()};
  descriptor.colorAttachmentCount = 1;
  descriptor.colorAttachments = &color;
  descriptor.depthStencilAttachment = pass.has_depth && target.depth ? &depth : nullptr;
  descriptor.timestampWrites = webgpu::gpu_profiler_pass_timestamps(label);
  const auto encoder_pass =
      webgpu::Ref<WGPURenderPassEncoder>::adopt(wgpuCommandEncoderBeginRenderPass(encoder, &descriptor));
  EyeScale scale;
  scale.eye = eye;
  scale.width = target.width;
  scale.height = target.height;
  scale.x = pass.width == 0 ? 1.0 : double(target.width) / pass.width;
  scale.y = pass.height == 0 ? 1.0 : double(target.height) / pass.height;
  encode_draw_list(encoder_pass, pass, scale);
  wgpuRenderPassEncoderEnd(encoder_pass);
  reset_bound_state();
}

std::atomic<bool> g_warned_probe_copy{false};
std::atomic<bool> g_warned_msaa_depth_copy{false};

// The texture an EFB copy writes: the one given at replay, else the recorded destination's.
WGPUTexture copy_target(const PassRecord& pass) {
  if (pass.copy.destination) return pass.copy.destination;
  return pass.copy_destination ? pass.copy_destination->texture.get() : nullptr;
}

// What an EFB copy reads: the EFB, or one eye's image of a pass replayed per eye.
struct CopySource {
  WGPUTexture color_texture = nullptr;     // the single-sample colour image
  WGPUTextureView color_view = nullptr;    // a sampling view of it
  WGPUTextureView samples_view = nullptr;  // the multisampled colour view when sample_count > 1
  WGPUTextureView depth_view = nullptr;
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
  uint32_t sample_count = 1;
  uint32_t width = 0, height = 0;  // the image's size
  double fx = 1.0, fy = 1.0;       // the image's size over the pass's
};

// A copy runs one of three ways: a conversion pass when the console format has one and the
// destination is its RGBA8 texture (depth copies always), a blit pass when the copy is scaled or
// its destination's format differs from the source's, otherwise a plain texture copy. `uv` is the
// staging range of the copy's UV transform; `layer` the destination's array layer.
bool encode_copy_from(WGPUCommandEncoder encoder, const PassRecord& pass, const CopySource& from,
                      const TextureHandle& destination, WGPUTexture target, uint64_t uv, uint32_t layer) {
  const EfbCopy& copy = pass.copy;
  if (!target || !from.color_texture || !destination) return false;
  tex_copy_conv::TexCopyConvRequest request;
  request.format = copy.format;
  request.uv_offset = range_offset(uv);
  request.uv_size = range_size(uv);
  request.destination = destination;
  request.mode = pass.copy_mode;
  request.tone_offset = range_offset(pass.copy_tone);
  request.tone_size = range_size(pass.copy_tone);
  request.sample_count = 1;
  request.source = from.color_view;
  if (tex_copy_conv::is_depth_format(copy.format)) {
    request.source = from.depth_view;
    request.sample_count = std::max(from.sample_count, 1u);
    request.mode = tex_copy_conv::kModePlain;
    if (!request.source) return false;
    if (request.sample_count > 1 && !tex_copy_conv::has_depth_conversion_pipeline(copy.format, request.sample_count)) {
      if (!g_warned_msaa_depth_copy.exchange(true)) {
        kLog.warn("depth tex copy (format {}) from a {}x multisampled EFB is not supported; skipped", copy.format,
                  request.sample_count);
      }
      return false;
    }
    tex_copy_conv::convert(encoder, request);
    return true;
  }
  if (from.sample_count > 1 && tex_copy_conv::is_channel_copy_format(copy.format) && from.samples_view) {
    // Channel copies read sample 0, as the console's single-sample EFB holds it, not the resolve.
    request.source = from.samples_view;
    request.sample_count = from.sample_count;
    request.mode = tex_copy_conv::kModePlain;
    tex_copy_conv::convert(encoder, request);
    return true;
  }
  if (!request.source) return false;
  const WGPUTextureFormat destination_format = destination->format;
  if (tex_copy_conv::has_conversion_pipeline(copy.format) && destination_format == WGPUTextureFormat_RGBA8Unorm) {
    tex_copy_conv::convert(encoder, request);
    return true;
  }
  const int64_t rect_width = std::lround(std::max(copy.rect[2], 0) * from.fx);
  const int64_t rect_height = std::lround(std::max(copy.rect[3], 0) * from.fy);
  const bool scaled = destination->size.width != rect_width || destination->size.height != rect_height;
  if (scaled || destination_format != from.format || request.mode == tex_copy_conv::kModeHdr) {
    request.linear_filter = scaled ? 1 : 0;
    tex_copy_conv::blit(encoder, request);
    return true;
  }
  ProfileScope scope(encoder, "EFB copy");
  const uint32_t x = std::min(uint32_t(std::max(std::lround(copy.rect[0] * from.fx), 0L)), from.width);
  const uint32_t y = std::min(uint32_t(std::max(std::lround(copy.rect[1] * from.fy), 0L)), from.height);
  const uint32_t width = std::min(destination->size.width, from.width - x);
  const uint32_t height = std::min(destination->size.height, from.height - y);
  if (width == 0 || height == 0) return false;
  WGPUTexelCopyTextureInfo source{};
  source.texture = from.color_texture;
  source.origin = {x, y, 0};
  source.aspect = WGPUTextureAspect_All;
  WGPUTexelCopyTextureInfo destination_info{};
  destination_info.texture = target;
  destination_info.origin = {0, 0, layer};
  destination_info.aspect = WGPUTextureAspect_All;
  const WGPUExtent3D extent{width, height, 1};
  wgpuCommandEncoderCopyTextureToTexture(encoder, &source, &destination_info, &extent);
  return true;
}

// The copy of a pass replayed per eye, taken from each eye's image into that eye's copy with the
// eye's own UV transform when it has one, converted as the EFB's copy is.
void encode_eye_copies(WGPUCommandEncoder encoder, const PassRecord& pass) {
  // Multiview copies are the two layers of one texture.
  const bool layered = pass.eye_copies[0] && pass.eye_copies[1] &&
                       pass.eye_copies[0]->texture.get() == pass.eye_copies[1]->texture.get();
  for (uint32_t eye = 0; eye < 2; ++eye) {
    const TextureHandle& copy = pass.eye_copies[eye];
    const EyePassTarget& target = pass.eyes[eye];
    if (!copy || !copy->texture || !target.single_texture || target.width == 0 || target.height == 0) continue;
    CopySource from;
    from.color_texture = target.single_texture;
    from.color_view = target.single_view;
    from.samples_view = target.samples > 1 ? target.color.get() : nullptr;
    from.depth_view = target.depth;
    from.format = wgpuTextureGetFormat(target.single_texture);
    from.sample_count = target.samples;
    from.width = target.width;
    from.height = target.height;
    from.fx = pass.width == 0 ? 1.0 : double(target.width) / pass.width;
    from.fy = pass.height == 0 ? 1.0 : double(target.height) / pass.height;
    const uint64_t uv = pass.eye_copy_uv[eye] != 0 ? pass.eye_copy_uv[eye] : pass.copy_uv;
    static const bool debug = std::getenv("ZK2_DEBUG_EFB_COPY") != nullptr;
    if (debug) {
      kLog.info("eye {} copy '{}': fmt={} dst={}x{} format {} from {}x{} format {}", eye,
                copy->label != nullptr ? copy->label : "", pass.copy.format, copy->size.width, copy->size.height,
                uint32_t(copy->format), target.width, target.height, uint32_t(from.format));
    }
    encode_copy_from(encoder, pass, from, copy, copy->texture, uv, layered ? eye : 0);
  }
}

void encode_depth_peek(WGPUCommandEncoder encoder, const PassRecord& pass) {
  const WGPUTextureView depth = pass.depth_read_view ? pass.depth_read_view.get() : pass.depth.view.get();
  depth_peek::record(encoder, depth, pass.width, pass.height, pass.sample_count, pass.break_mark);
}

bool encode_efb_copy_level0(WGPUCommandEncoder encoder, const PassRecord& pass, uint32_t index) {
  const EfbCopy& copy = pass.copy;
  const WGPUTexture target = copy_target(pass);
  if (!target || !pass.color_texture) return false;
  static const bool debug = std::getenv("ZK2_DEBUG_EFB_COPY") != nullptr;
  if (debug) {
    const bool scaled = copy.width != uint32_t(std::max(copy.rect[2], 0)) || copy.height != uint32_t(std::max(copy.rect[3], 0));
    kLog.info("efb copy pass {} '{}': fmt={} rect=({},{},{},{}) src={}x{} dst={}x{} conv={} scale={} uniform={}+{} "
              "depth={} msaa={}",
              index, pass.name, copy.format, copy.rect[0], copy.rect[1], copy.rect[2], copy.rect[3], pass.width,
              pass.height, copy.width, copy.height, pass.copy_mode, scaled, range_offset(pass.copy_uv),
              range_size(pass.copy_uv), tex_copy_conv::is_depth_format(copy.format), pass.sample_count);
  }
  static const long skip = [] {
    const char* value = std::getenv("ZK2_SKIP_CONV_PASS");
    return value != nullptr ? std::strtol(value, nullptr, 10) : -1L;
  }();
  if (skip >= 0 && uint32_t(skip) == index) return false;
  if (copy.probe >= 0) {
    // Cube-face copies of the lighting probes are made by the render effects, not here.
    if (!g_warned_probe_copy.exchange(true)) kLog.warn("EFB copy to a probe face skipped: no probe target here");
    return false;
  }
  if (!pass.copy_destination) return false;  // the conversion and blit passes render into the destination's view
  CopySource from;
  from.color_texture = pass.color_texture;
  from.color_view = pass.resolved_color_view;
  from.samples_view = pass.sample_count > 1 && !pass.colors.empty() ? pass.colors[0].view.get() : nullptr;
  from.depth_view = pass.depth_read_view ? pass.depth_read_view.get() : pass.depth.view.get();
  from.format = pass.colors.empty() ? pass.copy_destination->format : pass.colors[0].format;
  from.sample_count = std::max(pass.sample_count, 1u);
  from.width = pass.width;
  from.height = pass.height;
  // The destination given at replay stands in for the recorded one's texture.
  return encode_copy_from(encoder, pass, from, pass.copy_destination, target, pass.copy_uv, 0);
}

// The copy, then its mips: each level blitted from the one above in the destination's format.
void encode_efb_copy(WGPUCommandEncoder encoder, const PassRecord& pass, uint32_t index) {
  if (!encode_efb_copy_level0(encoder, pass, index)) return;
  if (!pass.copy_mips || !pass.copy_destination || pass.copy_destination->mipCount < 2) return;
  ProfileScope scope(encoder, "EFB copy mips");
  tex_copy_conv::generate_mips(encoder, pass.copy_destination, range_offset(pass.copy_mip_uv),
                               range_size(pass.copy_mip_uv));
}

}  // namespace

// ---- Staging uploads --------------------------------------------------------------------------

StreamCopyPlan plan_stream_copy(uint64_t done, uint64_t end, uint64_t capacity) {
  StreamCopyPlan plan;
  if (done >= end) return plan;
  plan.start = done & ~uint64_t{3};
  plan.stop = (end + 3) & ~uint64_t{3};
  if (plan.start < capacity) plan.staging_bytes = std::min(capacity, plan.stop) - plan.start;
  if (plan.stop > capacity) {
    plan.spill_start = std::max(plan.start, capacity);
    plan.spill_bytes = plan.stop - plan.spill_start;
  }
  return plan;
}

void copy_stream_range(WGPUCommandEncoder encoder, const FrameStaging& staging, uint32_t stream, uint64_t& done,
                       uint64_t end, WGPUBuffer destination, uint64_t destination_base, uint64_t* lowest,
                       uint64_t* highest) {
  const StreamCopyPlan plan = plan_stream_copy(done, end, staging.capacity[stream]);
  if (plan.stop == 0) return;
  if (plan.staging_bytes > 0) {
    wgpuCommandEncoderCopyBufferToBuffer(encoder, staging.buffer, staging.staging_base[stream] + plan.start,
                                         destination, destination_base + plan.start, plan.staging_bytes);
  }
  if (plan.spill_bytes > 0) {
    WGPUBufferDescriptor descriptor{};
    descriptor.label = {"Spill Upload Buffer", WGPU_STRLEN};
    descriptor.usage = WGPUBufferUsage_MapWrite | WGPUBufferUsage_CopySrc;
    descriptor.size = plan.spill_bytes;
    descriptor.mappedAtCreation = true;
    auto spill = webgpu::Ref<WGPUBuffer>::adopt(wgpuDeviceCreateBuffer(webgpu::gpu_device, &descriptor));
    auto* bytes = static_cast<uint8_t*>(wgpuBufferGetMappedRange(spill, 0, size_t(plan.spill_bytes)));
    if (bytes != nullptr) {
      const std::vector<uint8_t>& spilled = staging.spill[stream];
      const uint64_t from = plan.spill_start - staging.capacity[stream];
      const uint64_t available = from < spilled.size() ? spilled.size() - from : 0;
      const uint64_t n = std::min<uint64_t>(available, plan.spill_bytes);
      if (n > 0) std::memcpy(bytes, spilled.data() + from, size_t(n));
      std::memset(bytes + n, 0, size_t(plan.spill_bytes - n));
    }
    wgpuBufferUnmap(spill);
    wgpuCommandEncoderCopyBufferToBuffer(encoder, spill, 0, destination, destination_base + plan.spill_start,
                                         plan.spill_bytes);
  }
  if (lowest && highest) widen(*lowest, *highest, destination_base + plan.start, destination_base + plan.stop);
  done = end;
}

bool encode_staging_copies(WGPUCommandEncoder encoder, detail::FramePacket& packet, const Op& op) {
  if (!marks_ahead(op.marks, packet.uploaded) || packet.staging == nullptr) return false;
  const FrameStaging& staging = *packet.staging;
  const RecordingBuffers& recording = recording_buffers();
  ProfileScope scope(encoder, "Staging copies");
  uint64_t vertex_low = UINT64_MAX, vertex_high = 0, storage_low = UINT64_MAX, storage_high = 0;
  for (uint32_t s = 0; s < kStagingStreams; ++s) {
    uint64_t done = packet.uploaded.streams[s];
    uint64_t* low = s == kStreamVertex ? &vertex_low : s == kStreamStorage ? &storage_low : nullptr;
    uint64_t* high = s == kStreamVertex ? &vertex_high : s == kStreamStorage ? &storage_high : nullptr;
    copy_stream_range(encoder, staging, s, done, op.marks.streams[s], shared_buffer(StagingKind(s)), staging.gpu_base[s], low,
                      high);
    packet.uploaded.streams[s] = std::max<uint32_t>(packet.uploaded.streams[s], uint32_t(done));
  }
  for (uint32_t i = packet.uploaded.geometry; i < op.marks.geometry && i < packet.geometry_uploads.size(); ++i) {
    const GeometryUpload& upload = packet.geometry_uploads[i];
    uint64_t done = upload.stream_offset;
    // Stream byte p lands at destination_offset + (p - stream_offset) in the geometry cache buffer.
    copy_stream_range(encoder, staging, kStreamVertex, done, uint64_t{upload.stream_offset} + upload.length,
                      recording.geometry, upload.destination_offset - upload.stream_offset, nullptr, nullptr);
  }
  for (uint32_t i = packet.uploaded.buffer_copies; i < op.marks.buffer_copies && i < packet.buffer_copies.size(); ++i) {
    const BufferCopy& copy = packet.buffer_copies[i];
    const uint32_t target = copy.target == 0 ? kStreamVertex : copy.target == 1 ? kStreamIndex : kStreamStorage;
    wgpuCommandEncoderCopyBufferToBuffer(encoder, copy.source, 0, shared_buffer(StagingKind(target)), copy.destination_offset,
                                         copy.size);
    if (target == kStreamVertex) widen(vertex_low, vertex_high, copy.destination_offset, copy.destination_offset + copy.size);
    if (target == kStreamStorage) widen(storage_low, storage_high, copy.destination_offset, copy.destination_offset + copy.size);
  }
  if (ResidentRangeFn tracker = resident_buffer_tracking()) {
    if (vertex_high > 0) tracker(kStreamVertex, vertex_low, vertex_high);
    if (storage_high > 0) tracker(kStreamStorage, storage_low, storage_high);
  }
  for (uint32_t i = packet.uploaded.texture_uploads; i < op.marks.texture_uploads && i < packet.texture_uploads.size();
       ++i) {
    const TextureUpload& upload = packet.texture_uploads[i];
    WGPUTexelCopyBufferInfo source{};
    source.buffer = upload.own_buffer ? upload.own_buffer.get() : staging.buffer.get();
    source.layout.offset = upload.own_buffer ? upload.source_offset : staging.texture_region_start + upload.source_offset;
    source.layout.bytesPerRow = upload_bytes_per_row(upload.bytes_per_row);
    source.layout.rowsPerImage = upload.rows_per_image;
    wgpuCommandEncoderCopyBufferToTexture(encoder, &source, &upload.destination, &upload.extent);
  }
  packet.uploaded.texture_region = std::max(packet.uploaded.texture_region, op.marks.texture_region);
  packet.uploaded.geometry = std::max(packet.uploaded.geometry, op.marks.geometry);
  packet.uploaded.buffer_copies = std::max(packet.uploaded.buffer_copies, op.marks.buffer_copies);
  packet.uploaded.texture_uploads = std::max(packet.uploaded.texture_uploads, op.marks.texture_uploads);
  return true;
}

void execute_encoder_task(WGPUCommandEncoder encoder, detail::FramePacket& packet, const EncoderTask& task) {
  const EncoderTaskTypeLookup type = find_encoder_task_type(task.type);
  if (!type.found) return;
  const EncoderContext context = encoder_context();
  type.callback(context, encoder, task.payload, task.size, type.user);
  if (type.afterSubmit != nullptr) {
    EncoderTask copy = task;
    packet.after_submit.push_back([copy, callback = type.afterSubmit, user = type.user] {
      EncoderContext after;
      after.device = webgpu::gpu_device;
      after.queue = webgpu::gpu_queue;
      callback(after, copy.payload, copy.size, user);
    });
  }
}

void encode_op(WGPUCommandEncoder encoder, detail::FramePacket& packet, const Op& op) {
  encode_staging_copies(encoder, packet, op);
  switch (op.kind) {
    case Op::kPass:
      if (op.pass) encode_pass(encoder, *op.pass, op.pass_index);
      break;
    case Op::kTextureCopy:
      if (op.copy) {
        ProfileScope scope(encoder, "Texture copy");
        WGPUTexelCopyTextureInfo source{};
        source.texture = op.copy->source;
        source.aspect = WGPUTextureAspect_All;
        WGPUTexelCopyTextureInfo destination{};
        destination.texture = op.copy->destination;
        destination.aspect = WGPUTextureAspect_All;
        wgpuCommandEncoderCopyTextureToTexture(encoder, &source, &destination, &op.copy->extent);
      }
      break;
    case Op::kEncoderTask:
      if (op.task) execute_encoder_task(encoder, packet, *op.task);
      break;
    default:
      break;
  }
}

// ---- Render passes ----------------------------------------------------------------------------

WGPULoadOp resolve_load_op(WGPULoadOp load, bool clear) {
  if (load != WGPULoadOp_Undefined) return load;
  return clear ? WGPULoadOp_Clear : WGPULoadOp_Load;
}

bool pass_can_be_left_out(const PassRecord& pass) {
  if (pass.sample_count > 1 || pass.stereo) return false;
  for (const DrawCommand& command : pass.draws) {
    if (command.type == DrawCommand::kDraw || command.type == DrawCommand::kCustomDraw) return false;
  }
  for (const ColorAttachment& color : pass.colors) {
    if (color.clear || resolve_load_op(color.load, false) == WGPULoadOp_Clear || color.store != WGPUStoreOp_Store ||
        color.resolve_target) {
      return false;
    }
  }
  if (pass.has_depth) {
    const DepthAttachment& d = pass.depth;
    if (d.has_depth_ops && resolve_load_op(d.depth_load, d.clear_depth) == WGPULoadOp_Clear) return false;
    if (d.has_stencil_ops && resolve_load_op(d.stencil_load, d.clear_stencil) == WGPULoadOp_Clear) return false;
  }
  return true;
}

ScissorBox clamp_scissor(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t efb_width,
                         uint32_t efb_height) {
  // Negative values would wrap to huge unsigned rectangles: they count as 0.
  const uint32_t ux = uint32_t(std::max(x, 0));
  const uint32_t uy = uint32_t(std::max(y, 0));
  ScissorBox box;
  box.x = std::min(ux, efb_width);
  box.y = std::min(uy, efb_height);
  box.width = std::min(efb_width - box.x, uint32_t(std::max(width, 0)));
  box.height = std::min(efb_height - box.y, uint32_t(std::max(height, 0)));
  return box;
}

ScissorBox scale_eye_scissor(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t efb_width,
                             uint32_t efb_height, uint32_t eye_width, uint32_t eye_height) {
  const double sx = efb_width == 0 ? 1.0 : double(eye_width) / efb_width;
  const double sy = efb_height == 0 ? 1.0 : double(eye_height) / efb_height;
  const auto corner = [](double value, uint32_t limit) {
    const double rounded = std::round(value);  // halves away from zero
    return uint32_t(std::clamp(rounded, 0.0, double(limit)));
  };
  const uint32_t x0 = corner(x * sx, eye_width);
  const uint32_t y0 = corner(y * sy, eye_height);
  const uint32_t x1 = corner((double(x) + width) * sx, eye_width);
  const uint32_t y1 = corner((double(y) + height) * sy, eye_height);
  return {x0, y0, x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0};
}

void encode_pass(WGPUCommandEncoder encoder, const PassRecord& pass, uint32_t index) {
  if (!pass.active) return;
  if (pass.discardable) {
    // Nothing of the pass is wanted but a depth peek asked for in it.
    if (pass.efb_pass && (pass.depth_peek || pass.break_mark) && pass.has_depth) encode_depth_peek(encoder, pass);
    return;
  }
  // The pass's draws sample what its palette conversions produce.
  for (const PaletteConversion& conversion : pass.palette_conversions) {
    tex_palette_conv::convert(encoder, tex_palette_conv::from_recorded(conversion));
  }
  for (const auto& eye_list : pass.eye_palette_conversions) {
    for (const PaletteConversion& conversion : eye_list) {
      tex_palette_conv::convert(encoder, tex_palette_conv::from_recorded(conversion));
    }
  }
  // A pass recorded before the scene targets exist (no device, or before the first resize) has
  // nothing to render into.
  const bool has_targets = !pass.colors.empty() && pass.colors[0].view;
  if (has_targets && !pass_can_be_left_out(pass) && !(pass.stereo && pass.eyes_only)) {
    const std::string label = pass.name.empty() ? fmt::format("Render pass {}", index)
                                                : fmt::format("{} {}", pass.name, index);
    std::vector<WGPURenderPassColorAttachment> colors;
    for (const ColorAttachment& color : pass.colors) {
      WGPURenderPassColorAttachment attachment{};
      attachment.view = color.view;
      attachment.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
      attachment.resolveTarget = color.resolve_target;
      attachment.loadOp = resolve_load_op(color.load, color.clear);
      attachment.storeOp = color.store;
      attachment.clearValue = color.clear_color;
      colors.push_back(attachment);
    }
    const WGPURenderPassDepthStencilAttachment depth = depth_attachment(pass, pass.depth.view, true);
    const std::string zone = fmt::format("EFB pass {}", index);
    WGPURenderPassDescriptor descriptor{};
    descriptor.label = {label.c_str(), label.size()};
    descriptor.colorAttachmentCount = colors.size();
    descriptor.colorAttachments = colors.data();
    descriptor.depthStencilAttachment = pass.has_depth && pass.depth.view ? &depth : nullptr;
    descriptor.timestampWrites = webgpu::gpu_profiler_pass_timestamps(zone);
    const auto occlusion =
        webgpu::Ref<WGPUQuerySet>::adopt(overdraw_begin_pass(index, pass.width, pass.height, pass.sample_count));
    descriptor.occlusionQuerySet = occlusion;
    const auto encoder_pass =
        webgpu::Ref<WGPURenderPassEncoder>::adopt(wgpuCommandEncoderBeginRenderPass(encoder, &descriptor));
    encode_draw_list(encoder_pass, pass, EyeScale{});
    wgpuRenderPassEncoderEnd(encoder_pass);
    overdraw_end_pass();
  }
  if (pass.efb_pass && (pass.depth_peek || pass.break_mark) && pass.has_depth) encode_depth_peek(encoder, pass);
  if (pass.stereo) {
    // This device offers no multiview, so a stereo pass is replayed once per eye.
    encode_eye_pass(encoder, pass, index, 0);
    encode_eye_pass(encoder, pass, index, 1);
  }
  if (pass.has_copy) encode_efb_copy(encoder, pass, index);
  if (pass.read_back && pass.has_copy) {
    const bool converted = pass.copy_destination && pass.copy_destination->format == WGPUTextureFormat_RGBA8Unorm &&
                           tex_copy_conv::has_conversion_pipeline(pass.copy.format) &&
                           copy_needs_conversion(pass.copy.format);
    efb_copy::read_back(encoder, copy_target(pass), pass.readback_request, converted);
  }
  if (pass.scan_peek && pass.efb_pass) {
    ScanPeekRequest request = pass.scan_peek_request;
    const int32_t eye = pass.stereo && pass.scan_peek_eye >= 0 ? pass.scan_peek_eye & 1 : -1;
    if (eye >= 0 && pass.eyes[eye].single_texture) {
      // What the eye shows there: its single-sample image, and its depth when not multisampled.
      const EyePassTarget& target = pass.eyes[eye];
      request.allOnes = uint32_t(eye);
      std::memcpy(request.rect, pass.scan_peek_eye_rect, sizeof request.rect);
      scan_peek::issue(encoder, target.single_texture, target.samples > 1 ? nullptr : target.depth_texture.get(), 1,
                       request, nullptr, 0);
    } else {
      request.allOnes = 0xFFFFFFFFu;  // the EFB, not an eye image
      const WGPUTextureView multisampled =
          pass.sample_count > 1 && !pass.colors.empty() ? pass.colors[0].view.get() : nullptr;
      scan_peek::issue(encoder, pass.color_texture, pass.depth_texture, pass.sample_count, request, multisampled, 0);
    }
  }
  if (pass.read_back && !pass.has_copy && !g_warned_read_back.exchange(true)) {
    kLog.warn("EFB copy read-back dropped: the pass it was requested in has no EFB copy");
  }
  if (pass.stereo && pass.has_copy && pass.copy.probe < 0 && pass.eye_copies[0]) {
    ProfileScope scope(encoder, "Stereo eye copies");
    encode_eye_copies(encoder, pass);
  }
  if (pass.snapshot && pass.color_texture) {
    ProfileScope scope(encoder, "Pass snapshot");
    WGPUTexelCopyTextureInfo source{};
    source.texture = pass.color_texture;
    source.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyTextureInfo destination{};
    destination.texture = pass.snapshot;
    destination.aspect = WGPUTextureAspect_All;
    const WGPUExtent3D extent{pass.width, pass.height, 1};
    wgpuCommandEncoderCopyTextureToTexture(encoder, &source, &destination, &extent);
  }
  if (pass.depth_snapshot && pass.depth_snapshot_view && pass.depth_read_view) {
    ProfileScope scope(encoder, "Depth snapshot");
    tex_copy_conv::depth_snapshot(encoder, pass.depth_read_view, pass.sample_count, pass.depth_snapshot_view);
  }
}

// ---- Bound-state cache ------------------------------------------------------------------------

void set_pipeline_lookup(PipelineLookup lookup) { g_pipeline_lookup = lookup; }
void set_bind_group_lookup(BindGroupLookup lookup) { g_bind_group_lookup = lookup; }

void reset_bound_state() { g_bound = BoundState{}; }

bool bind_pipeline(uint64_t id, WGPURenderPassEncoder pass) {
  if (g_bound.has_pipeline && g_bound.pipeline == id) return true;
  const WGPURenderPipeline pipeline = g_pipeline_lookup ? g_pipeline_lookup(id) : nullptr;
  if (pipeline == nullptr) {
    g_pipeline_misses.fetch_add(1);
    return false;
  }
  wgpuRenderPassEncoderSetPipeline(pass, pipeline);
  g_bound.pipeline = id;
  g_bound.has_pipeline = true;
  return true;
}

void bind_group1(WGPURenderPassEncoder pass, WGPUBindGroup group, uint32_t uniform_offset,
                 uint32_t immediate_offset) {
  if (g_bound.group1 == group && g_bound.group1_offsets[0] == uniform_offset &&
      g_bound.group1_offsets[1] == immediate_offset) {
    return;
  }
  // Without immediate data the draw's immediates are the group's second binding.
  const uint32_t offsets[2] = {uniform_offset, immediate_offset};
  wgpuRenderPassEncoderSetBindGroup(pass, 1, group, has_immediate_data ? 1 : 2, offsets);
  g_bound.group1 = group;
  g_bound.group1_offsets[0] = uniform_offset;
  g_bound.group1_offsets[1] = immediate_offset;
}

void bind_group2(WGPURenderPassEncoder pass, uint64_t id, bool first_flag, bool second_flag) {
  if (id != 0) {
    if (g_bound.group2 == id) return;
    const WGPUBindGroup group = g_bind_group_lookup ? g_bind_group_lookup(id) : nullptr;
    if (group != nullptr) {
      wgpuRenderPassEncoderSetBindGroup(pass, 2, group, 0, nullptr);
      g_bound.group2 = id;
      g_bound.default_group2 = -1;
      return;
    }
    // A group the registry no longer holds: the empty group of the kind keeps the draw valid.
  }
  if (g_bound.group2 == 0 && g_bound.default_group2 == int(first_flag)) return;
  const WGPUBindGroup group = recording_buffers().default_group2[(first_flag ? 1 : 0) | (second_flag ? 2 : 0)];
  if (group != nullptr) wgpuRenderPassEncoderSetBindGroup(pass, 2, group, 0, nullptr);
  g_bound.group2 = 0;
  g_bound.default_group2 = int(first_flag);
}

void forget_bind_group2() {
  g_bound.group2 = 0;
  g_bound.default_group2 = -1;
}

void bind_index_buffer(WGPURenderPassEncoder pass, WGPUBuffer buffer, uint64_t offset, uint64_t size,
                       WGPUIndexFormat format) {
  if (g_bound.index_buffer == buffer && g_bound.index_offset == offset && g_bound.index_size == size &&
      g_bound.index_format == format) {
    return;
  }
  wgpuRenderPassEncoderSetIndexBuffer(pass, buffer, format, offset, size);
  g_bound.index_buffer = buffer;
  g_bound.index_offset = offset;
  g_bound.index_size = size;
  g_bound.index_format = format;
}

void bind_vertex_buffer(WGPURenderPassEncoder pass) {
  if (g_bound.vertex_bound) return;
  const WGPUBuffer geometry = recording_buffers().geometry;
  if (geometry == nullptr) return;
  wgpuRenderPassEncoderSetVertexBuffer(pass, 0, geometry, 0, WGPU_WHOLE_SIZE);
  g_bound.vertex_bound = true;
}

void bind_group0(WGPURenderPassEncoder pass, bool alternate) {
  if (g_bound.group0 == int(alternate)) return;
  const WGPUBindGroup group =
      alternate ? recording_buffers().group0_alternate.get() : shared_resources()->staticBindGroup.get();
  if (group == nullptr) return;
  wgpuRenderPassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
  g_bound.group0 = int(alternate);
}

uint32_t pipeline_misses() { return g_pipeline_misses.load(); }

}  // namespace ruvive::gfx
