// The scaled clock on an injected source: speed, pause reasons, rebasing without jumps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gfx/clock.hpp"

namespace ruvive {
namespace {

int64_t g_now = 0;
int64_t fake_source() { return g_now; }

class ScaledClock : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 1'000'000;
    set_clock_source(fake_source);
  }
  void TearDown() override { set_clock_source(nullptr); }
};

constexpr int64_t kSecond = 1'000'000'000;

TEST_F(ScaledClock, SpeedScalesFromTheLastRebase) {
  EXPECT_EQ(clock_now(), 0);
  g_now += kSecond;
  set_clock_speed(2.0f);
  EXPECT_EQ(clock_now(), kSecond);
  g_now += kSecond;
  EXPECT_EQ(clock_now(), 3 * kSecond);
  EXPECT_EQ(clock_raw_now(), g_now);
}

TEST_F(ScaledClock, SpeedRequests) {
  struct Case {
    float requested;
    float speed;
  };
  const Case cases[] = {{100.0f, 16.0f},
                        {-1.0f, 1.0f},
                        {std::numeric_limits<float>::quiet_NaN(), 1.0f},
                        {std::numeric_limits<float>::infinity(), 1.0f},
                        {0.5f, 0.5f},
                        {-0.0f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    reset_clock();
    set_clock_speed(c.requested);
    EXPECT_EQ(clock_speed(), c.speed);
  }
}

TEST_F(ScaledClock, SpeedZeroAndUnchangedSpeedsDoNotJump) {
  g_now += kSecond;
  set_clock_speed(1.0f);  // the same speed: no rebase, time keeps counting from the start
  g_now += kSecond;
  EXPECT_EQ(clock_now(), 2 * kSecond);
  set_clock_speed(0.0f);
  g_now += 5 * kSecond;
  EXPECT_EQ(clock_now(), 2 * kSecond);
  set_clock_speed(1.0f);
  g_now += kSecond;
  EXPECT_EQ(clock_now(), 3 * kSecond);
}

TEST_F(ScaledClock, PauseReasonsFreezeUntilTheLastIsCleared) {
  g_now += kSecond;
  set_clock_paused(kClockPauseWindowPaused, true);
  g_now += kSecond;
  set_clock_paused(kClockPauseSurfaceNotReady, true);
  g_now += kSecond;
  set_clock_paused(kClockPauseWindowPaused, false);
  g_now += kSecond;
  EXPECT_EQ(clock_now(), kSecond);  // still frozen by the other reason
  set_clock_paused(kClockPauseWindowPaused, false);  // not set: nothing
  set_clock_paused(kClockPauseSurfaceNotReady, false);
  EXPECT_EQ(clock_now(), kSecond);  // resumes from the frozen value
  g_now += kSecond;
  EXPECT_EQ(clock_now(), 2 * kSecond);
}

}  // namespace
}  // namespace ruvive
