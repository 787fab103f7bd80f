// Encoder tasks between render passes (the current EFB pass closes, the task runs as its own op,
// drawing continues in a new EFB pass), the held pass-and-task pair that waits until the recorder
// knows whether the depth written before the task is still needed, and texture copies.
#include <algorithm>
#include <cstring>

#include "fifo.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/op_submission.hpp"
#include "gfx/perf_counters.hpp"
#include "gfx/registries.hpp"
#include "log.hpp"

namespace ruvive::gfx {

namespace {
constexpr LogModule kLog{"ruvive::gfx"};

detail::RecorderState& R() { return detail::recorder(); }
}  // namespace

bool push_encoder_task(uint64_t type, const void* payload, uint64_t size) {
  if (type == 0) {
    kLog.warn("push_encoder_task: invalid encoder task type");
    return false;
  }
  if (size > kEncoderTaskPayloadBytes) {
    kLog.warn("push_encoder_task: payload size {} exceeds inline payload size {}", size, kEncoderTaskPayloadBytes);
    return false;
  }
  if (payload == nullptr && size != 0) {
    kLog.warn("push_encoder_task: non-zero payload size with null payload");
    return false;
  }
  if (!find_encoder_task_type(type).found) {
    kLog.warn("push_encoder_task: unregistered encoder task type {:#x}", type);
    return false;
  }
  // Work recorded directly keeps its place among the GX commands written before it.
  gx::fifo::publish();
  return record_encoder_task(type, payload, size, 0);
}

bool record_encoder_task(uint64_t type, const void* payload, uint64_t size, uint8_t mode) {
  detail::RecorderState& r = R();
  if (!pass_recording_active()) {
    kLog.warn("push_encoder_task: called outside an active render pass");
    return false;
  }
  if (r.offscreen_active) {
    kLog.warn("push_encoder_task: unsupported while an offscreen pass is active");
    return false;
  }
  perf_count(PerfEvent::Encoder);
  detail::FramePacket& packet = *r.packet;
  const uint32_t before = r.current_pass;
  PassRecord& pass = *packet.passes[before];
  decide_discardable(pass);
  end_pass_processing(pass, false, mode == 1);
  const uint32_t pass_op = close_pass(packet, before, mode != 2);

  auto task = std::make_shared<EncoderTask>();
  task->type = type;
  task->size = static_cast<uint32_t>(size);
  if (size > 0) std::memcpy(task->payload, payload, size);
  packet.encoder_tasks.push_back(task);
  Op op = make_frame_op(packet, Op::kEncoderTask, static_cast<uint32_t>(packet.encoder_tasks.size() - 1));
  op.task = std::move(task);
  packet.ops.push_back(std::move(op));
  const auto task_op = static_cast<uint32_t>(packet.ops.size() - 1);
  if (mode != 2) submit_op(packet, task_op);
  continue_efb_pass(pass);
  if (mode == 0) return true;

  PassRecord& after = *packet.passes[r.current_pass];
  after.depth.clear_depth = true;
  after.depth.depth_clear = 0.0f;
  if (mode == 2) {
    // One pair at a time: a pair still held goes first.
    if (op_pair_held()) release_held_pair(packet, true);
    r.pass_before = before;
    r.pass_after = r.current_pass;
    r.late_depth = false;
    hold_op_pair(pass_op, task_op);
  }
  return true;
}

bool record_encoder_task_overwriting(uint64_t task_type, const void* task_payload, uint64_t task_size,
                                     uint64_t draw_type, uint8_t mode, const void* draw_payload, uint64_t draw_size,
                                     bool leave_hdr) {
  if (draw_size > kDrawPayloadBytes || (draw_payload == nullptr && draw_size != 0)) {
    kLog.warn("record_encoder_task_overwriting: bad draw payload ({} bytes)", draw_size);
    return false;
  }
  if (leave_hdr && (!hdr_scene_pass_current() || !webgpu::color_target.view)) {
    kLog.warn("record_encoder_task_overwriting: no HDR scene pass to leave");
    return false;
  }
  if (!record_encoder_task(task_type, task_payload, task_size, mode)) return false;
  detail::RecorderState& r = R();
  detail::FramePacket& packet = *r.packet;
  PassRecord& next = *packet.passes[r.current_pass];
  if (leave_hdr) {
    r.hdr_scene_active = false;
    r.hdr_scene_started = false;
    attach_scene_targets(next);
  }
  if (!next.colors.empty()) {
    next.colors[0].clear = true;
    next.colors[0].load = WGPULoadOp_Undefined;
    if (r.current_pass > 0) {
      const PassRecord& previous = *packet.passes[r.current_pass - 1];
      if (!previous.colors.empty()) next.colors[0].clear_color = previous.colors[0].clear_color;
    }
  }
  // Appended directly: no registry check, not counted as a draw.
  DrawCommand command;
  command.type = DrawCommand::kCustomDraw;
  command.draw_type = draw_type;
  auto bytes = std::make_shared<std::array<uint8_t, kDrawPayloadBytes>>();
  bytes->fill(0);
  if (draw_size > 0) std::memcpy(bytes->data(), draw_payload, draw_size);
  command.payload = std::move(bytes);
  command.payload_size = static_cast<uint32_t>(draw_size);
  append_command(std::move(command));
  return true;
}

void track_late_depth(bool depth_test, bool depth_write) {
  detail::RecorderState& r = R();
  if (r.offscreen_active) return;
  const float near_depth = r.viewport[4], far_depth = r.viewport[5];
  if (op_pair_held()) {
    if (depth_test && r.depth_floor <= std::max(near_depth, far_depth)) r.late_depth = true;
    return;
  }
  if (depth_write) r.depth_floor = std::min({r.depth_floor, near_depth, far_depth});
}

void record_texture_copy(TextureCopy copy) {
  detail::RecorderState& r = R();
  if (r.packet == nullptr) return;
  if (r.current_pass != kNoPass) {
    close_pass(*r.packet, r.current_pass, true);
    r.current_pass = kNoPass;
  }
  auto record = std::make_shared<TextureCopy>(std::move(copy));
  r.packet->texture_copies.push_back(record);
  Op op = make_frame_op(*r.packet, Op::kTextureCopy, static_cast<uint32_t>(r.packet->texture_copies.size() - 1));
  op.copy = std::move(record);
  r.packet->ops.push_back(std::move(op));
}

}  // namespace ruvive::gfx
