// Helpers for the command-processor tests: a fresh processor and API wired through the FIFO with
// no processor thread (publish interprets on the calling thread), the recording and effect
// doubles reset, and runs of hand-built streams.
#pragma once

#include <gtest/gtest.h>

#include "gfx/recording_interim.hpp"
#include "gfx/render_effects_interim.hpp"
#include "gfx/texture_services_interim.hpp"
#include "gx/command_processor.hpp"
#include "gx_test_util.hpp"

namespace gxtest {

inline ruvive::gx::ProcessorState& ps() { return ruvive::gx::g_processorState; }

// Runs a whole stream through the processor as the FIFO would.
inline uint64_t run(const Bytes& bytes) {
  return ruvive::gx::command_processor::process(bytes.data(), uint32_t(bytes.size()));
}

// Publishes what the API wrote; the processor interprets it inline.
inline void flush() { ruvive::gx::fifo::publish(); }

class ProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ruvive::gfx::reset_recording_double();
    ruvive::gfx::reset_effects_double();
    ruvive::gfx::reset_texture_double();
    ruvive::gfx::set_frame_active(false);
    ruvive::gx::fifo::set_interpreter(nullptr);
    ruvive::gx::fifo::init();
    ruvive::gx::fifo::shutdown();  // stops the thread and resets the processor; the buffer stays
  }
  void TearDown() override {
    ruvive::gx::fifo::set_interpreter(nullptr);
    ruvive::gx::fifo::set_draw_done_callback(nullptr);
    ruvive::gfx::set_frame_active(false);
  }
  // GXInitialize and GXFlushState, processed.
  void initialize_gx() {
    GXInitialize(nullptr, 0);
    GXFlushState();
    flush();
  }
};

}  // namespace gxtest
