// Graphics start-up, frames, pacing and the video switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "engine/foundation/basics.hpp"
#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "platform/input/input_frame.hpp"
#include "recording_gx.hpp"

namespace {

using recording_gx::Count;
using recording_gx::Named;

std::int64_t gNow = 0;
std::int64_t gSleptUntil = 0;
std::int64_t Now() { return gNow; }
void Sleep(std::int64_t until) {
  gSleptUntil = until;
  gNow = until;
}

class GfxFramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CGfx::ResetForTest();
    recording_gx::Clear();
    recording_gx::SetFrameGrant(true);
    block_.reset(new std::uint8_t[kBootContextBlockSize]);
    context_.block = block_.get();
    context_.blockSize = kBootContextBlockSize;
  }
  void TearDown() override {
    CGfx::Shutdown();
    CGfx::SetPacingClockForTest(nullptr, nullptr);
    unsetenv("ZK2_FPS_CAP");
    unsetenv("ZK2_FRAME_LIMIT");
  }
  std::unique_ptr<std::uint8_t[]> block_;
  SEngineBootContext context_;
};

TEST_F(GfxFramesTest, StartUpCarvesTheBootBlockExactly) {
  ASSERT_TRUE(CGfx::EnsureStarted(context_));
  EXPECT_TRUE(CGfx::EnsureStarted(context_));
  EXPECT_EQ(Count("GXInitialize"), 1u);
  const SRenderMode& mode = CGfx::GetRenderMode();
  EXPECT_EQ(mode.fbWidth, 640);
  EXPECT_EQ(mode.efbHeight, 448);
  EXPECT_EQ(mode.xfbHeight, 448);
  std::uint8_t* base = block_.get();
  EXPECT_EQ(CGfx::GetXfb(0), base);
  EXPECT_EQ(static_cast<std::uint8_t*>(CGfx::GetXfb(1)) - base, 573440);
  EXPECT_EQ(static_cast<std::uint8_t*>(CGfx::GetFifoBase()) - base, 2 * 573440);
  EXPECT_EQ(CGfx::GetSpareTextureSize(), 0x46000u);
  EXPECT_EQ(CGfx::GetCopyDestination(), CGfx::GetSpareTextureBuffer());
  EXPECT_EQ(CGfx::ArenaBytesUsed(), kBootContextBlockSize);
  // The engine's defaults: the viewport over the frame, the ambient light, depth test off.
  EXPECT_EQ(CGfx::GetViewport().width, 640);
  EXPECT_EQ(CGfx::GetViewport().height, 448);
  EXPECT_EQ(CGxCache::GetChannelAmbientColor(0), CColor(51, 51, 51, 255));
  EXPECT_EQ(CGxCache::State().depth & 1, 0);
  EXPECT_EQ(Named("GXSetPixelFmt")[0].args, (std::vector<double>{0, 0}));
  // The start-up perspective has near = far = 0: no projection is sent until the game sets one.
  EXPECT_EQ(Count("GXSetProjectionMatrix"), 0u);
  // Start-up began a kit frame, which the first present ends.
  EXPECT_TRUE(CGfx::IsFrameInProgress());
  CGfx::PresentFrame();
  EXPECT_EQ(Count("end_frame"), 1u);
  EXPECT_EQ(CGfx::GetFrameCount(), 1u);
}

TEST_F(GfxFramesTest, FramesThatCannotBeginAreNotPresented) {
  recording_gx::SetFrameGrant(false);
  CGfx::SetFrameMode(1);
  CGfx::BeginFrame();
  EXPECT_EQ(Count("begin_frame"), 0u);
  CGfx::PresentFrame();
  EXPECT_EQ(Count("end_frame"), 0u);
  CGfx::SetFrameMode(0);
  CGfx::BeginFrame();
  EXPECT_EQ(Count("begin_frame"), 1u);
  EXPECT_FALSE(CGfx::IsFrameInProgress());
  recording_gx::SetFrameGrant(true);
  CGfx::BeginFrame();
  CGfx::PresentFrame();
  EXPECT_EQ(Count("end_frame"), 1u);
  EXPECT_EQ(Count("GXFlushState"), 1u);
}

TEST_F(GfxFramesTest, PacingWithAnInjectedClock) {
  setenv("ZK2_FPS_CAP", "45", 1);
  setenv("ZK2_FRAME_LIMIT", "0", 1);
  gNow = 1'000'000'000;
  CGfx::SetPacingClockForTest(Now, Sleep);
  CGfx::PaceFrame();
  EXPECT_EQ(gSleptUntil - 1'000'000'000, 22'222'000);
  // 10 ms late keeps the schedule: the next wait is shorter.
  gNow += 10'000'000;
  const std::int64_t before = gNow;
  CGfx::PaceFrame();
  EXPECT_EQ(gSleptUntil - before, 22'222'000 - 10'000'000);
  // 50 ms late moves the deadline to the present time.
  gNow += 22'222'000 + 50'000'000;
  const std::int64_t late = gNow;
  CGfx::PaceFrame();
  CGfx::PaceFrame();
  EXPECT_EQ(gSleptUntil - late, 22'222'000);
}

TEST_F(GfxFramesTest, RenderWidthAndSwitches) {
  ASSERT_TRUE(CGfx::EnsureStarted(context_));
  recording_gx::Clear();
  CGfx::SetRenderWidth(854);
  EXPECT_EQ(Named("GXSetViewportRect").back().args, (std::vector<double>{0, 0, 854, 448, 0, 1}));
  EXPECT_EQ(Named("GXSetScissorRect").back().args, (std::vector<double>{0, 0, 854, 448}));
  recording_gx::Clear();
  CGfx::SetRenderWidth(0);
  CGfx::SetRenderWidth(854);
  EXPECT_EQ(recording_gx::Calls().size(), 0u);
  CGfx::SetProgressive(false);
  EXPECT_EQ(Count("VISetRenderMode"), 0u);
  const std::uint16_t width = CGfx::GetRenderMode().viWidth, x = CGfx::GetRenderMode().viXOrigin;
  CGfx::SetScreenAdjust(2, 0, 0);
  EXPECT_EQ(CGfx::GetRenderMode().viWidth, width + 4);
  EXPECT_EQ(CGfx::GetRenderMode().viXOrigin, x - 2);
  EXPECT_EQ(CGfx::GetFramesPerSecond(), 0.0f);
  EXPECT_EQ(CGfx::SetVertexArrays(nullptr, nullptr, nullptr), 1u);
}

// The loop's two pacing points keep one schedule: with the 60 FPS limit on, the input frame
// limiter at the start of the pass sleeps and the engine's present does not; with only the FPS
// cap, the present paces and the limiter only measures.
TEST_F(GfxFramesTest, TheLoopKeepsOneFrameSchedule) {
  static std::uint64_t limiterSleptNs = 0;
  static std::uint64_t measuredNs = 0;
  const FrameLimiterClock clock{
      [] { return std::uint64_t(gNow); },
      [](std::uint64_t ns) {
        limiterSleptNs += ns;
        gNow += std::int64_t(ns);
      },
      [](std::uint64_t ns) {
        limiterSleptNs += ns;
        gNow += std::int64_t(ns);
      },
      [](std::uint64_t ns) { measuredNs += ns; }};
  std::int64_t engineSleeps = 0;
  static std::int64_t* engineSleepsOut = nullptr;
  engineSleepsOut = &engineSleeps;
  gNow = 1'000'000'000;
  struct Case {
    const char* limit;
    const char* cap;
    bool limiterCapOn;
    std::int64_t wantPeriodNs;
    bool engineSleeps;
  };
  const Case cases[] = {
      {"1", "0", true, 16'666'666, false},
      {"0", "45", false, 22'222'000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    setenv("ZK2_FRAME_LIMIT", c.limit, 1);
    setenv("ZK2_FPS_CAP", c.cap, 1);
    FrameLimiter limiter;
    limiterSleptNs = measuredNs = 0;
    engineSleeps = 0;
    CGfx::SetPacingClockForTest(Now, [](std::int64_t until) {
      ++*engineSleepsOut;
      gNow = std::max(gNow, until);
    });
    std::int64_t starts[12];
    for (int frame = 0; frame < 12; ++frame) {
      limiter.Run(c.limiterCapOn, clock);
      starts[frame] = gNow;
      gNow += 5'000'000;  // the frame's work
      CGfx::PaceFrame();
    }
    // After the first frames, every pass lasts one period of the one schedule, not two.
    for (int frame = 3; frame < 12; ++frame) EXPECT_EQ(starts[frame] - starts[frame - 1], c.wantPeriodNs) << frame;
    EXPECT_EQ(engineSleeps > 0, c.engineSleeps);
    EXPECT_EQ(limiterSleptNs > 0, c.limiterCapOn);
    // The limiter measures from its last return: the work alone when it holds the schedule.
    if (c.limiterCapOn) EXPECT_EQ(measuredNs, 11u * 5'000'000u);
  }
}

}  // namespace
