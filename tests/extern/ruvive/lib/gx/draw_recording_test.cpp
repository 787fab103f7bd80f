// Draw recording on a recorded frame without a device: shadow records (the sun's casters while
// its recording is open, an actor-shadow layer's, none for a draw that cannot cast), the
// multiview uniform check, and the frame statistics kept only while they are switched on.
#include <gtest/gtest.h>

#include <vector>

#include "gfx/frame_recording.hpp"
#include "gfx/render_effects_interim.hpp"
#include "gx/command_processor.hpp"
#include "gx/draw_diagnostics.hpp"
#include "gx/draw_recording.hpp"
#include "gx/gx.hpp"
#include "gx/gx_pipeline.hpp"
#include "processor_test_util.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"

namespace {

using namespace gxtest;
using ruvive::gx::GxDrawRecord;

class DrawRecording : public ProcessorTest {
 protected:
  void SetUp() override {
    ProcessorTest::SetUp();
    ruvive::gx::reset_draw_state();
    initialize_gx();
    // Format 0: position XYZ as unsigned bytes.
    run(Stream().cp(0x50, 1u << 9).cp(0x60, 0).cp(0x70, 1));
    start_test_frame();
  }
  void TearDown() override {
    ps().shadowEnabled = ps().shadowSetupValid = ps().shadowModeTwo = 0;
    ps().shadowCasterLayer = -1;
    ruvive::gfx::set_frame_stats(false);
    ProcessorTest::TearDown();
    ruvive::gx::reset_draw_state();
  }
  // Shadows on as the shadow port command leaves them; the sun's caster recording opened.
  static void open_shadows() {
    ps().shadowEnabled = 1;
    ps().shadowSetupValid = 1;
    ps().shadowCasterLayer = -1;
    ps().dirty |= ruvive::gx::DirtyPipeline;
    const uint32_t words[12] = {};
    const float a[6] = {}, b[3] = {}, d[3] = {};
    uint8_t out[576];
    ASSERT_TRUE(ruvive::gfx::shadow::set_sun_setup(words, a, b, 0.0f, d, out));
  }
  static void triangle() { run(Stream().draw(0x90, 0, 3, Bytes(9, 1))); }
};

TEST_F(DrawRecording, AnOpaqueDepthWritingDrawAlsoRecordsItsShadowCaster) {
  open_shadows();
  triangle();
  const auto colour = recorded_gx_draws();
  ASSERT_EQ(colour.size(), 1u);
  const auto& casters = ruvive::gfx::shadow::recorded_casters();
  ASSERT_EQ(casters.size(), 1u);
  EXPECT_NE(casters[0].pipeline, 0u);
  EXPECT_NE(casters[0].pipeline, colour[0].pipeline) << "the shadow-map variant";
  EXPECT_EQ(casters[0].textureGroup, 0u);
  EXPECT_EQ(casters[0].vertexOffset, colour[0].vertexOffset);
  EXPECT_EQ(casters[0].vertexCount, 3u);
  EXPECT_EQ(ruvive::gx::g_drawState.castsShadow, 1);

  // The map request closes the recording: later casters are ignored.
  ruvive::gfx::shadow::request_map();
  triangle();
  EXPECT_EQ(ruvive::gfx::shadow::recorded_casters().size(), 1u);
}

TEST_F(DrawRecording, DrawsThatCannotCastRecordNoShadow) {
  struct Case {
    const char* name;
    void (*state)();
  };
  const Case cases[] = {
      {"alpha test", [] { GXSetAlphaTest(4, 128, 0, 7, 0); }},
      {"no depth write", [] { GXSetDepthState(true, 3, false); }},
      {"no depth test", [] { GXSetDepthState(false, 3, true); }},
      {"blended", [] { GXSetBlendState(1, 4, 5, 0); }},
  };
  for (const Case& c : cases) {
    ruvive::gx::reset_draw_state();
    initialize_gx();
    run(Stream().cp(0x50, 1u << 9).cp(0x60, 0).cp(0x70, 1));
    c.state();
    GXFlushState();
    flush();
    start_test_frame();
    open_shadows();
    triangle();
    EXPECT_EQ(recorded_gx_draws().size(), 1u) << c.name;
    EXPECT_TRUE(ruvive::gfx::shadow::recorded_casters().empty()) << c.name;
  }
}

TEST_F(DrawRecording, AnActorShadowLayerTakesTheCasterInPlaceOfTheColourDraw) {
  open_shadows();
  ps().shadowModeTwo = 1;
  ps().shadowCasterLayer = 3;
  triangle();
  EXPECT_TRUE(recorded_gx_draws().empty()) << "shadow mode two records no colour draw";
  EXPECT_TRUE(ruvive::gfx::shadow::recorded_casters().empty());
  ASSERT_EQ(ruvive::gfx::actor_shadow::layer_casters(3).size(), 1u);
  EXPECT_NE(ruvive::gfx::actor_shadow::layer_casters(3)[0].pipeline, 0u);
  ruvive::gfx::actor_shadow::record();
  EXPECT_TRUE(ruvive::gfx::actor_shadow::layer_casters(3).empty()) << "the flush hands the layer over";
  ps().shadowCasterLayer = 16;
  triangle();
  for (uint32_t layer = 0; layer < 16; ++layer) EXPECT_TRUE(ruvive::gfx::actor_shadow::layer_casters(layer).empty());
}

TEST(MultiviewUniformCheck, TableOfModesAndDistances) {
  struct Case {
    uint8_t mode;
    uint32_t uniformSize;
    uint32_t eyes[2];
    uint32_t length;
    uint8_t expected;
  };
  const uint32_t aligned = ruvive::gfx::uniform_aligned_size(200);
  const Case cases[] = {
      {0, 512, {0, 512}, 200, 0},         // single view stays single view
      {3, 512, {0, 512}, 200, 3},         // other modes pass through
      {2, 512, {1024, 1536}, 200, 2},     // per-eye blocks one stride apart
      {2, 512, {1024, 1024}, 200, 2},     // both eyes share a block
      {2, 512, {1024, 1280}, 200, 0},     // a wrong stride: single view
      {2, 512, {1536, 1024}, 200, 0},     // blocks in the wrong order
      {1, aligned, {0, 0}, 200, 1},       // one block read by both views
      {1, aligned + 256, {0, 0}, 200, 0}, // the shader expects more
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ruvive::gx::check_multiview_uniform(c.mode, c.uniformSize, c.eyes, c.length), c.expected)
        << int(c.mode) << " " << c.eyes[0] << " " << c.eyes[1];
  }
}

TEST_F(DrawRecording, FrameStatisticsAreKeptOnlyWhileSwitchedOnAndClearedWhenRead) {
  ruvive::gfx::set_frame_stats(false);
  if (ruvive::gfx::frame_stats_enabled()) GTEST_SKIP() << "ZK2_FRAME_STATS is set";
  ruvive::gx::take_draw_frame_stats();
  ruvive::gx::take_processor_stats();
  triangle();
  run(Stream().bp(0x22, 5));
  auto stats = ruvive::gx::take_draw_frame_stats();
  EXPECT_EQ(stats.pushedDraws, 0u);
  EXPECT_EQ(stats.pipelineBuilds, 0u);
  EXPECT_EQ(ruvive::gx::take_processor_stats().bpLoads, 0u);

  ruvive::gfx::set_frame_stats(true);
  start_test_frame();
  ps().dirty |= ruvive::gx::DirtyPipeline;
  run(Stream().draw(0x90, 0, 3, Bytes(9, 2)));
  run(Stream().draw(0x90, 0, 3, Bytes(9, 3)));
  stats = ruvive::gx::take_draw_frame_stats();
  EXPECT_EQ(stats.pushedDraws, 1u);
  EXPECT_EQ(stats.uniformBuilds, 1u);
  EXPECT_EQ(stats.mergedDraws, 1u) << "the second triangle joins the first";
  EXPECT_EQ(stats.joinFailures[0], 1u) << "the first draw after a pipeline change";
  EXPECT_GT(stats.vertexTicks, 0u);
  EXPECT_GT(stats.pipelineTicks + stats.pushTicks, 0u);
  run(Stream().bp(0x22, 6).bp(0x22, 7));
  const auto processor = ruvive::gx::take_processor_stats();
  EXPECT_EQ(processor.bpLoads, 2u);
  EXPECT_GT(processor.bpTicks, 0u);
  EXPECT_EQ(ruvive::gx::take_processor_stats().bpLoads, 0u);
  const auto cleared = ruvive::gx::take_draw_frame_stats();
  EXPECT_EQ(cleared.pushedDraws, 0u);
  EXPECT_EQ(cleared.vertexTicks, 0u);
}

}  // namespace
