#include "gfx/frame_recording.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gfx/depth_peek.hpp"
#include "gfx/frame_buffer_sizes.hpp"
#include "gfx/frame_cycle.hpp"
#include "gfx/op_submission.hpp"
#include "gfx/perf_counters.hpp"
#include "gfx/frame_statistics.hpp"
#include "gfx/stereo_recording.hpp"
#include "gfx/resources.hpp"
#include "gx/processor_state.hpp"
#include "gx/viewport_scale.hpp"
#include "log.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx {

namespace {
constexpr LogModule kLog{"ruvive::gfx"};

// The frame-statistics switch: written on the recording thread, read anywhere.
std::atomic<bool> g_frame_stats{frame_stats_from_env()};

// Recorder state: recording thread only (the FIFO processor or the main thread, one at a time).
detail::RecorderState g_recorder;
detail::FramePacket*& g_packet = g_recorder.packet;
uint64_t& g_slot = g_recorder.slot;
uint32_t& g_current_pass = g_recorder.current_pass;
int (&g_counters)[16] = g_recorder.counters;
bool g_eyes_only_permission = false;
UniformDedup g_uniform_dedup;
std::atomic<uint64_t> g_lifetime_draws{0};
// The largest totals seen while RUVIVE_FRAME_PEAKS is set.
uint64_t g_peaks[kStagingKinds] = {};

uint64_t region_base(uint32_t kind) {
  const FrameBufferSizes& z = *frame_buffer_sizes();
  switch (static_cast<StagingKind>(kind)) {
    case StagingKind::Vertex: return z.residentVertices;
    case StagingKind::Index: return z.residentIndices;
    case StagingKind::Storage: return z.residentArrays;
    default: return 0;
  }
}

void grow_kind(uint32_t kind, uint64_t needed) {
  if (webgpu::gpu_device == nullptr || g_packet == nullptr) return;
  if (frame_buffer_sizes()->device[kind] >= needed) return;
  WGPUCommandEncoder encoder = g_packet->encoder;
  grow_frame_buffer(static_cast<StagingKind>(kind), needed, encoder);
}

uint64_t device_alignment(bool uniform) {
  const SharedResources* shared = shared_resources();
  const uint64_t a =
      uniform ? shared->limits.minUniformBufferOffsetAlignment : shared->limits.minStorageBufferOffsetAlignment;
  return a != 0 ? a : (uniform ? 256 : 4);
}

uint64_t push_kind(const char* name, uint32_t kind, const void* data, size_t length, uint64_t alignment,
                   uint64_t reserve) {
  if (!require_active_frame(name)) return 0;
  return stage_bytes(staging_space(*g_packet, kind), data, length, alignment, reserve);
}

void check_unsealed(const char* what) {
  if (g_current_pass == kNoPass || g_packet == nullptr) return;
  if (g_packet->passes[g_current_pass]->sealed) {
    kLog.fatal("Attempted to append {} to sealed render pass {}", what, g_current_pass);
  }
}
}  // namespace

// ---- Frame-statistics switch ------------------------------------------------------------------

bool frame_stats_from_env() { return std::getenv("ZK2_FRAME_STATS") != nullptr; }
bool frame_stats_enabled() { return g_frame_stats.load(std::memory_order_relaxed); }
void set_frame_stats(bool on) { g_frame_stats.store(on || frame_stats_from_env(), std::memory_order_relaxed); }

// ---- Frame start and end ----------------------------------------------------------------------

void start_frame_recording(detail::FramePacket& packet, uint32_t slot) {
  detail::RecorderState& r = g_recorder;
  r.packet = &packet;
  r.slot = slot;
  std::memset(r.counters, 0, sizeof r.counters);
  reset_op_submission();
  r.suspended.reset();
  r.offscreen_active = false;
  g_uniform_dedup.clear();
  reset_pass_values();
  reset_pass_snapshot_uses(slot);
  r.hdr_scene_active = false;
  r.hdr_scene_started = false;
  packet.passes.clear();
  packet.ops.clear();

  const gx::ProcessorState& s = gx::g_processorState;
  const float gx_depth = static_cast<float>(s.clearDepth & 0xFFFFFFu) / 16777215.0f;
  r.depth_floor = gx_depth;
  auto pass = std::make_shared<PassRecord>();
  pass->name = "EFB";
  attach_scene_targets(*pass);
  pass->clear_color = {s.clearColor[0], s.clearColor[1], s.clearColor[2], s.clearColor[3]};
  pass->colors[0].clear = true;
  pass->colors[0].clear_color = pass->clear_color;
  pass->depth.clear_depth = true;
  pass->depth.depth_clear = efb_clear_depth(s.clearDepth);
  pass->gx_clear_depth = gx_depth;
  pass->draws.reserve(2048);
  packet.passes.push_back(std::move(pass));
  r.current_pass = 0;

  // The processor's viewport and scissor scaled to the render target become the current ones and
  // the pass's first two commands.
  const gx::Viewport v = gx::scale_viewport(s.gxViewport);
  const gx::Scissor c = gx::scale_scissor(s.gxScissor);
  gx::g_processorState.viewport = v;
  gx::g_processorState.scissor = c;
  const float values[6] = {v.left, v.top, v.width, v.height, v.nearZ, v.farZ};
  const int32_t box[4] = {c.left, c.top, c.width, c.height};
  std::memcpy(r.viewport, values, sizeof values);
  std::memcpy(r.scissor, box, sizeof box);
  DrawCommand viewport;
  viewport.type = DrawCommand::kViewport;
  std::memcpy(viewport.viewport, values, sizeof values);
  append_command(viewport);
  DrawCommand scissor;
  scissor.type = DrawCommand::kScissor;
  std::memcpy(scissor.scissor, box, sizeof box);
  append_command(scissor);
}

detail::RecorderState& detail::recorder() { return g_recorder; }

detail::FramePacket* current_frame_packet() { return g_packet; }

bool require_active_frame(const char* name) {
  if (g_packet != nullptr) return true;
  kLog.warn("{}: called outside an active frame", name);
  return false;
}

bool frame_recording_active() { return g_packet != nullptr; }
bool pass_recording_active() { return g_packet != nullptr && g_current_pass != kNoPass; }
uint64_t current_frame_slot() { return g_slot; }
uint32_t current_pass_index() { return g_current_pass; }
PassRecord* current_pass() { return pass_recording_active() ? g_packet->passes[g_current_pass].get() : nullptr; }

Op make_frame_op(const detail::FramePacket& packet, uint8_t kind, uint32_t index) {
  Op op;
  op.kind = kind;
  op.pass_index = index;
  if (kind == Op::kPass && index < packet.passes.size()) op.pass = packet.passes[index];
  if (kind == Op::kTextureCopy && index < packet.texture_copies.size()) op.copy = packet.texture_copies[index];
  if (kind == Op::kEncoderTask && index < packet.encoder_tasks.size()) op.task = packet.encoder_tasks[index];
  for (uint32_t k = 0; k < kStagingKinds; ++k) {
    const std::vector<uint8_t>* spill = packet.staging != nullptr ? &packet.staging->spill[k] : nullptr;
    op.marks.streams[k] = static_cast<uint32_t>(packet.windows[k].size() + (spill != nullptr ? spill->size() : 0));
  }
  op.marks.texture_region = packet.windows[4].size();
  op.marks.geometry = static_cast<uint32_t>(packet.geometry_uploads.size());
  op.marks.buffer_copies = static_cast<uint32_t>(packet.buffer_copies.size());
  op.marks.texture_uploads = static_cast<uint32_t>(packet.texture_uploads.size());
  return op;
}

uint32_t close_pass(detail::FramePacket& packet, uint32_t pass_index, bool submit) {
  prepare_pass_eyes(packet, pass_index);
  PassRecord& pass = *packet.passes[pass_index];
  if (!pass.discardable) ++g_counters[15];
  pass.sealed = true;
  packet.ops.push_back(make_frame_op(packet, Op::kPass, pass_index));
  const auto op_index = static_cast<uint32_t>(packet.ops.size() - 1);
  if (submit) submit_op(packet, op_index);
  return op_index;
}

void set_eyes_only_permission(bool allowed) { g_eyes_only_permission = allowed; }

void finish() {
  const bool eyes_only = g_eyes_only_permission;
  g_eyes_only_permission = false;
  if (g_packet == nullptr) return;
  if (g_recorder.offscreen_active) kLog.fatal("finish called while offscreen rendering is active");
  if (g_current_pass == kNoPass) return;
  // 16 KiB of zeros follow the frame's last uniform (a frame without staging windows, headless,
  // uploads nothing).
  uint8_t* zeros = nullptr;
  if (g_packet->windows[1].capacity() > 0 &&
      stage_allocate(staging_space(*g_packet, 1), kUniformReserve, 0, 0, &zeros) != kStagingFailed) {
    std::memset(zeros, 0, kUniformReserve);
  }
  PassRecord& pass = *g_packet->passes[g_current_pass];
  pass.depth_peek = depth_peek::is_requested();
  if (op_pair_held()) {
    const bool keep = g_recorder.late_depth || g_recorder.pass_after != g_current_pass || needs_depth(pass);
    release_held_pair(*g_packet, keep);
  }
  end_pass_processing(pass, true, true);
  pass.eyes_only = eyes_only && !pass.scan_peek && !pass.read_back && !pass.break_mark;
  close_pass(*g_packet, g_current_pass, true);
  g_current_pass = kNoPass;
  if (g_packet->per_eye_passes) mark_eyes_recorded();
  if (frame_stats_enabled()) frame_statistics(*g_packet);
}

namespace recorder {

ClosedFrame end_frame() {
  if (g_recorder.offscreen_active) kLog.fatal("end_frame called while offscreen rendering is active");
  if (g_current_pass != kNoPass) kLog.fatal("end_frame called before finish finalized the current render pass");
  if (g_packet == nullptr) return {};
  detail::FramePacket& packet = *g_packet;
  if (op_pair_held()) release_held_pair(packet);
  // The attribute arrays staged this frame are staged again by the next frame's first use.
  for (gx::AttributeArray& array : gx::g_processorState.arrays) array.upload = 0;

  uint64_t totals[kStagingKinds];
  for (uint32_t k = 0; k < kStagingKinds; ++k) totals[k] = staging_used(staging_space(packet, k));
  packet.stats[0] = static_cast<uint32_t>(g_counters[0]);
  packet.stats[1] = static_cast<uint32_t>(g_counters[14]);
  packet.stats[2] = static_cast<uint32_t>(g_counters[15]);
  packet.stats[3] = static_cast<uint32_t>(totals[0]);
  packet.stats[4] = static_cast<uint32_t>(totals[1]);
  packet.stats[5] = static_cast<uint32_t>(totals[2]);
  packet.stats[6] = static_cast<uint32_t>(totals[3]);
  packet.stats[7] = static_cast<uint32_t>(packet.windows[4].size());
  for (uint32_t k = 0; k < kStagingKinds; ++k) {
    if (packet.staging != nullptr && !packet.staging->spill[k].empty()) {
      note_staging_peak(static_cast<StagingKind>(k), totals[k]);
    }
  }
  static const bool peaks_on = std::getenv("RUVIVE_FRAME_PEAKS") != nullptr;
  if (peaks_on) {
    bool higher = false;
    for (uint32_t k = 0; k < kStagingKinds; ++k) higher |= totals[k] > g_peaks[k];
    if (higher) {
      for (uint32_t k = 0; k < kStagingKinds; ++k) g_peaks[k] = std::max(g_peaks[k], totals[k]);
      kLog.info("frame peaks: vertex {} uniform {} index {} storage {} (bytes)", g_peaks[0], g_peaks[1], g_peaks[2],
                g_peaks[3]);
    }
  }
  g_lifetime_draws.fetch_add(static_cast<uint64_t>(g_counters[0]), std::memory_order_relaxed);
  perf_count(PerfEvent::Draws, static_cast<uint32_t>(g_counters[0]));
  end_perf_frame();
  const ClosedFrame closed{g_packet, static_cast<uint32_t>(g_slot)};
  g_recorder.hdr_scene_active = false;
  g_recorder.hdr_scene_started = false;
  g_packet = nullptr;
  g_slot = 0;
  return closed;
}

}  // namespace recorder

void shutdown_recording() {
  g_current_pass = kNoPass;
  drop_offscreen_targets();
  drop_pass_snapshots();
  g_recorder.offscreen_color = {};
  g_recorder.offscreen_depth = {};
  g_recorder.suspended.reset();
  g_recorder.hdr_scene_active = false;
  g_recorder.hdr_scene_started = false;
  g_recorder.offscreen_active = false;
  g_packet = nullptr;
  g_slot = 0;
  reset_op_submission();
  g_uniform_dedup.clear();
}

uint64_t lifetime_draw_total() { return g_lifetime_draws.load(std::memory_order_relaxed); }

// ---- Staging and uploads ----------------------------------------------------------------------

StagingSpace staging_space(detail::FramePacket& packet, uint32_t kind) {
  if (!packet.staging) {
    packet.owned_staging = std::make_unique<FrameStaging>();
    packet.staging = packet.owned_staging.get();
  }
  StagingSpace space;
  space.window = &packet.windows[kind];
  space.spill = &packet.staging->spill[kind];
  space.spill_limit = std::max(frame_buffer_sizes()->frameLimit[kind], packet.windows[kind].capacity());
  space.region_base = region_base(kind);
  space.kind = kind;
  space.grow = grow_kind;
  return space;
}

uint64_t push_verts(const void* data, size_t length, size_t alignment) {
  return push_kind("push_verts", 0, data, length, alignment, 0);
}
uint64_t push_indices(const void* data, size_t length, size_t alignment) {
  return push_kind("push_indices", 2, data, length, alignment, 0);
}

uint64_t push_storage(const void* data, size_t length) {
  static const bool log_storage = std::getenv("ZK2_GX_STORAGE_LOG") != nullptr;
  if (!require_active_frame("push_storage")) return 0;
  if (log_storage && length >= 4096) {
    const uint64_t used = g_packet->windows[3].size();
    std::fprintf(stderr, "[gx-storage] upload %zu bytes (frame total %zu -> %zu, window 8 MiB)\n", length,
                 static_cast<size_t>(used), static_cast<size_t>(used + length));
  }
  return stage_bytes(staging_space(*g_packet, 3), data, length, device_alignment(false), 0);
}

uint64_t push_uniform(const void* data, size_t length) {
  if (!require_active_frame("push_uniform")) return 0;
  const StagingSpace space = staging_space(*g_packet, 1);
  const uint64_t alignment = device_alignment(true);
  if (length == 0 || frame_renders_stereo()) return stage_bytes(space, data, length, alignment, kUniformReserve);
  return g_uniform_dedup.push(space, data, length, alignment);
}

uint64_t map_uniform(uint8_t** out) {
  *out = nullptr;
  if (!require_active_frame("map_uniform")) return kStagingFailed;
  return stage_allocate(staging_space(*g_packet, 1), kMappedUniformBytes, device_alignment(true), kUniformReserve, out);
}

void trim_uniform(uint64_t& range, uint64_t new_size) {
  if (g_packet == nullptr || range_offset(range) == 0xFFFFFFFFu) return;
  stage_trim(staging_space(*g_packet, 1), range, new_size);
}

uint32_t uniform_aligned_size(uint32_t size) {
  const auto a = static_cast<uint32_t>(device_alignment(true));
  return (size + a - 1) / a * a;
}

ByteBuffer* current_vertex_window() { return g_packet != nullptr ? &g_packet->windows[0] : nullptr; }
uint64_t staging_end(uint32_t kind) {
  if (g_packet == nullptr) return 0xFFFFFFFFu;
  const StagingSpace space = staging_space(*g_packet, kind);
  return space.region_base + staging_used(space);
}
uint64_t staging_capacity(uint32_t kind) {
  if (g_packet == nullptr) return 0;
  const StagingSpace space = staging_space(*g_packet, kind);
  return std::max(space.spill_limit, space.window->capacity());
}
uint64_t staging_in_use(uint32_t kind) { return g_packet == nullptr ? 0 : staging_used(staging_space(*g_packet, kind)); }
bool staging_fits(uint32_t kind, uint64_t n) {
  if (g_packet == nullptr) return false;
  const StagingSpace space = staging_space(*g_packet, kind);
  return staging_used(space) + n <= std::max(space.spill_limit, space.window->capacity());
}
ByteBuffer* current_index_window() { return g_packet != nullptr ? &g_packet->windows[2] : nullptr; }
size_t uniform_dedup_entries() { return g_uniform_dedup.entries(); }

void queue_geometry_upload(uint32_t destination_offset, const void* data, uint32_t size) {
  if (size == 0) return;
  if (!require_active_frame("queue_geometry_upload")) return;
  const StagingSpace space = staging_space(*g_packet, 0);
  const uint64_t range = stage_bytes(space, data, size, 4, 0);
  if (range == kStagingFailed) return;
  GeometryUpload upload;
  upload.stream_offset = static_cast<uint32_t>(range_offset(range) - space.region_base);
  upload.length = size;
  upload.destination_offset = destination_offset;
  g_packet->geometry_uploads.push_back(upload);
}

bool queue_resident_upload(uint8_t target, uint32_t destination_offset, const void* data, uint64_t length) {
  if (length == 0) return true;
  if (!require_active_frame("queue_resident_upload")) return false;
  BufferCopy copy;
  copy.bytes = resident_upload_bytes(data, length);
  copy.size = copy.bytes.size();
  copy.target = target;
  copy.destination_offset = destination_offset;
  if (webgpu::gpu_device != nullptr) {
    WGPUBufferDescriptor descriptor{};
    descriptor.label = {"Resident Upload Buffer", WGPU_STRLEN};
    descriptor.size = copy.size;
    descriptor.usage = WGPUBufferUsage_MapWrite | WGPUBufferUsage_CopySrc;
    descriptor.mappedAtCreation = true;
    copy.source = webgpu::Ref<WGPUBuffer>::adopt(wgpuDeviceCreateBuffer(webgpu::gpu_device, &descriptor));
    if (void* mapped = wgpuBufferGetMappedRange(copy.source, 0, copy.size)) std::memcpy(mapped, copy.bytes.data(), copy.size);
    wgpuBufferUnmap(copy.source);
  }
  check_unsealed("buffer upload");
  g_packet->buffer_copies.push_back(std::move(copy));
  return true;
}

void queue_texture_upload(const void* rows, uint32_t row_bytes, uint32_t row_count,
                          const WGPUTexelCopyTextureInfo& destination, const WGPUExtent3D& extent) {
  if (!require_active_frame("queue_texture_upload")) return;
  const uint64_t size = uint64_t{texture_row_pitch(row_bytes)} * row_count;
  TextureUpload upload;
  upload.bytes_per_row = row_bytes;
  upload.rows_per_image = row_count;
  upload.destination = destination;
  upload.destination_texture = webgpu::Ref<WGPUTexture>::retain(destination.texture);
  upload.extent = extent;
  ByteBuffer& window = g_packet->windows[4];
  const auto* source = static_cast<const uint8_t*>(rows);
  if (window.size() + size > window.capacity()) {
    if (webgpu::gpu_device != nullptr) {
      WGPUBufferDescriptor descriptor{};
      descriptor.label = {"Overflow Texture Upload Buffer", WGPU_STRLEN};
      descriptor.size = size;
      descriptor.usage = WGPUBufferUsage_MapWrite | WGPUBufferUsage_CopySrc;
      descriptor.mappedAtCreation = true;
      upload.own_buffer = webgpu::Ref<WGPUBuffer>::adopt(wgpuDeviceCreateBuffer(webgpu::gpu_device, &descriptor));
      if (auto* mapped = static_cast<uint8_t*>(wgpuBufferGetMappedRange(upload.own_buffer, 0, size))) {
        copy_texture_rows(mapped, source, row_bytes, row_count);
      }
      wgpuBufferUnmap(upload.own_buffer);
    }
    upload.source_offset = 0;
  } else {
    upload.source_offset = window.size();
    copy_texture_rows(window.append_zeroed(size), source, row_bytes, row_count);
  }
  check_unsealed("texture upload");
  g_packet->texture_uploads.push_back(std::move(upload));
}

}  // namespace ruvive::gfx
