// Draw synchronisation without a processor thread: waits process inline and return, markers call
// the draw-done callback, tokens in display lists are reported when the list runs.
#include <gtest/gtest.h>

#include "gfx/gpu_profiler.hpp"
#include "gx/gpu_timing.hpp"
#include "processor_test_util.hpp"

namespace {

using namespace gxtest;

int g_callbacks = 0;
void count_callback() { ++g_callbacks; }

class DrawSync : public ProcessorTest {
 protected:
  void SetUp() override {
    ProcessorTest::SetUp();
    initialize_gx();
    g_callbacks = 0;
  }
};

TEST_F(DrawSync, WaitDrawDoneWithNothingPendingStillRunsTheMarker) {
  EXPECT_EQ(GXSetDrawDoneCallback(&count_callback), nullptr);
  GXWaitDrawDone();
  EXPECT_EQ(g_callbacks, 1);
  EXPECT_EQ(ruvive::gx::fifo::write_offset(), 0u);
  EXPECT_EQ(GXSetDrawDoneCallback(nullptr), &count_callback);
}

TEST_F(DrawSync, MarkerInTheMiddleOfARangeCallsBackAndTheRestRuns) {
  GXSetDrawDoneCallback(&count_callback);
  GXSetLineWidthAndOffset(3, 0);
  GXSetDrawDone();  // not streaming: the kick does nothing yet
  EXPECT_EQ(g_callbacks, 0);
  GXSetLineWidthAndOffset(9, 0);
  GXFlushFifo();
  EXPECT_EQ(g_callbacks, 1);
  EXPECT_EQ(ps().lineWidth, 9);
  GXSetDrawDoneCallback(nullptr);
}

TEST_F(DrawSync, TokensWithoutAThreadPublishAndTheLastOneWins) {
  GXWriteDrawSyncToken(1);
  EXPECT_EQ(GXReadDrawSyncToken(), 1);
  ruvive::gx::fifo::begin_frame();
  GXWriteDrawSyncToken(2);
  GXWriteDrawSyncToken(3);
  EXPECT_EQ(GXReadDrawSyncToken(), 3);
  ruvive::gx::fifo::end_frame();
}

TEST_F(DrawSync, TokenInADisplayListIsReportedWhenTheListRuns) {
  GXWriteDrawSyncToken(5);
  alignas(32) static uint8_t list[64];
  GXOpenDisplayList(list, sizeof list);
  GXWriteDrawSyncToken(6);
  const uint32_t size = GXCloseDisplayList();
  EXPECT_EQ(GXReadDrawSyncToken(), 5);
  GXRunDisplayList(list, size);
  GXFlushFifo();
  EXPECT_EQ(GXReadDrawSyncToken(), 6);
}

TEST_F(DrawSync, ResyncWords) {
  take();
  GXResyncTextureMode();
  EXPECT_EQ(hex(take()), hex(Stream().bp(0x63, 0)));
  GXResyncPixelMode();
  EXPECT_EQ(take().size(), 5u);
}

TEST_F(DrawSync, GpuTimingsCopyAtMostCapacity) {
  ruvive::webgpu::GpuProfileSnapshot snapshot;
  snapshot.zones = {{"a", 1, 1}, {"b", 2, 1}, {"c", 3, 2}};
  snapshot.zoneSumMs = 6;
  snapshot.frameSpanMs = 7;
  ruvive::webgpu::publish_gpu_profile_for_testing(snapshot);
  float sum = 0, frame = 0;
  EXPECT_EQ(GXRuviveGetGpuTimings(nullptr, 0, &sum, &frame), 3u);
  EXPECT_EQ(sum, 6.0f);
  EXPECT_EQ(frame, 7.0f);
  GXRuviveGpuTiming entries[2];
  EXPECT_EQ(GXRuviveGetGpuTimings(entries, 2, nullptr, nullptr), 2u);
  EXPECT_EQ(entries[1].averageMs, 2.0f);
  // The port's timing read (dynamic resolution) sees the same snapshot.
  GpuPassTiming passes[4];
  EXPECT_EQ(GetGpuTimings(passes, 4, &sum, &frame), 3u);
  EXPECT_EQ(sum, 6.0f);
  EXPECT_EQ(frame, 7.0f);
  EXPECT_STREQ(passes[2].zone, "c");
  EXPECT_EQ(passes[2].passesPerFrame, 2.0f);
  ruvive::webgpu::publish_gpu_profile_for_testing({});
}

}  // namespace
