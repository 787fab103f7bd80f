// The command processor on the FIFO's own thread: the main thread keeps writing (and growing the
// buffer) and kicking while the processor thread interprets the published ranges under the FIFO
// mutex, draw-done callbacks run on that thread, sync tokens are read while they are being
// written, and the frame-end reset runs after the final drain.
// Built separately so that it runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fifo.hpp"
#include "gfx/frame_recording.hpp"
#include "gx/command_processor.hpp"
#include "gx/gx.hpp"
#include "gx/viewport_scale.hpp"

namespace {

namespace fifo = ruvive::gx::fifo;

std::atomic<int> g_callbacks{0};
std::atomic<bool> g_callback_off_main{true};
std::thread::id g_main_thread;
void on_draw_done() {
  g_callbacks.fetch_add(1, std::memory_order_relaxed);
  if (std::this_thread::get_id() == g_main_thread) g_callback_off_main = false;
}

class ProcessorOnItsThread : public ::testing::Test {
 protected:
  void SetUp() override {
    g_main_thread = std::this_thread::get_id();
    fifo::set_interpreter(nullptr);
    fifo::init();
    GXInitialize(nullptr, 0);
    GXFlushState();
    fifo::publish();
    g_callbacks = 0;
    g_callback_off_main = true;
  }
  void TearDown() override {
    GXSetDrawDoneCallback(nullptr);
    fifo::shutdown();
  }
};

TEST_F(ProcessorOnItsThread, TokensCallbacksAndStateWhileTheMainThreadWrites) {
  // Enough ranges that the buffer grows while the processor reads it.
  constexpr int kRanges = 4000;
  ASSERT_TRUE(fifo::processor_running());
  GXSetDrawDoneCallback(&on_draw_done);
  ruvive::gfx::detail::FramePacket packet;
  ruvive::gfx::start_frame_recording(packet, 0);
  std::atomic<bool> reading{true};
  std::atomic<bool> ordered{true};
  // A reader on another thread: tokens only ever grow, because they are written in order.
  std::thread reader([&] {
    uint16_t last = 0;
    while (reading.load()) {
      const uint16_t token = GXReadDrawSyncToken();
      if (token < last) ordered = false;
      last = token;
      ruvive::gx::per_pixel_lighting();
    }
  });
  const uint32_t capacity = fifo::g_writer.capacity;
  fifo::begin_frame();
  for (int i = 1; i <= kRanges; ++i) {
    GXSetLineWidthAndOffset(uint8_t(i), 0);
    GXSetScissorRect(0, 0, 320, 240);
    GXWriteDrawSyncToken(uint16_t(i));  // kicked: the processor thread runs
    GXSetDrawDone();
    GXSetPointSizeAndOffset(uint8_t(i), 0);
    // Switch cells change while the processor reads them.
    ruvive::gx::set_per_pixel_lighting(i & 1);
    ruvive::gx::request_render_scale_mode(i % 3 == 0 ? 2 : 0);
    ruvive::gx::apply_render_scale_mode();
    ruvive::gx::request_deindex_vertices(false);
  }
  EXPECT_GT(fifo::g_writer.capacity, capacity);
  fifo::publish();
  EXPECT_EQ(fifo::processed_end(), fifo::base());
  reading = false;
  reader.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(GXReadDrawSyncToken(), kRanges);
  EXPECT_EQ(g_callbacks.load(), kRanges);
  EXPECT_TRUE(g_callback_off_main);
  fifo::end_frame();  // the frame-end reset, after the drain
  EXPECT_EQ(ruvive::gx::g_processorState.lineWidth, uint8_t(kRanges));
  EXPECT_EQ(ruvive::gx::g_processorState.pointSize, uint8_t(kRanges));
  ruvive::gfx::shutdown_recording();
  ruvive::gx::request_render_scale_mode(0);
  ruvive::gx::apply_render_scale_mode();
}

}  // namespace
