// The GPU self-test on the CPU driver: a run recorded inside a frame draws the sixteen cases into
// their 32 x 32 offscreen passes through the command stream, the processor, recording and replay,
// copies each out of the EFB, reads them back with the pattern and logs 17/17 passed, with BC
// compression on and off. A quiet run logs nothing and keeps the summary; a run asked for while
// one is pending is refused; outside a frame the task cannot be queued and every check fails.
#include <gtest/gtest.h>

#include <string>

#include "gfx/frame_cycle.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/gfx.hpp"
#include "gfx/gpu_selftest.hpp"
#include "gx/texture_objects.hpp"
#include "render_worker.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"
#include "tests/fixtures/gpu_device.hpp"
#include "tests/fixtures/gx_scenes.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx {
namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;

class GpuSelfTestGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::ensure_gpu_device());
    fixtures::start_gx_scene_kit(kWidth, kHeight, WGPUTextureFormat_RGBA8Unorm, false);
  }
  void TearDown() override { fixtures::stop_gx_scene_kit(); }

  // One frame running `during` while it is recorded.
  static void frame(const std::function<void()>& during) {
    ASSERT_TRUE(fixtures::draw_gx_scene_frame(during));
  }
  // Frames until the pending run has reported (at most 200).
  static bool finish_run() {
    for (int i = 0; i < 200 && gpu_selftest_running(); ++i) {
      frame([] {});
      if (webgpu::gpu_instance) wgpuInstanceProcessEvents(webgpu::gpu_instance);
    }
    return !gpu_selftest_running();
  }
  static std::string summary() {
    char text[160];
    gpu_selftest_summary(text, sizeof text);
    return text;
  }
};

TEST_F(GpuSelfTestGpu, EveryCaseAndTheReadBackPassWithBcOnAndOff) {
  const bool bc = has_texture_compression_bc;
  for (const bool useBc : {true, false}) {
    if (useBc && !bc) continue;
    has_texture_compression_bc = useBc;  // as RUVIVE_NO_BC leaves it
    gx::reset_texture_state();            // textures made under the other setting go
    testing::LogCapture capture;
    bool recorded = false;
    frame([&recorded] { recorded = run_gpu_selftest(false); });
    ASSERT_TRUE(recorded) << capture.all();
    ASSERT_TRUE(finish_run());
    const std::string mode = useBc ? "BC" : "no BC";
    EXPECT_EQ(capture.count(": PASS ("), 17) << mode << "\n" << capture.all();
    EXPECT_EQ(capture.count(": FAIL ("), 0) << mode << "\n" << capture.all();
    EXPECT_TRUE(capture.contains("gpu selftest: signed-spot-light: PASS")) << mode;
    EXPECT_TRUE(capture.contains("gpu selftest: order check: consistent")) << mode;
    EXPECT_TRUE(capture.contains("gpu selftest: diagnosis: every check passed")) << mode;
    EXPECT_TRUE(capture.contains("gpu selftest: backend Vulkan, adapter \"")) << mode;
    EXPECT_EQ(summary().rfind("17/17 passed (", 0), 0u) << summary();
  }
  has_texture_compression_bc = bc;
}

TEST_F(GpuSelfTestGpu, QuietRunsPendingRunsAndRunsOutsideAPass) {
  testing::LogCapture capture;
  bool first = false, second = true;
  frame([&] {
    first = run_gpu_selftest(true);
    second = RunGpuSelfTest(1);  // pending: refused
  });
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
  EXPECT_TRUE(GpuSelfTestBusy());
  const std::string before = summary();
  ASSERT_TRUE(finish_run());
  EXPECT_EQ(capture.count("gpu selftest"), 0) << capture.all();
  EXPECT_EQ(summary(), before);

  // Outside a frame nothing can be queued: every check fails with one reason, reported at once.
  capture.clear();
  EXPECT_FALSE(run_gpu_selftest(false));
  EXPECT_FALSE(gpu_selftest_running());
  EXPECT_EQ(capture.count("FAIL (no active render pass)"), 17) << capture.all();
  EXPECT_EQ(summary().rfind("0/17 passed (", 0), 0u) << summary();
  frame([] {});  // the GX state the run left is drawn away
}

}  // namespace
}  // namespace ruvive::gfx
