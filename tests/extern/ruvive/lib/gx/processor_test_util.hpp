// Helpers for the command-processor tests: a fresh processor and API wired through the FIFO with
// no processor thread (publish interprets on the calling thread), the recording and effect
// doubles reset, and runs of hand-built streams.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "gfx/frame_recording.hpp"
#include "gfx/stereo_recording.hpp"
#include "gfx/render_effects_interim.hpp"
#include "gx/command_processor.hpp"
#include "gx/gx_pipeline.hpp"
#include "gx_test_util.hpp"

namespace gxtest {

inline ruvive::gx::ProcessorState& ps() { return ruvive::gx::g_processorState; }

// Runs a whole stream through the processor as the FIFO would.
inline uint64_t run(const Bytes& bytes) {
  return ruvive::gx::command_processor::process(bytes.data(), uint32_t(bytes.size()));
}

// Publishes what the API wrote; the processor interprets it inline.
inline void flush() { ruvive::gx::fifo::publish(); }

// The render target size the recorder scales to (no device: only the size is set). A pass being
// recorded takes the size too.
inline void set_target_size(uint32_t width, uint32_t height) {
  ruvive::webgpu::color_target.size = {width, height, 1};
  if (ruvive::gfx::PassRecord* pass = ruvive::gfx::current_pass()) {
    pass->width = width;
    pass->height = height;
  }
}

// A frame recorded into a packet without staging windows (no device).
inline ruvive::gfx::detail::FramePacket& test_packet() {
  static ruvive::gfx::detail::FramePacket packet;
  return packet;
}
inline void start_test_frame() {
  test_packet() = ruvive::gfx::detail::FramePacket{};
  ruvive::gfx::start_frame_recording(test_packet(), 0);
}
// Leaves the recorder idle whatever state the frame is in.
inline void abandon_test_frame() { ruvive::gfx::shutdown_recording(); }

// What the frame's passes carry.
inline std::vector<const ruvive::gfx::PassRecord*> recorded_passes() {
  std::vector<const ruvive::gfx::PassRecord*> out;
  for (const auto& pass : test_packet().passes) out.push_back(pass.get());
  return out;
}
inline std::vector<const ruvive::gfx::PassRecord*> recorded_copies() {
  std::vector<const ruvive::gfx::PassRecord*> out;
  for (const auto& pass : test_packet().passes) {
    if (pass->has_copy) out.push_back(pass.get());
  }
  return out;
}
inline std::vector<ruvive::gfx::ScanPeekRequest> recorded_scan_peeks() {
  std::vector<ruvive::gfx::ScanPeekRequest> out;
  for (const auto& pass : test_packet().passes) {
    if (pass->scan_peek) out.push_back(pass->scan_peek_request);
  }
  return out;
}
inline std::vector<ruvive::gfx::CopyReadbackRequest> recorded_readbacks() {
  std::vector<ruvive::gfx::CopyReadbackRequest> out;
  for (const auto& pass : test_packet().passes) {
    if (pass->read_back) out.push_back(pass->readback_request);
  }
  return out;
}
inline std::vector<const ruvive::gfx::DrawCommand*> recorded_commands(uint32_t type) {
  std::vector<const ruvive::gfx::DrawCommand*> out;
  for (const auto& pass : test_packet().passes) {
    for (const auto& command : pass->draws) {
      if (command.type == type) out.push_back(&command);
    }
  }
  return out;
}

// The GX draws the frame's passes carry, in order.
inline std::vector<ruvive::gx::GxDrawRecord> recorded_gx_draws() {
  std::vector<ruvive::gx::GxDrawRecord> out;
  for (const auto* command : recorded_commands(ruvive::gfx::DrawCommand::kDraw)) {
    if (command->payload_kind != ruvive::gfx::kGxDraw) continue;
    out.push_back(*static_cast<const ruvive::gx::GxDrawRecord*>(command->payload.get()));
  }
  return out;
}

class ProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    abandon_test_frame();
    set_target_size(640, 480);
    ruvive::gfx::reset_pass_values();
    ruvive::gfx::reset_effects_double();
    ruvive::gx::fifo::set_interpreter(nullptr);
    ruvive::gx::fifo::init();
    ruvive::gx::fifo::shutdown();  // stops the thread and resets the processor; the buffer stays
  }
  void TearDown() override {
    ruvive::gx::fifo::set_interpreter(nullptr);
    ruvive::gx::fifo::set_draw_done_callback(nullptr);
    abandon_test_frame();
    set_target_size(0, 0);
  }
  // GXInitialize and GXFlushState, processed.
  void initialize_gx() {
    GXInitialize(nullptr, 0);
    GXFlushState();
    flush();
  }
};

}  // namespace gxtest
