// The command processor on a thread of its own, as the FIFO runs it: published ranges processed
// under the FIFO mutex while the main thread keeps writing, draw-done callbacks called with no lock
// held, sync tokens read while they are being written, and the frame-end reset after the drain.
// Built separately so that it runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "fifo_interim.hpp"
#include "gfx/recording_interim.hpp"
#include "gx/command_processor.hpp"
#include "gx/gx.hpp"
#include "gx/gx_writer.hpp"
#include "gx/viewport_scale.hpp"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fifo = ruvive::gx::fifo;

// A stand-in FIFO thread: takes published ranges in order, runs the processor on each under the
// FIFO mutex until consumed, and calls the draw-done callback after a run that stopped at a marker,
// outside the lock.
class ProcessorThread {
 public:
  ProcessorThread() : thread_([this] { loop(); }) {}
  ~ProcessorThread() {
    {
      std::lock_guard lock(queueMutex_);
      stop_ = true;
    }
    queueCv_.notify_all();
    thread_.join();
  }
  void publish(Bytes bytes) {
    {
      std::lock_guard lock(queueMutex_);
      queue_.push_back(std::move(bytes));
      ++published_;
    }
    queueCv_.notify_all();
  }
  // Blocks until everything published was processed.
  void drain() {
    std::unique_lock lock(queueMutex_);
    doneCv_.wait(lock, [&] { return processed_ == published_; });
  }

 private:
  void loop() {
    for (;;) {
      Bytes range;
      {
        std::unique_lock lock(queueMutex_);
        queueCv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;
        range = std::move(queue_.front());
        queue_.pop_front();
      }
      uint32_t at = 0;
      while (at < range.size()) {
        uint64_t result;
        {
          std::lock_guard fifoLock(fifoMutex_);
          result = ruvive::gx::interpret_commands(range.data() + at, uint32_t(range.size() - at));
        }
        const uint32_t consumed = uint32_t(result);
        ASSERT_GT(consumed, 0u);
        at += consumed;
        if ((result >> 32) & 0xFF) {
          if (auto callback = fifo::draw_done_callback()) callback();
        }
      }
      {
        std::lock_guard lock(queueMutex_);
        ++processed_;
      }
      doneCv_.notify_all();
    }
  }

  std::mutex queueMutex_, fifoMutex_;
  std::condition_variable queueCv_, doneCv_;
  std::deque<Bytes> queue_;
  uint64_t published_ = 0, processed_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

// Bytes the API writes for `calls`, taken from the FIFO without processing them here.
template <typename F>
Bytes record(F&& calls) {
  fifo::State& s = fifo::g_state;
  const uint32_t start = s.size;
  calls();
  Bytes bytes(s.buffer + start, s.buffer + s.size);
  s.size = start;
  return bytes;
}

std::atomic<int> g_callbacks{0};
void on_draw_done() { g_callbacks.fetch_add(1, std::memory_order_relaxed); }

class ProcessorOnItsThread : public ::testing::Test {
 protected:
  void SetUp() override {
    fifo::init();
    fifo::set_processor(nullptr);
    ruvive::gx::reset_command_processor();
    GXInitialize(nullptr, 0);
    GXFlushState();
    init_.assign(fifo::g_state.buffer, fifo::g_state.buffer + fifo::g_state.size);
    fifo::g_state.size = 0;
    g_callbacks = 0;
  }
  void TearDown() override { GXSetDrawDoneCallback(nullptr); }
  Bytes init_;
};

TEST_F(ProcessorOnItsThread, TokensCallbacksAndStateWhileTheMainThreadWrites) {
  constexpr int kRanges = 400;
  GXSetDrawDoneCallback(&on_draw_done);
  ruvive::gfx::set_frame_active(true);
  ProcessorThread thread;
  thread.publish(init_);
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
  for (int i = 1; i <= kRanges; ++i) {
    thread.publish(record([i] {
      GXSetLineWidthAndOffset(uint8_t(i), 0);
      GXSetScissorRect(0, 0, 320, 240);
      // The token and marker commands as GXWriteDrawSyncToken and GXSetDrawDone write them.
      ruvive::gx::write_port(ruvive::gx::GX_RUVIVE_DRAW_SYNC);
      ruvive::gx::write_u16(uint16_t(i));
      ruvive::gx::write_bp(0x45, 2);
      GXSetPointSizeAndOffset(uint8_t(i), 0);
    }));
    // Switch cells change while the processor reads them.
    ruvive::gx::set_per_pixel_lighting(i & 1);
    ruvive::gx::request_render_scale_mode(i % 3 == 0 ? 2 : 0);
    ruvive::gx::apply_render_scale_mode();
    ruvive::gx::request_deindex_vertices(false);
  }
  thread.drain();
  reading = false;
  reader.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(GXReadDrawSyncToken(), kRanges);
  EXPECT_EQ(g_callbacks.load(), kRanges);
  ruvive::gx::command_processor_end_frame();  // after the drain, on this thread
  EXPECT_EQ(ruvive::gx::g_processorState.lineWidth, uint8_t(kRanges));
  EXPECT_EQ(ruvive::gx::g_processorState.pointSize, uint8_t(kRanges));
  ruvive::gfx::set_frame_active(false);
  ruvive::gx::request_render_scale_mode(0);
  ruvive::gx::apply_render_scale_mode();
}

}  // namespace
