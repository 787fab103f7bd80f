// The GX FIFO: growth, the published watermark, the processor thread, display lists and the
// frame state beside it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fifo.hpp"

namespace {

namespace fifo = ruvive::gx::fifo;

std::vector<uint8_t> g_seen;
std::atomic<int> g_draw_done_calls{0};

uint64_t record_all(const uint8_t* data, uint32_t size) {
  g_seen.insert(g_seen.end(), data, data + size);
  return size;
}

class Fifo : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    g_draw_done_calls = 0;
    fifo::set_interpreter(record_all);
    fifo::init();
  }
  void TearDown() override {
    fifo::end_frame();
    fifo::shutdown();
    fifo::set_interpreter(nullptr);
    fifo::set_draw_done_callback(nullptr);
  }
  static void write(uint32_t n, uint8_t value = 0xAB) {
    std::vector<uint8_t> bytes(n, value);
    fifo::append(bytes.data(), n);
  }
  static void expect_invariants() {
    EXPECT_LE(fifo::processed_end(), fifo::published_end());
    EXPECT_LE(fifo::published_end(), fifo::base() + fifo::write_offset());
  }
};

// Each row: a step and the stream positions it leaves (base, published, write offset).
TEST_F(Fifo, WatermarkFollowsKicksAndPublishes) {
  enum Step { kWrite, kKick, kPublish, kBeginFrame, kEndFrame, kBeginList, kEndList };
  struct Row {
    Step step;
    uint32_t bytes;
    uint64_t base, published;
    uint32_t offset;
  };
  alignas(32) static uint8_t list[64];
  const Row rows[] = {
      {kWrite, 10, 0, 0, 10},     {kKick, 0, 0, 0, 10},        // outside a frame: no kick
      {kBeginFrame, 0, 0, 0, 10}, {kKick, 0, 0, 10, 10},       // inside: published up to the end
      {kWrite, 6, 0, 10, 16},     {kKick, 0, 0, 16, 16},       {kKick, 0, 0, 16, 16},
      {kBeginList, 0, 0, 16, 16}, {kWrite, 8, 0, 16, 16},      {kKick, 0, 0, 16, 16},  // list: FIFO untouched
      {kEndList, 0, 0, 16, 16},   {kWrite, 4, 0, 16, 20},      {kPublish, 0, 20, 20, 0},
      {kPublish, 0, 20, 20, 0},   {kWrite, 3, 20, 20, 3},      {kEndFrame, 0, 20, 20, 3},
      {kPublish, 0, 23, 23, 0},
  };
  int i = 0;
  for (const Row& row : rows) {
    switch (row.step) {
      case kWrite: write(row.bytes); break;
      case kKick: fifo::kick(); break;
      case kPublish: fifo::publish(); break;
      case kBeginFrame: fifo::begin_frame(); break;
      case kEndFrame: fifo::end_frame(); break;
      case kBeginList: fifo::begin_display_list(list, sizeof list); break;
      case kEndList: fifo::end_display_list(); break;
    }
    EXPECT_EQ(fifo::base(), row.base) << "row " << i;
    EXPECT_EQ(fifo::published_end(), row.published) << "row " << i;
    EXPECT_EQ(fifo::write_offset(), row.offset) << "row " << i;
    expect_invariants();
    ++i;
  }
  EXPECT_EQ(fifo::processed_end(), 23u);
  EXPECT_EQ(g_seen.size(), 23u);  // list bytes never reach the processor
}

TEST_F(Fifo, PublishWaitsForTheProcessorAndRestartsTheBuffer) {
  write(100, 1);
  const uint8_t* before = fifo::g_writer.buffer;
  fifo::publish();
  EXPECT_EQ(fifo::processed_end(), 100u);
  EXPECT_EQ(g_seen.size(), 100u);
  write(5, 2);
  EXPECT_EQ(fifo::g_writer.buffer, before);  // the next bytes go to the start again
  fifo::publish();
  ASSERT_EQ(g_seen.size(), 105u);
  EXPECT_EQ(g_seen[104], 2);
}

TEST_F(Fifo, GrowthKeepsTheBytesAndDoubles) {
  write(65536 - 4, 7);
  EXPECT_EQ(fifo::g_writer.capacity, 65536u);
  write(4, 8);  // fills the buffer exactly: no growth
  EXPECT_EQ(fifo::g_writer.capacity, 65536u);
  write(1, 9);  // one more byte doubles it
  EXPECT_EQ(fifo::g_writer.capacity, 131072u);
  write(300000, 10);  // a request above twice the capacity gets what it needs
  EXPECT_EQ(fifo::g_writer.capacity, 65537u + 300000u);
  fifo::publish();
  ASSERT_EQ(g_seen.size(), 65537u + 300000u);
  EXPECT_EQ(g_seen[65531], 7);
  EXPECT_EQ(g_seen[65532], 8);
  EXPECT_EQ(g_seen[65536], 9);
  EXPECT_EQ(g_seen.back(), 10);
}

TEST_F(Fifo, PatchesOnlyAboveTheWatermark) {
  write(12);
  fifo::patch_u32(8, 0x11223344);
  EXPECT_EQ(fifo::g_writer.buffer[8], 0x11);
  EXPECT_EQ(fifo::g_writer.buffer[11], 0x44);
}

using FifoDeathTest = Fifo;

TEST_F(FifoDeathTest, RefusedPatchesAndOverflow) {
  struct Row {
    uint32_t offset;
    bool kicked;
    const char* message;
  };
  const Row rows[] = {
      {9, false, "fifo::patch_u32: invalid patch offset 9 \\(buffer size 12\\)"},
      {13, false, "fifo::patch_u32: invalid patch offset 13 \\(buffer size 12\\)"},
      {4, true, "fifo::patch_u32: offset 4 is below the published watermark"},
  };
  for (const Row& row : rows) {
    EXPECT_DEATH(
        {
          write(12);
          if (row.kicked) {
            fifo::begin_frame();
            fifo::kick();
          }
          fifo::patch_u32(row.offset, 1);
        },
        row.message);
  }
  alignas(32) static uint8_t list[64];
  EXPECT_DEATH(
      {
        write(8);
        fifo::begin_display_list(list, sizeof list);
        fifo::patch_u32(0, 1);
      },
      "invalid patch offset 0");
  EXPECT_DEATH(
      {
        fifo::g_writer.write_offset = 0xFFFFFFF0u;  // as if 4 GiB had been written since the publish
        const uint8_t bytes[16] = {};
        fifo::write_data(bytes, 16);
      },
      "fifo::write_data: buffer size overflow");
}

TEST_F(FifoDeathTest, ClearWithPendingCommands) {
  EXPECT_DEATH(
      {
        static std::atomic<bool> release{false};
        fifo::set_interpreter([](const uint8_t*, uint32_t size) -> uint64_t {
          while (!release) {
          }
          return size;
        });
        write(8);
        fifo::begin_frame();
        fifo::kick();
        fifo::clear_buffer();
      },
      "fifo::clear_buffer: published commands are still pending");
}

TEST_F(Fifo, ClearDropsUnpublishedBytes) {
  write(8);
  fifo::clear_buffer();
  EXPECT_EQ(fifo::write_offset(), 0u);
  fifo::publish();
  EXPECT_TRUE(g_seen.empty());
}

// Display lists: zero padding to 32 bytes, never past the buffer; an append that does not fit
// ends the list for good, so no later, shorter value leaves a command with a hole.
TEST_F(Fifo, DisplayListsPadAndOverflowStaysSticky) {
  struct Row {
    uint32_t capacity;
    std::vector<uint32_t> appends;
    uint32_t length;
    bool overflowed;
  };
  const Row rows[] = {
      {64, {40}, 64, false}, {64, {64}, 64, false}, {64, {32, 1}, 64, false},
      {64, {60, 8, 4}, 64, true},  // the 4 bytes would fit but must not land after the dropped 8
      {40, {36}, 40, false},       // a capacity that is not a multiple of 32: the length stops at it
      {40, {33, 8}, 40, true},     {0, {4}, 0, true},
  };
  for (const Row& row : rows) {
    std::vector<uint8_t> buffer(row.capacity + 8, 0xEE);
    fifo::begin_display_list(buffer.data(), row.capacity);
    uint32_t stored = 0;
    for (uint32_t n : row.appends) {
      std::vector<uint8_t> bytes(n, 0x5A);
      fifo::append(bytes.data(), n);
      if (!fifo::display_list_overflowed()) stored += n;
    }
    EXPECT_EQ(fifo::display_list_overflowed(), row.overflowed) << row.capacity;
    const uint32_t length = fifo::end_display_list();
    EXPECT_EQ(length, row.length) << row.capacity << " " << row.appends.size();
    EXPECT_LE(length, row.capacity);
    for (uint32_t i = 0; i < stored; ++i) ASSERT_EQ(buffer[i], 0x5A) << i;
    for (uint32_t i = stored; i < length; ++i) ASSERT_EQ(buffer[i], 0x00) << i;
    for (uint32_t i = row.capacity; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << "past the buffer " << i;
    EXPECT_FALSE(fifo::in_display_list());
  }
  EXPECT_EQ(fifo::write_offset(), 0u);
}

TEST_F(Fifo, DrawDoneMarkerCallsBackOnTheProcessor) {
  fifo::set_interpreter([](const uint8_t* data, uint32_t size) -> uint64_t {
    // A marker byte 0xDD stops right after it.
    for (uint32_t i = 0; i < size; ++i) {
      if (data[i] == 0xDD) return uint64_t{1} << 32 | (i + 1);
    }
    return size;
  });
  fifo::set_draw_done_callback([] { ++g_draw_done_calls; });
  const uint8_t bytes[] = {1, 2, 0xDD, 3, 0xDD, 4};
  fifo::append(bytes, sizeof bytes);
  fifo::publish();
  EXPECT_EQ(g_draw_done_calls.load(), 2);
  EXPECT_EQ(fifo::processed_end(), 6u);
}

TEST_F(Fifo, StandInInterpreterFindsTheDrawDoneRegisterWrite) {
  fifo::set_interpreter(nullptr);
  fifo::set_draw_done_callback([] { ++g_draw_done_calls; });
  const uint8_t bytes[] = {0x00, 0x08, 0x30, 0, 0, 0, 1, 0x61, 0x45, 0, 0, 2, 0x61, 0x44, 0, 0, 0};
  fifo::append(bytes, sizeof bytes);
  fifo::publish();
  EXPECT_EQ(g_draw_done_calls.load(), 1);
  EXPECT_EQ(fifo::processed_end(), sizeof bytes);
}

TEST_F(Fifo, ShutdownStopsTheProcessor) {
  EXPECT_TRUE(fifo::processor_running());
  fifo::shutdown();
  EXPECT_FALSE(fifo::processor_running());
  fifo::init();
  EXPECT_TRUE(fifo::processor_running());
}

class FifoFrames : public Fifo {
 protected:
  void SetUp() override {
    Fifo::SetUp();
    fifo::reset_copy_destinations_for_testing();
    fifo::set_headless(false);
    fifo::set_render_interval(3);
  }
  void TearDown() override {
    unsetenv("RUVIVE_RENDERSKIP_COPYDEST");
    fifo::reset_copy_destinations_for_testing();
    fifo::set_render_interval(1);
    Fifo::TearDown();
  }
  // A frame the pacing decided not to render.
  static void skipped_frame() {
    fifo::begin_frame();
    fifo::set_frame_renders(false);
  }
};

TEST_F(FifoFrames, ForcedRendersCountOnlyFramesThatWereSkipped) {
  skipped_frame();
  fifo::force_frame_render(true);
  EXPECT_TRUE(fifo::frame_renders());
  fifo::force_frame_render(true);  // already rendering: nothing more
  EXPECT_EQ(fifo::forced_frame_count(), 1u);
  EXPECT_EQ(fifo::forced_read_back_count(), 1u);
  fifo::set_headless(true);
  skipped_frame();
  fifo::force_frame_render(false);
  EXPECT_FALSE(fifo::frame_renders());
  EXPECT_EQ(fifo::forced_frame_count(), 1u);
}

TEST_F(FifoFrames, FreshCopyDestinationsDoNotForceAFrame) {
  static int target;
  skipped_frame();
  fifo::note_copy_destination(&target, 64, 64, 6);  // unknown: forces
  EXPECT_TRUE(fifo::frame_renders());
  skipped_frame();
  fifo::note_copy_destination(&target, 64, 64, 6);  // copied one frame ago: fresh
  EXPECT_FALSE(fifo::frame_renders());
  EXPECT_EQ(fifo::fresh_copy_skip_count(), 1u);
  skipped_frame();
  fifo::note_copy_destination(&target, 32, 64, 6);  // another size is another destination
  EXPECT_TRUE(fifo::frame_renders());
  for (int i = 0; i < 3; ++i) skipped_frame();
  fifo::note_copy_destination(&target, 64, 64, 6);  // 4 frames ago: older than the interval of 3
  EXPECT_TRUE(fifo::frame_renders());
  EXPECT_EQ(fifo::forced_frame_count(), 3u);
}

TEST_F(FifoFrames, TheSwitchOffForcesEveryCopy) {
  setenv("RUVIVE_RENDERSKIP_COPYDEST", "0", 1);
  static int target;
  skipped_frame();
  fifo::note_copy_destination(&target, 8, 8, 6);
  skipped_frame();
  fifo::note_copy_destination(&target, 8, 8, 6);
  EXPECT_TRUE(fifo::frame_renders());
  EXPECT_EQ(fifo::forced_frame_count(), 2u);
}

TEST_F(FifoFrames, AThirtyThirdDestinationReplacesTheOldest) {
  fifo::set_render_interval(100);  // nothing ages out in this test
  static int targets[33];
  for (int i = 0; i < 32; ++i) {
    fifo::begin_frame();  // renders
    fifo::note_copy_destination(&targets[i], 8, 8, 6);
  }
  fifo::begin_frame();
  fifo::note_copy_destination(&targets[32], 8, 8, 6);  // replaces targets[0], the oldest
  skipped_frame();
  fifo::note_copy_destination(&targets[1], 8, 8, 6);  // still known and fresh
  EXPECT_FALSE(fifo::frame_renders());
  skipped_frame();
  fifo::note_copy_destination(&targets[0], 8, 8, 6);  // forgotten: forces the frame
  EXPECT_TRUE(fifo::frame_renders());
}

}  // namespace
