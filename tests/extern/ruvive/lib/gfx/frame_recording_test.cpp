// Frame recording without a device: staging ranges and the spill, uniform de-duplication,
// resident and texture-row uploads, the frame's pass 0 and its end, op hand-over order, the pass
// log switch, and the fatal orders of calls.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "gfx/frame_buffer_sizes.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/op_submission.hpp"
#include "gx/processor_state.hpp"

namespace ruvive::gfx {
namespace {

// A window over host memory standing in for the mapped staging buffer.
struct TestSpace {
  std::vector<uint8_t> memory;
  ByteBuffer window;
  std::vector<uint8_t> spill;
  StagingSpace space;

  TestSpace(uint64_t capacity, uint64_t limit, uint64_t base) : memory(capacity) {
    window.make_window(memory.data(), capacity);
    space.window = &window;
    space.spill = &spill;
    space.spill_limit = limit;
    space.region_base = base;
  }
};

std::vector<uint8_t> bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

TEST(Staging, PushRangesAndSpill) {
  struct Case {
    const char* name;
    uint64_t used_before;  // filled first with an unaligned push
    uint64_t n, alignment, reserve;
    uint64_t range;        // expected
    uint64_t window_after, spill_after;
  };
  // Window 200 bytes, byte space limit 400, frame region base 1000.
  const Case cases[] = {
      {"fits the window", 0, 64, 0, 0, make_range(1000, 64), 64, 0},
      {"aligned start skips bytes", 10, 16, 16, 0, make_range(1016, 16), 32, 0},
      {"100 bytes with 40 left are split window and spill", 160, 100, 0, 0, make_range(1160, 100), 200, 60},
      {"aligned push past the window goes whole to the spill", 160, 100, 4, 0, make_range(1200, 100), 200, 100},
      {"a reserve past the limit refuses", 0, 64, 0, 350, kStagingFailed, 0, 0},
      {"past the limit refuses", 160, 300, 0, 0, kStagingFailed, 160, 0},
      {"zero bytes give an empty range at the position", 30, 0, 0, 0, make_range(1030, 0), 30, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSpace t(200, 400, 1000);
    const auto first = bytes(c.used_before, 1);
    if (c.used_before) ASSERT_EQ(stage_bytes(t.space, first.data(), first.size(), 0, 0), make_range(1000, c.used_before));
    const auto data = bytes(c.n, 50);
    EXPECT_EQ(stage_bytes(t.space, data.data(), c.n, c.alignment, c.reserve), c.range);
    EXPECT_EQ(t.window.size(), c.window_after);
    EXPECT_EQ(t.spill.size(), c.spill_after);
    if (c.range != kStagingFailed && c.n > 0) {
      // The staged bytes read back contiguously from window and spill.
      std::vector<uint8_t> space(t.memory.begin(), t.memory.begin() + t.window.size());
      space.insert(space.end(), t.spill.begin(), t.spill.end());
      const uint64_t at = range_offset(c.range) - 1000;
      EXPECT_EQ(std::vector<uint8_t>(space.begin() + at, space.begin() + at + c.n), data);
    }
  }
}

TEST(Staging, TrimGivesBackTheUnfilledTail) {
  TestSpace t(16384, 65536, 0);
  uint8_t* out = nullptr;
  uint64_t range = stage_allocate(t.space, kMappedUniformBytes, 256, kUniformReserve, &out);
  ASSERT_NE(out, nullptr);
  stage_trim(t.space, range, 200);
  EXPECT_EQ(range, make_range(0, 200));
  EXPECT_EQ(t.window.size(), 200u);
}

TEST(Staging, UniformDeduplication) {
  TestSpace t(40000, 80000, 0);
  UniformDedup dedup;
  auto a = bytes(1600, 3);
  const uint64_t first = dedup.push(t.space, a.data(), a.size(), 256);
  EXPECT_EQ(dedup.push(t.space, a.data(), a.size(), 256), first) << "identical bytes are staged once";
  auto b = a;
  b[799] ^= 1;
  const uint64_t second = dedup.push(t.space, b.data(), b.size(), 256);
  EXPECT_NE(second, first);
  EXPECT_EQ(dedup.push(t.space, b.data(), b.size(), 256), second);
  // Overwritten staging is not trusted: the bytes are compared, not only the hash.
  std::memset(t.memory.data() + range_offset(first), 0, 16);
  EXPECT_NE(dedup.push(t.space, a.data(), a.size(), 256), first);
  dedup.clear();
  EXPECT_EQ(dedup.entries(), 0u);
  const uint64_t used = t.window.size();
  dedup.push(t.space, b.data(), b.size(), 256);
  EXPECT_GT(t.window.size(), used) << "a new frame stages again";
}

TEST(Staging, UploadLayouts) {
  const uint8_t six[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(resident_upload_bytes(six, 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0, 0}));
  EXPECT_TRUE(resident_upload_bytes(six, 0).empty());
  EXPECT_EQ(texture_row_pitch(100), 256u);
  EXPECT_EQ(texture_row_pitch(256), 256u);
  EXPECT_EQ(texture_row_pitch(257), 512u);
  const auto rows = bytes(300, 0);
  std::vector<uint8_t> staged(768, 0xEE);
  copy_texture_rows(staged.data(), rows.data(), 100, 3);
  EXPECT_EQ(staged[256], rows[100]);
  EXPECT_EQ(staged[512 + 99], rows[299]);
  EXPECT_EQ(staged[100], 0xEE) << "the gap between rows is not written";
}

// ---- The recorder on a packet with host windows -----------------------------------------------

class Recorder : public ::testing::Test {
 protected:
  void SetUp() override {
    for (uint32_t k = 0; k < 5; ++k) {
      memory_[k].assign(4096, 0);
      packet_.windows[k].make_window(memory_[k].data(), memory_[k].size());
    }
    saved_ = *frame_buffer_sizes();
    for (uint32_t k = 0; k < kStagingKinds; ++k) frame_buffer_sizes()->frameLimit[k] = 64 * 1024;
    gx::g_processorState.clearDepth = 0xFFFFFF;
    start_frame_recording(packet_, 1);
  }
  void TearDown() override {
    shutdown_recording();
    set_op_dispatch_for_testing(nullptr);
    set_frame_streaming(false);
    *frame_buffer_sizes() = saved_;
  }
  std::vector<uint8_t> memory_[5];
  detail::FramePacket packet_;
  FrameBufferSizes saved_;
};

TEST_F(Recorder, FrameStartsWithTheEfbPassAndEndsWithOneOp) {
  ASSERT_EQ(packet_.passes.size(), 1u);
  const PassRecord& pass = *packet_.passes[0];
  EXPECT_EQ(pass.name, "EFB");
  EXPECT_EQ(pass.depth.depth_clear, 0.0f) << "clear depth 0xFFFFFF is the far plane, reversed";
  ASSERT_EQ(pass.draws.size(), 2u);
  EXPECT_EQ(pass.draws[0].type, DrawCommand::kViewport);
  EXPECT_EQ(pass.draws[1].type, DrawCommand::kScissor);
  EXPECT_EQ(efb_clear_depth(0), 1.0f);
  EXPECT_TRUE(pass_recording_active());
  finish();
  EXPECT_FALSE(pass_recording_active());
  ASSERT_EQ(packet_.ops.size(), 1u);
  EXPECT_EQ(packet_.ops[0].kind, Op::kPass);
  EXPECT_TRUE(pass.sealed);
  EXPECT_GE(staging_used(staging_space(packet_, 1)), kUniformReserve) << "16 KiB of zeros end the uniforms";
  finish();
  EXPECT_EQ(packet_.ops.size(), 1u) << "finish without a pass does nothing";
  const ClosedFrame closed = recorder::end_frame();
  EXPECT_EQ(closed.packet, &packet_);
  EXPECT_EQ(closed.slot, 1u);
  EXPECT_FALSE(frame_recording_active());
  EXPECT_EQ(recorder::end_frame().packet, nullptr);
  EXPECT_EQ(push_verts("abcd", 4, 4), 0u) << "outside a frame nothing is staged";
}

TEST_F(Recorder, UniformsAreDeduplicatedPerFrame) {
  const auto block = bytes(1600, 9);
  const uint64_t first = push_uniform(block.data(), block.size());
  EXPECT_EQ(push_uniform(block.data(), block.size()), first);
  EXPECT_EQ(uniform_dedup_entries(), 1u);
  finish();
  recorder::end_frame();
  start_frame_recording(packet_, 0);
  EXPECT_EQ(uniform_dedup_entries(), 0u) << "the next frame starts with an empty map";
}

TEST_F(Recorder, UploadsAreRecordedAndMarked) {
  const uint8_t six[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_TRUE(queue_resident_upload(1, 64, six, 6));
  EXPECT_TRUE(queue_resident_upload(1, 64, six, 0));
  ASSERT_EQ(packet_.buffer_copies.size(), 1u);
  EXPECT_EQ(packet_.buffer_copies[0].size, 8u);
  const auto rows = bytes(300, 0);
  queue_texture_upload(rows.data(), 100, 3, WGPUTexelCopyTextureInfo{}, WGPUExtent3D{100, 3, 1});
  ASSERT_EQ(packet_.texture_uploads.size(), 1u);
  EXPECT_EQ(packet_.windows[4].size(), 768u);
  queue_geometry_upload(512, rows.data(), 40);
  ASSERT_EQ(packet_.geometry_uploads.size(), 1u);
  finish();
  const UploadMarks& marks = packet_.ops[0].marks;
  EXPECT_EQ(marks.buffer_copies, 1u);
  EXPECT_EQ(marks.texture_uploads, 1u);
  EXPECT_EQ(marks.geometry, 1u);
  EXPECT_EQ(marks.texture_region, 768u);
  EXPECT_EQ(marks.streams[0], 40u);
}

// ---- Op hand-over order -----------------------------------------------------------------------

std::vector<uint32_t> g_sent;
void record_sent(detail::FramePacket&, uint32_t index) { g_sent.push_back(index); }

TEST_F(Recorder, OpsReachTheWorkerInRecordingOrder) {
  struct Case {
    const char* name;
    int stream_after;  // ops submitted before streaming starts; -1: never streams
    bool hold_first_two;
    std::vector<uint32_t> sent;
  };
  const Case cases[] = {
      {"streaming from the start sends each op at once", 0, false, {0, 1, 2, 3, 4}},
      {"streaming after three ops sends those first", 3, false, {0, 1, 2, 3, 4}},
      {"a frame that never streams sends none", -1, false, {}},
      {"a held pair goes before any other op", 0, true, {0, 1, 2, 3, 4}},
  };
  set_op_dispatch_for_testing(record_sent);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_sent.clear();
    detail::FramePacket packet;
    for (int i = 0; i < 5; ++i) packet.ops.push_back(Op{});
    set_frame_streaming(c.stream_after == 0);
    uint32_t first = 0;
    if (c.hold_first_two) {
      hold_op_pair(0, 1);
      first = 2;
    }
    for (uint32_t i = first; i < 5; ++i) {
      if (c.stream_after > 0 && i == uint32_t(c.stream_after)) set_frame_streaming(true);
      submit_op(packet, i);
    }
    flush_pending_ops(packet);
    EXPECT_EQ(g_sent, c.sent);
    EXPECT_EQ(pending_op_count(), 0u) << "the next frame starts clean";
    EXPECT_FALSE(op_pair_held());
  }
}

TEST(PassLog, DivisorFollowsTheDecimalConversion) {
  const struct {
    const char* text;
    int divisor;
  } cases[] = {{nullptr, 0}, {"", 0}, {"1", 1}, {"10", 10}, {"-3", -3}, {"abc", 0}, {"7frames", 7}};
  for (const auto& c : cases) EXPECT_EQ(parse_pass_log_divisor(c.text), c.divisor) << (c.text ? c.text : "null");
  PassRecord pass;
  pass.name = "EFB";
  pass.width = 640;
  pass.height = 480;
  EXPECT_EQ(pass_log_line(10, pass).rfind("pass f10 'EFB' 640x480 msaa1 draws0 cloadL", 0), 0u);
}

TEST(FrameStats, SetterFallsBackToTheEnvironment) {
  set_frame_stats(true);
  EXPECT_TRUE(frame_stats_enabled());
  set_frame_stats(false);
  EXPECT_EQ(frame_stats_enabled(), frame_stats_from_env());
}

// ---- Calls in an impossible order end the process ---------------------------------------------

using RecorderDeathTest = Recorder;

TEST_F(RecorderDeathTest, FatalOrders) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(recorder::end_frame(), "end_frame called before finish finalized the current render pass");
  EXPECT_DEATH(
      {
        detail::recorder().offscreen_active = true;
        finish();
      },
      "finish called while offscreen rendering is active");
  EXPECT_DEATH(
      {
        finish();
        detail::recorder().offscreen_active = true;
        recorder::end_frame();
      },
      "end_frame called while offscreen rendering is active");
  EXPECT_DEATH(
      {
        packet_.passes[0]->sealed = true;
        append_command(DrawCommand{});
      },
      "Attempted to append command SetViewport to sealed render pass 0");
  EXPECT_DEATH(
      {
        packet_.passes[0]->sealed = true;
        queue_resident_upload(0, 0, "abcd", 4);
      },
      "Attempted to append buffer upload to sealed render pass 0");
}

}  // namespace
}  // namespace ruvive::gfx
