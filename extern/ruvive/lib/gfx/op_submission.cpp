#include "gfx/op_submission.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "frame_encoding.hpp"
#include "gfx/frame_recording.hpp"
#include "log.hpp"
#include "render_worker.hpp"

namespace ruvive::gfx {

namespace {
constexpr LogModule kLog{"ruvive::gfx"};

// Recording thread only (the FIFO processor or the main thread, one at a time), and the
// frame-level end step after recording ended.
std::vector<uint32_t> g_pending;
bool g_dispatch_held = false;
bool g_pair_held = false;
uint32_t g_held_pass_op = 0;
uint32_t g_held_task_op = 0;
OpDispatchFn g_dispatch_hook = nullptr;
// Written by the recording thread, read by the recording thread.
std::atomic<bool> g_streaming{false};
// Added to by op jobs on the render worker, taken by the statistics step.
std::atomic<uint64_t> g_encode_ns{0};
std::atomic<uint64_t> g_submit_ns{0};

void run_op_job(detail::FramePacket* packet, const Op& op) {
  if (!op.pass && !op.copy && !op.task) return;
  const bool timed = frame_stats_enabled();
  const auto start = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  struct AddTime {
    bool on;
    std::chrono::steady_clock::time_point start;
    ~AddTime() {
      if (!on) return;
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
      g_encode_ns.fetch_add(static_cast<uint64_t>(ns.count()));
    }
  } add_time{timed, start};
  if (packet->encoder) encode_op(packet->encoder, *packet, op);
}
}  // namespace

void submit_op(detail::FramePacket& packet, uint32_t op_index) {
  if (g_pair_held) release_held_pair(packet);
  if (op_index >= packet.ops.size()) return;
  const Op& op = packet.ops[op_index];
  if (op.kind == Op::kPass && op.pass) log_pass(packet, *op.pass);
  if (g_dispatch_held) return;
  if (!g_streaming.load(std::memory_order_acquire)) {
    g_pending.push_back(op_index);
    return;
  }
  if (!g_pending.empty()) {
    std::vector<uint32_t> taken = std::move(g_pending);
    g_pending = {};
    for (uint32_t index : taken) dispatch_op(packet, index);
  }
  dispatch_op(packet, op_index);
}

void dispatch_op(detail::FramePacket& packet, uint32_t op_index) {
  if (op_index >= packet.ops.size()) return;
  packet.ops[op_index].dispatched = true;
  if (g_dispatch_hook != nullptr) {
    g_dispatch_hook(packet, op_index);
    return;
  }
  Op copy = packet.ops[op_index];
  auto job = [packet = &packet, op = std::move(copy)] { run_op_job(packet, op); };
  if (render_worker::on_worker_thread() || !render_worker::is_running()) {
    job();
    return;
  }
  render_worker::submit_pass(packet.serial, op_index, std::move(job));
}

void flush_pending_ops(detail::FramePacket& packet) {
  std::vector<uint32_t> taken = std::move(g_pending);
  g_pending = {};
  if (g_dispatch_held || !g_streaming.load(std::memory_order_acquire)) return;
  for (uint32_t index : taken) dispatch_op(packet, index);
}

void set_frame_streaming(bool streaming) { g_streaming.store(streaming, std::memory_order_release); }
bool frame_streaming() { return g_streaming.load(std::memory_order_acquire); }
void set_op_dispatch_held(bool held) { g_dispatch_held = held; }

void hold_op_pair(uint32_t pass_op, uint32_t task_op) {
  g_held_pass_op = pass_op;
  g_held_task_op = task_op;
  g_pair_held = true;
}

bool op_pair_held() { return g_pair_held; }

void release_held_pair(detail::FramePacket& packet, bool keep_depth) {
  if (!g_pair_held) return;
  g_pair_held = false;
  const detail::RecorderState& r = detail::recorder();
  if (keep_depth) {
    if (r.pass_after < packet.passes.size()) packet.passes[r.pass_after]->depth.clear_depth = false;
  } else if (r.pass_before < packet.passes.size()) {
    end_pass_processing(*packet.passes[r.pass_before], false, true);
  }
  submit_op(packet, g_held_pass_op);
  submit_op(packet, g_held_task_op);
}

void replay_frame(WGPUCommandEncoder encoder, detail::FramePacket& packet) {
  for (const Op& op : packet.ops) {
    if (op.dispatched) continue;  // encoded by its own job while the frame streamed
    encode_op(encoder, packet, op);
  }
}

void reset_op_submission() {
  g_pending = {};
  g_pair_held = false;
  g_dispatch_held = false;
}

size_t pending_op_count() { return g_pending.size(); }

uint64_t take_encode_time_ns() { return g_encode_ns.exchange(0); }
void add_submit_time_ns(uint64_t ns) { g_submit_ns.fetch_add(ns, std::memory_order_relaxed); }
uint64_t take_submit_time_ns() { return g_submit_ns.exchange(0); }

int parse_pass_log_divisor(const char* text) { return text != nullptr ? std::atoi(text) : 0; }

int pass_log_divisor() {
  static const int divisor = parse_pass_log_divisor(std::getenv("ZK2_PASS_LOG"));
  return divisor;
}

std::string pass_log_line(uint64_t frame_number, const PassRecord& pass) {
  uint32_t draws = 0;
  for (const DrawCommand& command : pass.draws) {
    draws += command.type == DrawCommand::kDraw || command.type == DrawCommand::kCustomDraw;
  }
  const ColorAttachment* color = pass.colors.empty() ? nullptr : &pass.colors[0];
  const bool cleared = color != nullptr && resolve_load_op(color->load, color->clear) == WGPULoadOp_Clear;
  const bool resolve = pass.has_copy || (color != nullptr && color->resolve_target);
  return fmt::format(
      "pass f{} '{}' {}x{} msaa{} draws{} cload{} cstore{} dclear{} dstore{} resolve{} {}x{}+{},{} fmt{} probe{} "
      "snapC{} snapD{} discardable{}",
      frame_number, pass.name, pass.width, pass.height, pass.sample_count, draws, cleared ? "C" : "L",
      color != nullptr ? static_cast<int>(color->store) : 0, pass.has_depth && pass.depth.clear_depth,
      pass.has_depth ? static_cast<int>(pass.depth.depth_store) : 0, resolve, pass.copy.rect[2], pass.copy.rect[3],
      pass.copy.rect[0], pass.copy.rect[1], pass.copy.format, pass.copy.probe, pass.color_snapshot,
      pass.depth_snapshot, pass.discardable);
}

void log_pass(const detail::FramePacket& packet, const PassRecord& pass) {
  const int divisor = pass_log_divisor();
  if (divisor < 1 || packet.frame_number % static_cast<uint32_t>(divisor) != 0) return;
  kLog.info("{}", pass_log_line(packet.frame_number, pass));
}

void set_op_dispatch_for_testing(OpDispatchFn dispatch) { g_dispatch_hook = dispatch; }

}  // namespace ruvive::gfx
