#include <gtest/gtest.h>

#include <vector>

#include "platform/input/input_frame.hpp"

namespace {

// A made-up clock: sleeping moves it on by the time slept plus the oversleep of the case.
std::uint64_t gNow = 0;
std::uint64_t gOversleep = 0;
std::vector<std::uint64_t> gCoarse, gPrecise;
std::uint64_t Now() { return gNow; }
void Coarse(std::uint64_t ns) {
  gCoarse.push_back(ns);
  gNow += ns + gOversleep;
}
void Precise(std::uint64_t ns) {
  gPrecise.push_back(ns);
  gNow += ns;
}
const FrameLimiterClock kClock{Now, Coarse, Precise};

TEST(FrameLimiter, Schedule) {
  struct Step {
    std::uint64_t workNs;  // time spent before the limiter runs
    std::uint64_t coarse;  // coarse sleep expected (0: none)
    std::uint64_t exitAt;  // the time the limiter returns, relative to the start
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"first frame only starts the schedule; a 5 ms frame sleeps to the boundary",
       {{0, 0, 0}, {5'000'000, 9'666'666, 16'666'666}, {5'000'000, 9'666'666, 33'333'332}}},
      {"20 ms late restarts the schedule at that moment",
       {{0, 0, 0}, {36'666'666, 0, 36'666'666}, {5'000'000, 9'666'666, 53'333'332}}},
      {"10 ms late keeps it: the next frame catches up",
       {{0, 0, 0}, {26'666'666, 0, 26'666'666}, {5'000'000, 0, 33'333'332}, {5'000'000, 9'666'666, 49'999'998}}},
      {"a remainder of 2 ms sleeps precisely only",
       {{0, 0, 0}, {14'666'666, 0, 16'666'666}}},
  };
  for (const Case& c : cases) {
    FrameLimiter limiter;
    gNow = 1'000'000'000;
    const std::uint64_t start = gNow;
    for (const Step& s : c.steps) {
      gNow += s.workNs;
      gCoarse.clear();
      gPrecise.clear();
      limiter.Run(true, kClock);
      EXPECT_EQ(gCoarse.empty() ? 0 : gCoarse[0], s.coarse) << c.name;
      EXPECT_EQ(gNow - start, s.exitAt) << c.name;
      gNow = start + s.exitAt;
    }
  }
  FrameLimiter limiter;
  limiter.Run(true, kClock);
  limiter.Run(false, kClock);
  EXPECT_EQ(limiter.deadlineNs, 0u);
}

TEST(MenuReleaseLatch, HeldInputWaitsForItsRelease) {
  MenuReleaseLatch latch;
  PadStatusRecord s{};
  s.buttons = 0x0100;
  s.stick_x = -60;
  s.trigger_l = 200;
  s.err = -1;
  latch.Apply(true, s);
  EXPECT_EQ(s.buttons, 0);
  EXPECT_EQ(s.stick_x, 0);
  EXPECT_EQ(s.err, -1);

  struct Step {
    std::uint16_t buttons;
    std::int8_t stickX;
    std::uint8_t triggerL;
    std::uint16_t wantButtons;
    std::int8_t wantStickX;
    std::uint8_t wantTriggerL;
  };
  const Step steps[] = {
      {0x0100, -60, 200, 0, 0, 0},           // closed with A, stick left and L held
      {0x0500, -60, 200, 0x0400, 0, 0},      // X pressed after the close passes
      {0x0000, 60, 2, 0, 60, 2},             // released: stick turned right, L let go
      {0x0100, -60, 200, 0x0100, -60, 200},  // pressed again: passes
  };
  for (const Step& st : steps) {
    PadStatusRecord p{};
    p.buttons = st.buttons;
    p.stick_x = st.stickX;
    p.trigger_l = st.triggerL;
    latch.Apply(false, p);
    EXPECT_EQ(p.buttons, st.wantButtons);
    EXPECT_EQ(p.stick_x, st.wantStickX);
    EXPECT_EQ(p.trigger_l, st.wantTriggerL);
  }
}

}  // namespace
