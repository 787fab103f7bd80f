// Per-frame option services: kit setters are called on the first frame and then only on change.
#include <gtest/gtest.h>

#include "gx/gpu_timing.hpp"
#include "kit_config.hpp"
#include "platform/frame_options.hpp"
#include "platform/options.hpp"
#include "platform/vr/vr_session_state_interim.hpp"
#include "ruvive.hpp"
#include "settings_test_support.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace zk2test {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

class FrameOptionsTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    ResetFrameOptionServicesForTest();
    PortVr::SetSessionStateForTest(false, false);
  }
  void TearDown() override {
    unsetenv("ZK2_UPSCALE_SHARPEN");
    unsetenv("ZK2_UPSCALE_SHARPEN_AMOUNT");
    unsetenv("ZK2_PER_PIXEL_LIGHTING");
    PortVr::SetSessionStateForTest(false, false);
    SettingsTest::TearDown();
  }
};

TEST_F(FrameOptionsTest, FirstFrameAppliesEverySetterThenOnlyChanges) {
  // Values the kit holds that differ from what the options say: the first frame must overwrite them.
  ruvive::take_pending_quality();
  ruvive::webgpu::set_present_sharpness(0.7f);
  ruvive::set_per_pixel_lighting(!OptionPerPixelLighting());
  ApplyMsaaAniso();
  ApplyVsync();
  FrameVideoServices();
  EXPECT_NE(ruvive::take_pending_quality(), 0u);
  EXPECT_EQ(ruvive::webgpu::present_sharpness(), 0.0f);
  EXPECT_EQ(ruvive::per_pixel_lighting(), OptionPerPixelLighting());
  EXPECT_EQ(ruvive::webgpu::vsync_enabled(), OptionVsync());

  // Unchanged options are not handed over again.
  ruvive::set_per_pixel_lighting(!OptionPerPixelLighting());
  ApplyMsaaAniso();
  FrameVideoServices();
  EXPECT_EQ(ruvive::take_pending_quality(), 0u);
  EXPECT_NE(ruvive::per_pixel_lighting(), OptionPerPixelLighting());

  SetOptionAniso(OptionAniso() == 4 ? 8 : 4);
  ApplyMsaaAniso();
  EXPECT_EQ(ruvive::take_pending_quality() & 0xFFFF, uint32_t(OptionAniso()));
}

TEST_F(FrameOptionsTest, VsyncIsOffWhileTheHeadsetRuns) {
  SetOptionVsync(true);
  PortVr::SetSessionStateForTest(true, true);
  ApplyVsync();
  EXPECT_FALSE(ruvive::webgpu::vsync_enabled());
  PortVr::SetSessionStateForTest(false, false);
  ApplyVsync();
  EXPECT_TRUE(ruvive::webgpu::vsync_enabled());
}

TEST_F(FrameOptionsTest, SharpeningFollowsItsModeAndDynamicResolution) {
  struct Row {
    const char* mode;
    const char* amount;
    float expected;
  };
  const Row rows[] = {
      {"always", "50", 0.5f},
      {"dynamic", "100", 0.0f},  // dynamic resolution is not lowering the scale
      {"off", "100", 0.0f},
      {"always", "0", 0.0f},
  };
  for (const Row& row : rows) {
    setenv("ZK2_UPSCALE_SHARPEN", row.mode, 1);
    setenv("ZK2_UPSCALE_SHARPEN_AMOUNT", row.amount, 1);
    ResetFrameOptionServicesForTest();
    ruvive::webgpu::set_present_sharpness(0.25f);
    ApplyUpscaleSharpen();
    EXPECT_FLOAT_EQ(ruvive::webgpu::present_sharpness(), row.expected) << row.mode << " " << row.amount;
  }
}

TEST_F(FrameOptionsTest, RenderScaleIsLoggedOncePerChange) {
  SetOptionRenderScale(0.0f);
  CaptureStderr();
  ApplyRenderScale();
  ApplyRenderScale();
  EXPECT_EQ(GetCapturedStderr(), "[video] render scale native\n");
  EXPECT_EQ(RenderScale(), 0.0f);
  SetOptionRenderScale(2.0f);
  CaptureStderr();
  ApplyRenderScale();
  EXPECT_EQ(GetCapturedStderr(), "[video] render scale 2.00x\n");
  EXPECT_EQ(RenderScale(), 2.0f);
}

}  // namespace
}  // namespace zk2test
