#include "gfx/recording_interim.hpp"

#include <cstring>

#include "fifo.hpp"
#include "frame_encoding.hpp"
#include "gfx/perf_counters.hpp"
#include "gfx/registries.hpp"
#include "gx/copy_textures.hpp"
#include "log.hpp"

namespace ruvive::gfx {

namespace {
constexpr LogModule kLog{"ruvive::gfx"};
RecordingDouble g_double;
// The frame being recorded (main thread).
detail::FramePacket* g_recording = nullptr;
uint32_t g_recording_slot = 0;
std::atomic<bool> g_in_frame{false};
ResidentRangeFn g_resident_tracker = nullptr;
std::atomic<bool> g_frameActive{false};

}  // namespace

RecordingDouble& recording_double() { return g_double; }
void reset_recording_double() { g_double = RecordingDouble{}; }

bool worker_accepts_passes() { return g_frameActive.load(std::memory_order_acquire); }
void set_frame_active(bool active) { g_frameActive.store(active, std::memory_order_release); }

bool recording_pass_open() { return worker_accepts_passes() && g_double.passOpen; }
void current_target_size(uint32_t* width, uint32_t* height) {
  *width = g_double.targetWidth;
  *height = g_double.targetHeight;
}
bool pass_targets_hdr() { return g_double.targetsHdr; }
bool offscreen_active() { return g_double.offscreen; }
void begin_offscreen(uint32_t width, uint32_t height) { g_double.offscreenBegins.emplace_back(width, height); }
void end_offscreen() { ++g_double.offscreenEnds; }
void split_efb_pass() { ++g_double.passSplits; }
void record_viewport(float left, float top, float width, float height, float nearZ, float farZ) {
  g_double.viewports.push_back({left, top, width, height, nearZ, farZ});
}
void record_scissor(int32_t left, int32_t top, int32_t width, int32_t height) {
  const std::vector<int32_t> s{left, top, width, height};
  if (!g_double.scissors.empty() && g_double.scissors.back() == s) return;
  g_double.scissors.push_back(s);
}
void queue_efb_copy(const TextureRef& texture, const int32_t rect[4], bool clearColor, bool clearAlpha,
                    bool clearDepth, const float color[4], float depth, uint32_t format, int32_t face,
                    bool mipmapped, const ::ruvive::gx::CopyDescriptor& descriptor, bool efbWithoutAlpha) {
  QueuedEfbCopy c{};
  c.texture = texture;
  std::memcpy(c.rect, rect, sizeof c.rect);
  c.clearColor = clearColor;
  c.clearAlpha = clearAlpha;
  c.clearDepth = clearDepth;
  std::memcpy(c.color, color, sizeof c.color);
  c.depth = depth;
  c.format = format;
  c.face = face;
  c.mipmapped = mipmapped;
  std::memcpy(c.pbrTone, descriptor.pbrTone, sizeof c.pbrTone);
  c.linear = descriptor.linear;
  c.efbWithoutAlpha = efbWithoutAlpha;
  g_double.copies.push_back(std::move(c));
}

void attach_scan_peek(const ScanPeekRequest& request) { g_double.scanPeeks.push_back(request); }
void attach_copy_readback(const CopyReadbackRequest& request) { g_double.readbacks.push_back(request); }

uint8_t stereo_draw_class() { return g_double.drawClass; }
void set_stereo_draw_class(uint8_t tag) { g_double.drawClass = tag; }
void pass_vector3(float out[3]) { std::memcpy(out, g_double.vec3, sizeof g_double.vec3); }
void set_pass_vector3(const float v[3]) { std::memcpy(g_double.vec3, v, sizeof g_double.vec3); }
void pass_record(uint8_t out[32]) { std::memcpy(out, g_double.record, 32); }
void set_pass_record(const uint8_t record[32]) { std::memcpy(g_double.record, record, 32); }
void pass_bytes(uint8_t out[2]) { std::memcpy(out, g_double.slotBytes, 2); }
void set_pass_bytes(const uint8_t bytes[2]) { std::memcpy(g_double.slotBytes, bytes, 2); }

bool hdr_scene_active() { return g_double.hdrActive; }
bool switch_hdr_scene(bool on, bool) {
  if (on == g_double.hdrActive) return true;
  if (!g_double.hdrSwitchAllowed) return false;
  g_double.hdrActive = on;
  ++g_double.hdrSwitches;
  return true;
}
bool stereo_active() { return g_double.stereo; }

RecordingBuffers& recording_buffers() {
  static auto* buffers = new RecordingBuffers();
  return *buffers;
}

void set_resident_buffer_tracking(ResidentRangeFn tracker) { g_resident_tracker = tracker; }
ResidentRangeFn resident_buffer_tracking() { return g_resident_tracker; }

void begin_recording(detail::FramePacket& packet, uint32_t slot) {
  g_recording = &packet;
  g_recording_slot = slot;
  g_in_frame.store(true);
}

ClosedFrame close_recording() {
  g_in_frame.store(false);
  if (g_recording != nullptr) {
    perf_count(PerfEvent::Draws, g_recording->stats[0]);
  }
  end_perf_frame();
  return {g_recording, g_recording_slot};
}

void after_close_recording(detail::FramePacket&) { g_recording = nullptr; }

void shutdown_recording() {
  g_recording = nullptr;
  g_in_frame.store(false);
}

bool frame_in_progress() { return g_in_frame.load(); }

void replay_frame(WGPUCommandEncoder encoder, detail::FramePacket& packet) {
  for (const Op& op : packet.ops) {
    if (op.dispatched) continue;  // encoded by its own job while the frame streamed
    encode_op(encoder, packet, op);
  }
}

bool push_encoder_task(uint64_t type, const void* payload, uint32_t size) {
  if (type == 0 || !find_encoder_task_type(type).found) {
    kLog.warn("push_encoder_task: unregistered encoder task type {:#x}", type);
    return false;
  }
  if (payload == nullptr && size != 0) {
    kLog.warn("push_encoder_task: null payload of {} bytes", size);
    return false;
  }
  if (size > kEncoderTaskPayloadBytes) {
    kLog.warn("push_encoder_task: payload of {} bytes is over {}", size, kEncoderTaskPayloadBytes);
    return false;
  }
  if (!g_in_frame.load() || g_recording == nullptr) {
    kLog.warn("push_encoder_task: no frame is being recorded");
    return false;
  }
  // Work recorded directly keeps its place among the GX commands written before it.
  gx::fifo::publish();
  Op op;
  op.kind = Op::kEncoderTask;
  op.task = std::make_shared<EncoderTask>();
  op.task->type = type;
  op.task->size = size;
  if (size > 0) {
    std::memcpy(op.task->payload, payload, size);
  }
  g_recording->ops.push_back(std::move(op));
  perf_count(PerfEvent::Encoder);
  return true;
}

RenderEveryCounters render_every_counters() { return {}; }

}  // namespace ruvive::gfx
