// The dynamic-resolution controller, tick by tick.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dynamic_resolution.hpp"

namespace {

struct Tick {
  double fps;
  double gpuMs;  // -1: no GPU times
  float expectScale;
  bool expectChanged;
  std::int32_t expectReason;
  std::uint32_t frames = 60;
  bool compiling = false;
  float maxScale = 2.0f;
};

struct Scenario {
  const char* name;
  float start;   // the controller's initial scale
  float minScale;
  std::vector<Tick> ticks;
};

TEST(DynamicResolution, ControllerTicks) {
  const Scenario scenarios[] = {
      {"empty range holds at the maximum",
       1.5f,
       2.0f,
       {{40, 20, 1.5f, false, kDynResOff, 60, false, 1.5f}}},
      {"GPU-bound: lowered on the second attempt, undone when nothing was gained",
       2.0f,
       1.0f,
       {
           {50, 10, 2.0f, false, kDynResNotGpuBound},  // below target, GPU under 80 % of the budget
           {50, 15, 2.0f, false, kDynResLowering},     // first attempt
           {50, 15, 1.9f, true, kDynResLowering},      // the best scale whose prediction fits 85 %
           {50, 15, 1.9f, false, kDynResSettling},
           {50, 15, 1.9f, false, kDynResSettling},
           {50, 15, 2.0f, true, kDynResLoweringUndone},
       }},
      {"GPU times that stay at zero are given up after four waits",
       2.0f,
       1.0f,
       {
           {60, 0, 2.0f, false, kDynResWaitingForGpu},
           {60, 0, 2.0f, false, kDynResWaitingForGpu},
           {60, 0, 2.0f, false, kDynResWaitingForGpu},
           {60, 0, 2.0f, false, kDynResWaitingForGpu},
           {60, 0, 2.0f, false, kDynResFollowingFrameRate},
           {60, 5, 2.0f, false, kDynResFollowingFrameRate},  // unreliable from now on
       }},
      {"frame-rate step: lowered, then undone without a gain",
       2.0f,
       1.0f,
       {
           {40, -1, 2.0f, false, kDynResSteady},
           {40, -1, 1.75f, true, kDynResLowering},
           {40, -1, 1.75f, false, kDynResSettling},
           {40, -1, 2.0f, true, kDynResLoweringUndone},
       }},
      {"frame-rate step: raised after four ticks at target",
       1.0f,
       1.0f,
       {
           {60, -1, 1.0f, false, kDynResSteady},
           {60, -1, 1.0f, false, kDynResSteady},
           {60, -1, 1.0f, false, kDynResSteady},
           {60, -1, 1.25f, true, kDynResRaising},
       }},
      {"few frames, compiling pipelines, a lower maximum",
       2.0f,
       1.0f,
       {
           {40, -1, 2.0f, false, kDynResPaused, 5},
           {40, -1, 2.0f, false, kDynResCompiling, 60, true},
           {40, -1, 1.5f, true, kDynResOff, 60, false, 1.5f},
           {40, -1, 1.5f, false, kDynResSettling, 60, false, 1.5f},
       }},
  };
  for (const Scenario& scenario : scenarios) {
    DynResController controller(scenario.start);
    int i = 0;
    for (const Tick& tick : scenario.ticks) {
      DynResInput in;
      in.fps = tick.fps;
      in.frames = tick.frames;
      in.gpuMs = tick.gpuMs;
      in.targetFps = 60.0;
      in.compiling = tick.compiling;
      in.maxScale = tick.maxScale;
      in.minScale = scenario.minScale;
      const DynResOutput out = controller.Step(in);
      const std::string where = std::string(scenario.name) + ", tick " + std::to_string(++i);
      EXPECT_NEAR(out.scale, tick.expectScale, 1e-4) << where;
      EXPECT_EQ(out.changed, tick.expectChanged) << where;
      EXPECT_EQ(out.reason, tick.expectReason) << where << ": " << DynamicResReasonName(out.reason);
    }
  }
}

TEST(DynamicResolution, UndoneLoweringsLengthenTheCooldown) {
  DynResController controller(2.0f);
  DynResInput in;
  in.fps = 40;
  in.frames = 60;
  in.targetFps = 60;
  in.maxScale = 2.0f;
  in.minScale = 1.0f;
  for (int i = 0; i < 4; ++i) controller.Step(in);  // lowered and undone once
  EXPECT_EQ(controller.cooldown(), 30);
  EXPECT_EQ(controller.cooldownLength(), 60);
  EXPECT_EQ(controller.scale(), 2.0f);
}

TEST(DynamicResolution, ReasonNames) {
  EXPECT_STREQ(DynamicResReasonName(0), "off");
  EXPECT_STREQ(DynamicResReasonName(11), "GPU times unavailable or unreliable; following the frame rate");
  EXPECT_STREQ(DynamicResReasonName(12), "pipelines compiling: held");
  EXPECT_STREQ(DynamicResReasonName(13), "?");
  EXPECT_STREQ(DynamicResReasonName(-1), "?");
}

}  // namespace
