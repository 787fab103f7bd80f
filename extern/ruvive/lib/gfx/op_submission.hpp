// Hand-over of a recorded frame's ops to the render worker: a sealed pass, texture copy or
// encoder task goes at once while the frame streams, otherwise its index waits in a queue that
// goes with the next streamed op or at the end of recording; a held pass-and-task pair goes
// before any other op. Also the per-pass debug line selected by ZK2_PASS_LOG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/frame_packet.hpp"

namespace ruvive::gfx {

// Recording thread. Called right after the op was appended to the packet's ops.
void submit_op(detail::FramePacket& packet, uint32_t op_index);
// Builds the op's job and hands it to the render worker (runs it at once on the worker or when
// the worker is not running).
void dispatch_op(detail::FramePacket& packet, uint32_t op_index);
// The frame-level end step: streamed frames send what is still queued; a frame that never
// streamed sends nothing (its ops are encoded by the end-of-frame replay).
void flush_pending_ops(detail::FramePacket& packet);

// The per-frame streaming switch of the render worker: while set, ops go over as they are made.
void set_frame_streaming(bool streaming);
bool frame_streaming();
// While held, made ops are neither handed over nor queued.
void set_op_dispatch_held(bool held);

// A closed pass and the encoder task after it held back until released; releasing submits the
// pass op and then the task op. Any other submission releases the pair first. With keep_depth the
// pass opened after the task loads the depth written before it; without, the pass before the task
// discards its depth when nothing else needs it.
void hold_op_pair(uint32_t pass_op, uint32_t task_op);
bool op_pair_held();
void release_held_pair(detail::FramePacket& packet, bool keep_depth = true);
// The end-of-frame replay of the ops no job encoded while the frame was recorded (render worker).
void replay_frame(WGPUCommandEncoder encoder, detail::FramePacket& packet);
// Forgets a held pair and the queue (start of recording, shutdown).
void reset_op_submission();
size_t pending_op_count();

// Nanoseconds op jobs spent encoding since the last call (measured while frame statistics are on).
uint64_t take_encode_time_ns();
// The queue submit of each presented frame, timed by the present task while frame statistics are
// on; read and cleared by the statistics printer.
void add_submit_time_ns(uint64_t ns);
uint64_t take_submit_time_ns();

// ZK2_PASS_LOG: every n-th frame's sealed passes are logged; below 1 none. `text` as atoi reads it.
int parse_pass_log_divisor(const char* text);
int pass_log_divisor();
std::string pass_log_line(uint64_t frame_number, const PassRecord& pass);
void log_pass(const detail::FramePacket& packet, const PassRecord& pass);

// Tests: replaces the hand-over to the render worker (null restores it).
using OpDispatchFn = void (*)(detail::FramePacket& packet, uint32_t op_index);
void set_op_dispatch_for_testing(OpDispatchFn dispatch);

}  // namespace ruvive::gfx
