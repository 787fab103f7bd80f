// Passes, commands and encoder tasks recorded without a device: viewport and scissor repeats,
// custom draws, EFB copies folding their clear into the next pass or drawing it, the clear
// pipelines' configuration and scissor, encoder tasks held until the depth use is known,
// offscreen passes and their target pool, and the fatal orders.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gfx/frame_recording.hpp"
#include "gfx/op_submission.hpp"
#include "gfx/registries.hpp"
#include "gfx/tex_copy_conv.hpp"
#include "gx/efb_clear.hpp"
#include "gx/processor_state.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"

namespace ruvive::gfx {
namespace {

std::vector<uint32_t> g_dispatched;
void no_draw(const DrawContext&, WGPURenderPassEncoder, const void*, uint32_t, void*) {}
void no_task(const EncoderContext&, WGPUCommandEncoder, const void*, uint32_t, void*) {}
void note_dispatch(detail::FramePacket&, uint32_t op) { g_dispatched.push_back(op); }

class Passes : public ::testing::Test {
 protected:
  void SetUp() override {
    webgpu::color_target.size = {640, 480, 1};
    gx::g_processorState.clearDepth = 0xFFFFFF;  // far: the EFB pass clears depth to 0.0
    for (float& c : gx::g_processorState.clearColor) c = 0;
    gx::g_processorState.gxViewport = {0, 0, 640, 480, 0, 1};
    gx::g_processorState.gxScissor = {0, 0, 640, 480};
    gx::g_processorState.depthTest = 1;
    gx::g_processorState.depthUpdate = 1;
    g_dispatched.clear();
    set_op_dispatch_for_testing(note_dispatch);
    set_frame_streaming(true);
    start_frame_recording(packet_, 0);
  }
  void TearDown() override {
    shutdown_recording();
    set_op_dispatch_for_testing(nullptr);
    set_frame_streaming(false);
    webgpu::color_target.size = {0, 1, 1};
  }
  PassRecord& pass(size_t i) { return *packet_.passes[i]; }
  size_t count(const PassRecord& p, uint32_t type) {
    size_t n = 0;
    for (const DrawCommand& c : p.draws) n += c.type == type;
    return n;
  }
  // A GX-style draw inside the given scissor.
  void draw_in(int32_t x, int32_t y, int32_t w, int32_t h) {
    set_scissor(x, y, w, h);
    uint8_t record[kDrawPayloadBytes] = {};
    record_gx_draw(record);
  }
  void copy(const int32_t rect[4], bool color, bool alpha, bool depth, float clear_depth = 1.0f,
            float clear_color = 0.0f) {
    float c[4] = {clear_color, clear_color, clear_color, clear_color};
    record_efb_copy(std::make_shared<TextureRef>(), rect, color, alpha, depth, c, clear_depth, 6, -1, false,
                    nullptr, false);
  }
  detail::FramePacket packet_;
};

TEST_F(Passes, ViewportAndScissorRepeatsAreSkippedButNaNNeverRepeats) {
  const size_t before = pass(0).draws.size();
  set_viewport(1, 2, 3, 4, 0, 1);
  set_viewport(1, 2, 3, 4, 0, 1);
  set_scissor(1, 2, 3, 4);
  set_scissor(1, 2, 3, 4);
  EXPECT_EQ(pass(0).draws.size(), before + 2);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  set_viewport(nan, 2, 3, 4, 0, 1);
  set_viewport(nan, 2, 3, 4, 0, 1);
  EXPECT_EQ(pass(0).draws.size(), before + 4);
}

TEST_F(Passes, CommandsWithoutAPassAreDroppedWithTheirName) {
  finish();
  kit_test::LogRecorder log;
  set_viewport(9, 9, 9, 9, 0, 1);
  EXPECT_TRUE(log.contains("Dropping command SetViewport"));
}

TEST_F(Passes, CustomDrawRefusalsInOrder) {
  const uint64_t type = register_draw_type({"test draw", no_draw, nullptr});
  struct Case {
    uint64_t type;
    const void* payload;
    uint64_t size;
    bool ok;
    const char* message;
  };
  static const uint8_t bytes[200] = {};
  const Case cases[] = {
      {0, bytes, 200, false, "push_custom_draw: invalid draw type"},
      {type + 7, bytes, 161, false, "push_custom_draw: payload size 161 exceeds inline payload size 160"},
      {type, nullptr, 4, false, "push_custom_draw: non-zero payload size with null payload"},
      {type + 7, bytes, 4, false, "push_custom_draw: unregistered draw type"},
      {type, nullptr, 0, true, nullptr},
  };
  for (const Case& c : cases) {
    kit_test::LogRecorder log;
    EXPECT_EQ(push_custom_draw(c.type, c.payload, c.size), c.ok) << c.size;
    if (c.message != nullptr) EXPECT_TRUE(log.contains_prefix(c.message)) << c.message;
  }
  EXPECT_EQ(count(pass(0), DrawCommand::kCustomDraw), 1u);
  EXPECT_TRUE(pass(0).has_draws);
  unregister_draw_type(type);
}

// The copy closes the pass and drawing continues in a new "EFB" pass; its clear is folded into
// that pass's load operations when that gives the same pixels, otherwise drawn.
TEST_F(Passes, CopyClearsFoldOrDraw) {
  const int32_t full[4] = {0, 0, 640, 480};
  const int32_t left[4] = {0, 0, 320, 480};
  struct Case {
    const char* name;
    const int32_t* rect;
    bool color, alpha, depth;
    bool draw_right;       // a draw outside the copied rectangle first
    bool load_clear;       // the next pass clears colour at load
    bool depth_load_clear; // the next pass clears depth at load
    size_t clear_draws;
  };
  const Case cases[] = {
      {"full copy, all clears", full, true, true, true, false, true, true, 0},
      {"left half, all clears, draws inside", left, true, true, true, false, true, true, 0},
      {"left half, all clears, a draw outside", left, true, true, true, true, false, false, 1},
      {"left half, colour only", left, true, false, false, false, false, false, 1},
      {"left half, no clear", left, false, false, false, false, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shutdown_recording();
    packet_ = {};
    start_frame_recording(packet_, 0);
    draw_in(0, 0, 320, 480);
    if (c.draw_right) draw_in(320, 0, 320, 480);
    // The EFB pass began with colour 0 and depth 0.0: a clear to the same values can fold.
    copy(c.rect, c.color, c.alpha, c.depth, 0.0f, 0.0f);
    ASSERT_EQ(packet_.passes.size(), 2u);
    EXPECT_TRUE(pass(0).sealed);
    EXPECT_TRUE(pass(0).has_copy);
    const PassRecord& next = pass(1);
    EXPECT_EQ(next.name, "EFB");
    EXPECT_EQ(next.colors[0].clear, c.load_clear);
    EXPECT_EQ(next.depth.clear_depth, c.depth_load_clear);
    EXPECT_EQ(count(next, DrawCommand::kDraw), c.clear_draws);
    // The viewport and scissor in force are the new pass's last two commands.
    ASSERT_GE(next.draws.size(), 2u);
    EXPECT_EQ(next.draws[next.draws.size() - 2].type, DrawCommand::kViewport);
    EXPECT_EQ(next.draws.back().type, DrawCommand::kScissor);
  }
}

TEST_F(Passes, ClearDrawCoversTheClippedRectangleWithTheRightWrites) {
  const int32_t rect[4] = {-10, 100, 200, 1000};
  copy(rect, false, true, false, 0.5f);  // alpha only
  const PassRecord& next = pass(1);
  ASSERT_EQ(count(next, DrawCommand::kDraw), 1u);
  const DrawCommand* draw = nullptr;
  for (const DrawCommand& c : next.draws) {
    if (c.type == DrawCommand::kDraw) draw = &c;
  }
  EXPECT_EQ(draw->payload_kind, kClearDraw);
  const auto& data = *static_cast<const ClearDrawData*>(draw->payload.get());
  EXPECT_EQ(data.x, 0);
  EXPECT_EQ(data.y, 100);
  EXPECT_EQ(data.width, 190);
  EXPECT_EQ(data.height, 380);
  EXPECT_EQ(data.reference_width, 640u);
  EXPECT_EQ(data.reference_height, 480u);
  EXPECT_NE(data.pipeline, 0u);
  EXPECT_EQ(data.alternate, 0u) << "no multiview frame";
  clear::PipelineConfig config;
  clear::make_config(config, next, false, true, false);
  EXPECT_EQ(data.pipeline, pipeline_handle(0, &config, sizeof config));
}

TEST_F(Passes, HdrCopyClearColourBecomesLinear) {
  // The current pass draws into the HDR scene target (only its size exists without a device).
  webgpu::hdr_scene_target.size = {640, 480, 1};
  detail::recorder().hdr_scene_active = true;
  attach_scene_targets(pass(0));
  struct Case {
    float in, out;
  };
  for (const Case c : {Case{1.0f, 1.0f}, Case{0.5f, 0.214041f}, Case{0.0f, 0.0f}}) {
    float colour[4] = {c.in, c.in, c.in, 1.0f};
    const int32_t rect[4] = {0, 0, 640, 480};
    record_efb_copy(std::make_shared<TextureRef>(), rect, true, true, false, colour, 1.0f, 6, -1, false, nullptr,
                    false);
    EXPECT_NEAR(colour[0], c.out, 1e-5) << c.in;
    EXPECT_EQ(colour[3], 1.0f) << "alpha is not converted";
    EXPECT_EQ(pass(packet_.passes.size() - 2).copy_mode, 1) << "tone-mapped without the linear flag";
  }
  detail::recorder().hdr_scene_active = false;
  webgpu::hdr_scene_target.size = {0, 1, 1};
}

TEST_F(Passes, ScanPeekAndReadbackOnePerPass) {
  kit_test::LogRecorder log;
  ScanPeekRequest peek{};
  peek.result = 1;
  record_scan_peek(peek);
  peek.result = 2;
  record_scan_peek(peek);
  EXPECT_TRUE(log.contains("Scan peek request dropped: pass 0 already has one"));
  EXPECT_EQ(pass(0).scan_peek_request.result, 1u);
  CopyReadbackRequest readback{};
  record_efb_readback(readback);
  record_efb_readback(readback);
  EXPECT_TRUE(log.contains("EFB copy read-back dropped: pass 0 already has one"));
  set_streaming_refused(true);
  finish();
  recorder::end_frame();
  packet_ = {};
  start_frame_recording(packet_, 0);
  record_scan_peek(peek);
  EXPECT_FALSE(pass(0).scan_peek) << "dropped silently while streaming is refused";
  set_streaming_refused(false);
}

// ---- Encoder tasks ----------------------------------------------------------------------------

class Tasks : public Passes {
 protected:
  void SetUp() override {
    Passes::SetUp();
    type_ = register_encoder_task_type({"test task", no_task, nullptr, nullptr});
  }
  void TearDown() override {
    unregister_encoder_task_type(type_);
    Passes::TearDown();
  }
  std::vector<uint8_t> op_kinds() {
    std::vector<uint8_t> kinds;
    for (uint32_t i : g_dispatched) kinds.push_back(packet_.ops[i].kind);
    return kinds;
  }
  uint64_t type_ = 0;
};

TEST_F(Tasks, PushRefusalsReportOnlyTheFirstFault) {
  kit_test::LogRecorder log;
  const uint8_t payload[200] = {};
  EXPECT_FALSE(push_encoder_task(0, payload, 200));
  EXPECT_TRUE(log.contains("push_encoder_task: invalid encoder task type"));
  EXPECT_FALSE(log.contains_prefix("push_encoder_task: payload size"));
  EXPECT_FALSE(push_encoder_task(type_, payload, 161));
  EXPECT_TRUE(log.contains("push_encoder_task: payload size 161 exceeds inline payload size 160"));
}

TEST_F(Tasks, PlainTaskSitsBetweenThePassAndTheContinuingPass) {
  draw_in(0, 0, 64, 64);
  EXPECT_TRUE(push_encoder_task(type_, "abcd", 4));
  finish();
  EXPECT_EQ(op_kinds(), (std::vector<uint8_t>{Op::kPass, Op::kEncoderTask, Op::kPass}));
  const PassRecord& after = pass(1);
  EXPECT_EQ(after.name, "EFB");
  EXPECT_FALSE(after.colors[0].clear) << "the continuing pass loads colour";
  EXPECT_FALSE(after.depth.clear_depth) << "and depth";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(packet_.encoder_tasks[0]->payload), 4), "abcd");
}

// A held pair waits until the recorder knows whether a draw after the task tests against the
// depth written before it.
TEST_F(Tasks, HeldPairDecidesTheDepthAtFinish) {
  struct Case {
    const char* name;
    float near_depth, far_depth;  // the viewport of the draw after the task
    bool before_discards_depth;
    bool last_clears_depth;
  };
  const Case cases[] = {
      {"draws entirely nearer than anything written", 0.0f, 0.1f, true, true},
      {"a draw reaching the floor", 0.0f, 1.0f, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shutdown_recording();
    packet_ = {};
    g_dispatched.clear();
    start_frame_recording(packet_, 0);
    set_viewport(0, 0, 640, 480, 0.5f, 0.5f);
    draw_in(0, 0, 640, 480);  // writes depth at 0.5
    ASSERT_TRUE(record_encoder_task(type_, nullptr, 0, 2));
    EXPECT_TRUE(g_dispatched.empty()) << "the pass and the task are held";
    set_viewport(0, 0, 640, 480, c.near_depth, c.far_depth);
    draw_in(0, 0, 640, 480);
    finish();
    EXPECT_EQ(op_kinds(), (std::vector<uint8_t>{Op::kPass, Op::kEncoderTask, Op::kPass}));
    EXPECT_EQ(pass(0).depth.depth_store == WGPUStoreOp_Discard, c.before_discards_depth);
    EXPECT_EQ(pass(1).depth.clear_depth, c.last_clears_depth);
    if (c.last_clears_depth) {
      EXPECT_EQ(pass(1).depth.depth_clear, 0.0f);
    }
  }
}

TEST_F(Tasks, AnyOtherSubmissionReleasesTheHeldPairFirst) {
  ASSERT_TRUE(record_encoder_task(type_, nullptr, 0, 2));
  EXPECT_TRUE(push_encoder_task(type_, nullptr, 0));
  finish();
  EXPECT_EQ(op_kinds(),
            (std::vector<uint8_t>{Op::kPass, Op::kEncoderTask, Op::kPass, Op::kEncoderTask, Op::kPass}));
  for (size_t i = 1; i < g_dispatched.size(); ++i) EXPECT_LT(g_dispatched[i - 1], g_dispatched[i]);
}

TEST_F(Tasks, OverwritingRefusesToLeaveAnHdrSceneThatIsNotCurrent) {
  kit_test::LogRecorder log;
  EXPECT_FALSE(record_encoder_task_overwriting(type_, nullptr, 0, 1, 0, nullptr, 0, true));
  EXPECT_TRUE(log.contains("record_encoder_task_overwriting: no HDR scene pass to leave"));
  EXPECT_FALSE(record_encoder_task_overwriting(type_, nullptr, 0, 1, 0, nullptr, 4, false));
  EXPECT_TRUE(log.contains("record_encoder_task_overwriting: bad draw payload (4 bytes)"));
}

// ---- Offscreen passes -------------------------------------------------------------------------

TEST_F(Passes, OffscreenPassesSuspendAndResumeTheEfbPass) {
  set_viewport(1, 2, 300, 200, 0, 1);
  begin_offscreen(256, 256);
  EXPECT_TRUE(is_offscreen_active());
  EXPECT_EQ(packet_.passes.size(), 1u) << "the EFB pass without requests is moved aside";
  EXPECT_EQ(pass(0).name, "Offscreen");
  begin_offscreen(128, 64);  // finishes the first offscreen pass
  EXPECT_TRUE(pass(0).sealed);
  EXPECT_TRUE(pass(0).discardable) << "nothing reads it";
  end_offscreen();
  EXPECT_FALSE(is_offscreen_active());
  ASSERT_EQ(packet_.passes.size(), 3u);
  const PassRecord& resumed = pass(2);
  EXPECT_EQ(resumed.name, "EFB");
  ASSERT_GE(resumed.draws.size(), 2u);
  const DrawCommand& viewport = resumed.draws[resumed.draws.size() - 2];
  EXPECT_EQ(viewport.viewport[2], 300.0f) << "the saved viewport is recorded again";
  EXPECT_EQ(current_pass_index(), 2u);
}

TEST_F(Passes, OffscreenTargetPoolIsKeyedByWidthThenHeight) {
  drop_offscreen_targets();
  offscreen_targets(256, 256);
  offscreen_targets(256, 256);
  EXPECT_EQ(offscreen_target_pool_size(), 1u);
  offscreen_targets(128, 256);
  offscreen_targets(256, 128);
  EXPECT_EQ(offscreen_target_pool_size(), 3u);
  drop_offscreen_targets();
  EXPECT_EQ(offscreen_target_pool_size(), 0u);
}

TEST_F(Passes, CreatePassWarnsWhereBeginOffscreenIsFatal) {
  kit_test::LogRecorder log;
  EXPECT_FALSE(create_pass(0, 64));
  EXPECT_TRUE(log.contains("create_pass: invalid size 0x64"));
}

// ---- Snapshots and described passes ----------------------------------------------------------

TEST_F(Passes, ResolvePassSnapshotsAndContinuesTheEfbPass) {
  tex_copy_conv::set_depth_snapshot_pipelines(true);
  draw_in(0, 0, 640, 480);
  PassResolve result;
  ASSERT_TRUE(resolve_pass(true, true, &result));
  EXPECT_EQ(result.width, 640u);
  EXPECT_EQ(result.height, 480u);
  EXPECT_TRUE(pass(0).sealed);
  EXPECT_TRUE(pass(0).color_snapshot);
  EXPECT_TRUE(pass(0).depth_snapshot);
  EXPECT_TRUE(needs_depth(pass(0))) << "the depth snapshot reads the pass's depth";
  ASSERT_EQ(packet_.passes.size(), 2u);
  EXPECT_EQ(pass(1).name, "EFB");
  EXPECT_FALSE(pass(1).color_snapshot);
  EXPECT_EQ(current_pass_index(), 1u);
  EXPECT_EQ(pass_snapshot_uses(), 1u);

  // Nothing drawn but a snapshot: still not discardable.
  ASSERT_TRUE(resolve_pass(true, false, &result));
  EXPECT_FALSE(pass(1).discardable);
  EXPECT_FALSE(pass(1).depth_snapshot);
  EXPECT_EQ(pass_snapshot_pool_size(), 2u) << "the pool grows while every entry is in use";

  // The next frame of the slot reuses the entries.
  finish();
  recorder::end_frame();
  start_frame_recording(packet_, 0);
  EXPECT_EQ(pass_snapshot_uses(), 0u);
  ASSERT_TRUE(resolve_pass(true, false, &result));
  EXPECT_EQ(pass_snapshot_pool_size(), 2u);
  tex_copy_conv::set_depth_snapshot_pipelines(false);
}

TEST_F(Passes, ResolvePassWithoutDepthSnapshotsKeepsTheColour) {
  kit_test::LogRecorder log;
  PassResolve result;
  ASSERT_TRUE(resolve_pass(true, true, &result));
  EXPECT_TRUE(log.contains("resolve_pass: depth snapshots are unsupported on this device"));
  EXPECT_TRUE(pass(0).color_snapshot);
  EXPECT_FALSE(pass(0).depth_snapshot);
  EXPECT_FALSE(result.depth_view);

  finish();
  recorder::end_frame();
  EXPECT_FALSE(resolve_pass(true, false, &result));
  EXPECT_TRUE(log.contains("resolve_pass: called outside an active render pass"));
  start_frame_recording(packet_, 0);
}

TEST_F(Passes, ResolveInsideAnOffscreenPassEndsIt) {
  begin_offscreen(64, 32);
  PassResolve result;
  ASSERT_TRUE(resolve_pass(true, false, &result));
  EXPECT_EQ(result.width, 64u);
  EXPECT_EQ(result.height, 32u);
  EXPECT_FALSE(is_offscreen_active());
  EXPECT_EQ(pass(0).name, "Offscreen");
  EXPECT_FALSE(pass(0).discardable) << "the snapshot reads it";
  EXPECT_EQ(pass(packet_.passes.size() - 1).name, "EFB");
}

TEST_F(Passes, CaptureSceneTextureCopiesTheWholePass) {
  tex_copy_conv::set_depth_snapshot_pipelines(true);
  auto destination = std::make_shared<TextureRef>();
  destination->mipCount = 3;
  webgpu::Ref<WGPUTextureView> depth;
  ASSERT_TRUE(capture_scene_texture(destination, nullptr, &depth));
  const PassRecord& copied = pass(0);
  EXPECT_TRUE(copied.has_copy);
  EXPECT_EQ(copied.copy.format, 6u);
  EXPECT_EQ(copied.copy.rect[2], 640);
  EXPECT_EQ(copied.copy.rect[3], 480);
  EXPECT_TRUE(copied.copy_mips);
  EXPECT_EQ(copied.copy_face, -1);
  EXPECT_TRUE(copied.depth_snapshot);
  ASSERT_EQ(packet_.passes.size(), 2u);
  EXPECT_FALSE(pass(1).colors[0].clear) << "no clear";
  EXPECT_EQ(count(pass(1), DrawCommand::kDraw), 0u);

  EXPECT_FALSE(capture_scene_texture(nullptr, nullptr, &depth));
  begin_offscreen(16, 16);
  EXPECT_FALSE(capture_scene_texture(destination, nullptr, &depth));
  end_offscreen();
  tex_copy_conv::set_depth_snapshot_pipelines(false);
}

TEST_F(Passes, DescribedPassesStartWithTheirFullViewportAndScissor) {
  PassDescriptor d;
  d.name = "Bloom";
  d.width = 200;
  d.height = 100;
  d.load = WGPULoadOp_Clear;
  d.depth_load = WGPULoadOp_Load;
  d.has_depth = true;
  begin_pass(d);
  EXPECT_TRUE(pass(0).sealed) << "the current pass is closed first";
  ASSERT_EQ(packet_.passes.size(), 2u);
  const PassRecord& described = pass(1);
  EXPECT_EQ(described.name, "Bloom");
  EXPECT_TRUE(described.colors[0].clear);
  EXPECT_FALSE(described.depth.clear_depth);
  ASSERT_EQ(described.draws.size(), 2u);
  EXPECT_EQ(described.draws[0].type, DrawCommand::kViewport);
  EXPECT_EQ(described.draws[0].viewport[2], 200.0f);
  EXPECT_EQ(described.draws[1].type, DrawCommand::kScissor);
  EXPECT_EQ(described.draws[1].scissor[3], 100);
  end_pass();
  EXPECT_TRUE(pass(1).sealed);
  EXPECT_EQ(current_pass_index(), kNoPass);
  kit_test::LogRecorder log;
  set_viewport(0, 0, 1, 1, 0, 1);
  EXPECT_TRUE(log.contains("Dropping command SetViewport"));
}

using PassesDeathTest = Passes;

TEST_F(PassesDeathTest, FatalOrders) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(begin_offscreen(0, 64), "begin_offscreen requires nonzero dimensions \\(0x64\\)");
  EXPECT_DEATH(restore_efb(), "restore_efb called without a suspended EFB pass");
  EXPECT_DEATH(
      {
        pass(0).sealed = true;
        ScanPeekRequest peek{};
        record_scan_peek(peek);
      },
      "Attempted to append a scan peek to sealed render pass 0");
  EXPECT_DEATH(
      {
        begin_offscreen(64, 64);
        suspend_efb();
      },
      "suspend_efb called while offscreen rendering is active");
}

// ---- Clear pipelines --------------------------------------------------------------------------

TEST(ClearPipelines, ScissorScalesFromTheReferenceSize) {
  struct Case {
    int32_t x, y, w, h;
    uint32_t ref_w, ref_h, target_w, target_h;
    clear::ScissorRect expected;
  };
  const Case cases[] = {
      {10, 20, 100, 50, 640, 480, 1280, 960, {20, 40, 200, 100}},
      {10, 20, 100, 50, 640, 480, 1000, 750, {15, 31, 157, 79}},  // floor 15.6, 31.25; ceil 171.9, 109.4
      {0, 0, 0, 0, 640, 480, 800, 600, {0, 0, 800, 600}},          // empty: the whole target
      {5, 6, 7, 8, 0, 0, 800, 600, {5, 6, 7, 8}},                  // no reference: as given
  };
  for (const Case& c : cases) {
    clear::DrawPayload payload;
    payload.x = c.x;
    payload.y = c.y;
    payload.width = c.w;
    payload.height = c.h;
    payload.reference_width = c.ref_w;
    payload.reference_height = c.ref_h;
    const clear::ScissorRect got = clear::clear_scissor(payload, c.target_w, c.target_h);
    EXPECT_EQ(got, c.expected) << c.x << "," << c.y << " -> " << c.target_w << "x" << c.target_h << ": " << got.x
                               << "," << got.y << " " << got.width << "x" << got.height;
  }
}

TEST(ClearPipelines, WriteMasksAndShaderText) {
  EXPECT_EQ(clear::write_mask(true, true), WGPUColorWriteMask_All);
  EXPECT_EQ(clear::write_mask(false, true), WGPUColorWriteMask_Alpha);
  EXPECT_EQ(clear::write_mask(true, false), WGPUColorWriteMask(7));
  EXPECT_EQ(clear::write_mask(false, false), WGPUColorWriteMask_None);
  std::string depth_only, color;
  clear::build_clear_shader(depth_only, false);
  clear::build_clear_shader(color, true);
  EXPECT_EQ(depth_only.substr(360), "\n@fragment\nfn fs_main() {\n}\n");
  EXPECT_EQ(color.substr(360), "\n@fragment\nfn fs_main() -> @location(0) vec4<f32> {\n    return vec4<f32>(1.0);\n}\n");
  EXPECT_EQ(depth_only.substr(0, 360), color.substr(0, 360));
}

}  // namespace
}  // namespace ruvive::gfx
