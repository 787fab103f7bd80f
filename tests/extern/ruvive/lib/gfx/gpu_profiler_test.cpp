// The GPU profiler's averaging without a device: equal labels fold into one zone, zones with
// missing, reversed or absurd timestamps are left out, a frame with no counted zone is not a
// frame, and a snapshot is published after 60 frames or half a second of GPU span.
#include <gtest/gtest.h>

#include "gfx/gpu_profiler.hpp"

namespace {

using ruvive::webgpu::GpuZoneTiming;

class GpuProfilerAverages : public ::testing::Test {
 protected:
  void SetUp() override { ruvive::webgpu::set_gpu_profiling(false); }  // empties the averages
  void TearDown() override { ruvive::webgpu::set_gpu_profiling(false); }
  const char* a_ = ruvive::webgpu::gpu_profiler_intern("EFB pass 0");
  const char* b_ = ruvive::webgpu::gpu_profiler_intern("Present blit");
};

TEST_F(GpuProfilerAverages, LabelsAreInternedOnce) {
  EXPECT_EQ(ruvive::webgpu::gpu_profiler_intern(std::string("EFB pass 0")), a_);
  EXPECT_NE(a_, b_);
}

TEST_F(GpuProfilerAverages, SixtyFramesPublishPerFrameAverages) {
  const std::vector<GpuZoneTiming> frame = {
      {a_, 1000, 2001000},      // 2 ms
      {a_, 3000000, 4000000},   // 1 ms, the same zone again
      {b_, 5000000, 5500000},   // 0.5 ms
      {b_, 7000000, 6000000},   // reversed: left out
      {b_, 0, 100},             // no begin: left out
      {b_, 10, 6000000000ull},  // 5 s or more: left out
  };
  for (int i = 0; i < 59; ++i) ruvive::webgpu::gpu_profiler_evaluate(frame);
  ruvive::webgpu::gpu_profiler_evaluate({{b_, 5, 4}});  // no zone counts: not a frame
  EXPECT_TRUE(ruvive::webgpu::gpu_profile_snapshot().zones.empty());
  ruvive::webgpu::gpu_profiler_evaluate(frame);
  const auto s = ruvive::webgpu::gpu_profile_snapshot();
  EXPECT_EQ(s.frames, 60u);
  ASSERT_EQ(s.zones.size(), 2u);
  EXPECT_EQ(s.zones[0].name, a_);
  EXPECT_NEAR(s.zones[0].msPerFrame, 3.0f, 1e-4);
  EXPECT_EQ(s.zones[0].occurrencesPerFrame, 2.0f);
  EXPECT_NEAR(s.zones[1].msPerFrame, 0.5f, 1e-4);
  EXPECT_NEAR(s.zoneSumMs, 3.5f, 1e-4);
  EXPECT_NEAR(s.frameSpanMs, 5.499f, 1e-3);  // first begin to last end
}

TEST_F(GpuProfilerAverages, HalfASecondOfSpanPublishesEarly) {
  const std::vector<GpuZoneTiming> frame = {{a_, 1, 200000001}};  // 200 ms
  ruvive::webgpu::gpu_profiler_evaluate(frame);
  ruvive::webgpu::gpu_profiler_evaluate(frame);
  EXPECT_TRUE(ruvive::webgpu::gpu_profile_snapshot().zones.empty());
  ruvive::webgpu::gpu_profiler_evaluate(frame);
  EXPECT_EQ(ruvive::webgpu::gpu_profile_snapshot().frames, 3u);
  // Switching empties the snapshot and, at the next evaluation, the averages.
  ruvive::webgpu::set_gpu_profiling(true);
  EXPECT_TRUE(ruvive::webgpu::gpu_profile_snapshot().zones.empty());
}

TEST(GpuProfilerWithoutDevice, PassesGetNoTimestamps) {
  ruvive::webgpu::set_gpu_profiling(true);
  ruvive::webgpu::gpu_profiler_begin_frame();
  EXPECT_EQ(ruvive::webgpu::gpu_profiler_pass_timestamps("EFB pass 0"), nullptr);
  EXPECT_FALSE(ruvive::webgpu::gpu_profile_snapshot().supported);
  ruvive::webgpu::set_gpu_profiling(false);
}

}  // namespace
