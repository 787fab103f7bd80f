// Frames recorded and replayed on the CPU driver: pass 0 "EFB" with the scaled viewport and
// scissor first, EFB copies whose colour-only, alpha-only and depth-only clears are drawn as
// clear draws inside their rectangles, a custom draw, a plain and a held encoder task and a pooled
// offscreen pass; the EFB's colour read back after the frame.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

#include "gfx/frame_cycle.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/gfx.hpp"
#include "gfx/pipeline_manager.hpp"
#include "gfx/registries.hpp"
#include "gx/processor_state.hpp"
#include "render_worker.hpp"
#include "tests/fixtures/gpu_device.hpp"

namespace ruvive::gfx {
namespace {

using webgpu::Ref;

constexpr uint32_t kWidth = 64, kHeight = 48;

std::atomic<int> g_custom_draws{0};
std::atomic<int> g_tasks{0};

void count_custom_draw(const DrawContext&, WGPURenderPassEncoder, const void*, uint32_t, void*) { ++g_custom_draws; }
void count_task(const EncoderContext&, WGPUCommandEncoder, const void*, uint32_t, void*) { ++g_tasks; }

using ruvive::testing::submit_present;

class RecordingGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::ensure_gpu_device());
    saved_config_ = webgpu::render_config;
    webgpu::render_config.format = WGPUTextureFormat_RGBA8Unorm;
    webgpu::render_config.depthFormat = WGPUTextureFormat_Depth32Float;
    webgpu::render_config.msaaSamples = 1;
    initialize();
    webgpu::color_target = webgpu::create_render_texture(kWidth, kHeight, false, WGPUTextureFormat_RGBA8Unorm);
    webgpu::depth_target = webgpu::create_depth_texture(kWidth, kHeight);
    gx::ProcessorState& s = gx::g_processorState;
    const float red[4] = {1, 0, 0, 1};
    std::memcpy(s.clearColor, red, sizeof red);
    s.clearDepth = 0xFFFFFF;  // the far plane: depth 0.0 after reversal
    s.gxViewport = {0, 0, 640, 480, 0, 1};
    s.gxScissor = {0, 0, 640, 480};
    s.pixelFormat = 1;  // the EFB keeps alpha
  }
  void TearDown() override {
    render_worker::wait_idle();
    shutdown();
    webgpu::color_target = {};
    webgpu::depth_target = {};
    webgpu::render_config = saved_config_;
  }
  void copy(int32_t x, int32_t width, bool color, bool alpha, bool depth, float r, float g, float b, float a,
            float clear_depth) {
    float colour[4] = {r, g, b, a};
    const int32_t rect[4] = {x, 0, width, int32_t(kHeight)};
    record_efb_copy(std::make_shared<TextureRef>(), rect, color, alpha, depth, colour, clear_depth, 6, -1, false,
                    nullptr, false);
  }
  webgpu::RenderConfig saved_config_;
};

TEST_F(RecordingGpu, ClearDrawsCustomDrawsTasksAndOffscreenPassesReachTheEfb) {
  const uint64_t draw_type = register_draw_type({"counting draw", count_custom_draw, nullptr});
  const uint64_t task_type = register_encoder_task_type({"counting task", count_task, nullptr, nullptr});
  g_custom_draws = 0;
  g_tasks = 0;
  // Frames until the three clear pipelines are built, then one more that draws with them. The
  // builds run on the compile threads, which a loaded machine may hold up for a while.
  int frames = 0;
  bool built = false;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < give_up) {
    const bool last = built;
    ASSERT_TRUE(begin_frame());
    detail::FramePacket& packet = *current_frame_packet();
    const PassRecord& first = *packet.passes[0];
    ASSERT_GE(first.draws.size(), 2u);
    EXPECT_EQ(first.name, "EFB");
    EXPECT_EQ(first.draws[0].type, DrawCommand::kViewport);
    EXPECT_EQ(first.draws[0].viewport[2], float(kWidth)) << "the GX viewport scaled to the target";
    EXPECT_EQ(first.draws[1].type, DrawCommand::kScissor);
    EXPECT_EQ(first.draws[1].scissor[3], int32_t(kHeight));
    EXPECT_TRUE(push_custom_draw(draw_type, nullptr, 0));
    EXPECT_TRUE(record_encoder_task(task_type, nullptr, 0, 0));
    begin_offscreen(16, 16);
    end_offscreen();
    // A held task: the copy after it closes the next pass, which releases the pair keeping depth.
    EXPECT_TRUE(record_encoder_task(task_type, nullptr, 0, 2));
    // Left half: colour, alpha and depth; then alpha only; then depth only.
    copy(0, 32, true, true, true, 0, 1, 0, 1, 0.5f);
    copy(32, 16, false, true, false, 0, 0, 0, 0.25f, 0.0f);
    copy(48, 16, false, false, true, 0, 0, 0, 0, 0.75f);
    finish();
    end_frame(submit_present);
    render_worker::wait_idle();
    ++frames;
    if (last) break;
    PipelineCacheStats stats;
    pipeline_stats(&stats);
    built = stats.pending == 0 && built_pipeline_count() == 3;
  }
  ASSERT_TRUE(built) << "the clear pipelines were not built";
  EXPECT_EQ(g_custom_draws.load(), frames);
  EXPECT_EQ(g_tasks.load(), 2 * frames);
  EXPECT_EQ(offscreen_target_pool_size(), 1u) << "one pooled pair for the size, reused every frame";

  const std::vector<uint8_t> colour = testing::read_texture(webgpu::color_target.texture, kWidth, kHeight);
  // The depth clears are drawn too, but the frame's last pass discards the depth (nothing after
  // it reads it), so only the colour is compared.
  struct Probe {
    uint32_t x;
    std::array<uint8_t, 4> rgba;
    float depth;
  };
  const Probe probes[] = {
      {0, {0, 255, 0, 255}, 0.5f},     // everything cleared
      {31, {0, 255, 0, 255}, 0.5f},
      {32, {255, 0, 0, 64}, 0.0f},     // alpha only: red stays
      {47, {255, 0, 0, 64}, 0.0f},
      {48, {255, 0, 0, 255}, 0.75f},   // depth only
      {63, {255, 0, 0, 255}, 0.75f},
  };
  for (const Probe& p : probes) {
    for (uint32_t y : {0u, kHeight - 1}) {
      const auto got = testing::rgba_at(colour, kWidth, p.x, y, WGPUTextureFormat_RGBA8Unorm);
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], p.rgba[c], 1) << "x " << p.x << " y " << y << " channel " << c;
    }
  }
  PipelineCacheStats stats;
  pipeline_stats(&stats);
  // The clears are skipped while their pipelines build, but the compile threads race the render
  // worker's replay: only a frame after which the builds were still unfinished must have skipped one.
  if (frames > 2) EXPECT_GE(stats.skipped_draws, 1u) << "a frame replayed before the builds finished skips a clear";
  unregister_draw_type(draw_type);
  unregister_encoder_task_type(task_type);
}

}  // namespace
}  // namespace ruvive::gfx
