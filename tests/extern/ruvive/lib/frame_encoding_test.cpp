// The rules of frame encoding that need no GPU: which passes are left out, scissor clamps,
// stream-copy alignment and the reversed depth range.
#include <gtest/gtest.h>

#include "frame_encoding.hpp"

namespace ruvive::gfx {
namespace {

PassRecord load_store_pass() {
  PassRecord pass;
  pass.width = 640;
  pass.height = 480;
  ColorAttachment color;
  color.load = WGPULoadOp_Load;
  color.store = WGPUStoreOp_Store;
  pass.colors.push_back(color);
  pass.has_depth = true;
  pass.depth.depth_load = WGPULoadOp_Load;
  DrawCommand viewport;
  viewport.type = DrawCommand::kViewport;
  DrawCommand scissor;
  scissor.type = DrawCommand::kScissor;
  pass.draws = {viewport, scissor};
  return pass;
}

TEST(FrameEncoding, PassesThatChangeNothingAreLeftOut) {
  struct Row {
    const char* what;
    void (*change)(PassRecord&);
    bool left_out;
  };
  const Row rows[] = {
      {"viewport and scissor only, load/store", [](PassRecord&) {}, true},
      {"a colour clear flag", [](PassRecord& p) { p.colors[0].clear = true; }, false},
      {"an undefined load with the clear flag", [](PassRecord& p) {
         p.colors[0].load = WGPULoadOp_Undefined;
         p.colors[0].clear = true;
       }, false},
      {"an undefined load without the clear flag", [](PassRecord& p) { p.colors[0].load = WGPULoadOp_Undefined; },
       true},
      {"a colour clear load", [](PassRecord& p) { p.colors[0].load = WGPULoadOp_Clear; }, false},
      {"discarding the colour", [](PassRecord& p) { p.colors[0].store = WGPUStoreOp_Discard; }, false},
      {"a draw", [](PassRecord& p) {
         DrawCommand draw;
         draw.type = DrawCommand::kDraw;
         p.draws.push_back(draw);
       }, false},
      {"a custom draw", [](PassRecord& p) {
         DrawCommand draw;
         draw.type = DrawCommand::kCustomDraw;
         p.draws.push_back(draw);
       }, false},
      {"multisampled", [](PassRecord& p) { p.sample_count = 4; }, false},
      {"stereo", [](PassRecord& p) { p.stereo = true; }, false},
      {"a depth clear", [](PassRecord& p) { p.depth.clear_depth = true; p.depth.depth_load = WGPULoadOp_Undefined; },
       false},
      {"a depth clear without depth operations", [](PassRecord& p) {
         p.depth.has_depth_ops = false;
         p.depth.depth_load = WGPULoadOp_Clear;
       }, true},
      {"a stencil clear", [](PassRecord& p) {
         p.depth.has_stencil_ops = true;
         p.depth.stencil_load = WGPULoadOp_Clear;
       }, false},
      {"no attachments at all", [](PassRecord& p) {
         p.colors.clear();
         p.has_depth = false;
       }, true},
  };
  for (const Row& row : rows) {
    PassRecord pass = load_store_pass();
    row.change(pass);
    EXPECT_EQ(pass_can_be_left_out(pass), row.left_out) << row.what;
  }
}

TEST(FrameEncoding, ScissorsAreClampedToTheEfb) {
  struct Row {
    int32_t x, y, w, h;
    ScissorBox expected;
  };
  const Row rows[] = {
      {600, 0, 100, 100, {600, 0, 40, 100}},
      {0, 0, 640, 480, {0, 0, 640, 480}},
      {700, 500, 10, 10, {640, 480, 0, 0}},
      {10, 470, 20, 20, {10, 470, 20, 10}},
      {-5, -5, 20, 20, {0, 0, 20, 20}},  // negative corners count as 0, never as huge unsigned values
      {5, 5, -1, 3, {5, 5, 0, 3}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(clamp_scissor(row.x, row.y, row.w, row.h, 640, 480), row.expected)
        << row.x << "," << row.y << " " << row.w << "x" << row.h;
  }
}

TEST(FrameEncoding, EyeScissorsScaleRoundAndClamp) {
  struct Row {
    int32_t x, y, w, h;
    uint32_t efb_w, efb_h, eye_w, eye_h;
    ScissorBox expected;
  };
  const Row rows[] = {
      {10, 10, 20, 20, 640, 480, 1280, 960, {20, 20, 40, 40}},
      {1, 1, 3, 3, 4, 4, 6, 6, {2, 2, 4, 4}},           // 1.5 rounds to 2, 6 stays 6
      {-10, -10, 30, 30, 640, 480, 1280, 960, {0, 0, 40, 40}},
      {600, 400, 100, 100, 640, 480, 1280, 960, {1200, 800, 80, 160}},
      {10, 10, 20, 20, 0, 0, 100, 100, {10, 10, 20, 20}},  // an EFB axis of 0 scales by 1
  };
  for (const Row& row : rows) {
    EXPECT_EQ(scale_eye_scissor(row.x, row.y, row.w, row.h, row.efb_w, row.efb_h, row.eye_w, row.eye_h),
              row.expected)
        << row.x << "," << row.y << " " << row.w << "x" << row.h;
  }
}

TEST(FrameEncoding, StreamCopiesAreFourByteAlignedAndSplitAtTheCapacity) {
  struct Row {
    uint64_t done, end, capacity;
    StreamCopyPlan expected;
  };
  const Row rows[] = {
      {5, 10, 1024, {4, 12, 8, 0, 0}},
      {0, 16, 1024, {0, 16, 16, 0, 0}},
      {8, 20, 16, {8, 20, 8, 16, 4}},    // crosses the capacity: staging part and spill part
      {17, 22, 16, {16, 24, 0, 16, 8}},  // wholly above: spill only, padded to 24
      {10, 10, 16, {0, 0, 0, 0, 0}},     // nothing to copy
      {12, 8, 16, {0, 0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    const StreamCopyPlan plan = plan_stream_copy(row.done, row.end, row.capacity);
    EXPECT_EQ(plan.start, row.expected.start) << row.done << ".." << row.end;
    EXPECT_EQ(plan.stop, row.expected.stop) << row.done << ".." << row.end;
    EXPECT_EQ(plan.staging_bytes, row.expected.staging_bytes) << row.done << ".." << row.end;
    EXPECT_EQ(plan.spill_start, row.expected.spill_start) << row.done << ".." << row.end;
    EXPECT_EQ(plan.spill_bytes, row.expected.spill_bytes) << row.done << ".." << row.end;
  }
  EXPECT_EQ(upload_bytes_per_row(100), 256u);
  EXPECT_EQ(upload_bytes_per_row(256), 256u);
  EXPECT_EQ(upload_bytes_per_row(257), 512u);
}

TEST(FrameEncoding, DepthRunsReversed) {
  const DepthRange range = reversed_depth_range(0.1f, 0.5f);
  EXPECT_FLOAT_EQ(range.min, 0.5f);
  EXPECT_FLOAT_EQ(range.max, 0.9f);
  EXPECT_EQ(resolve_load_op(WGPULoadOp_Undefined, true), WGPULoadOp_Clear);
  EXPECT_EQ(resolve_load_op(WGPULoadOp_Undefined, false), WGPULoadOp_Load);
  EXPECT_EQ(resolve_load_op(WGPULoadOp_Load, true), WGPULoadOp_Load);
}

}  // namespace
}  // namespace ruvive::gfx
