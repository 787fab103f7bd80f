#include "platform/harness.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/console/console_queue_interim.hpp"
#include "screenshot.hpp"

namespace {

const char* const kVariables[] = {"ZK2_FRAMES",    "ZK2_EXIT_AT",     "ZK2_SHOT_AT",          "ZK2_CONSOLE_AT",
                                  "ZK2_SKIP_INTRO", "ZK2_SKIP_INTRO_FRAMES", "ZK2_TICKS_PER_FRAME"};

class HarnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVariables) ::unsetenv(name);
    ResetHarnessForTest([this] { return now; });
    TakeQueuedConsoleCommands();
  }
  void TearDown() override {
    for (const char* name : kVariables) ::unsetenv(name);
    ResetHarnessForTest();
  }
  // Runs f with standard error captured.
  template <typename F>
  std::string Captured(F f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
  }
  double now = 0;
};

TEST_F(HarnessTest, ShotListStopsAtTheFirstBadItem) {
  struct Case {
    const char* text;
    const char* log;  // the count part of the log line
    int updateShots;  // screenshots by game update 300
    int timeShots;    // screenshots by 100 s
  };
  const Case cases[] = {
      {"t2.5,100,x,200", "1 screenshot(s)", 1, 1},
      {"100, 200,0,-5", "2 screenshot(s)", 2, 0},
      {"100,100", "2 screenshot(s)", 2, 0},
      {"t,100", "0 screenshot(s)", 0, 0},
      {"100x,200", "1 screenshot(s)", 1, 0},
      {"", "0 screenshot(s)", 0, 0},
      {"t1,t2,50", "1 screenshot(s)", 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SetUp();
    ::setenv("ZK2_SHOT_AT", c.text, 1);
    const int before = ruvive::screenshot_requests();
    const std::string log = Captured([&] {
      for (int i = 0; i < 300; ++i) HarnessOnGameUpdate();
    });
    EXPECT_NE(log.find(std::string("[harness] ZK2_SHOT_AT=") + c.text + ": " + c.log + " at those game updates\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(ruvive::screenshot_requests() - before, c.updateShots);
    now = 100;
    Captured([] { HarnessOnFrame(); });
    EXPECT_EQ(ruvive::screenshot_requests() - before, c.updateShots + c.timeShots);
  }
}

TEST_F(HarnessTest, ConsoleListSegments) {
  ::setenv("ZK2_CONSOLE_AT", "50:warp 3;t10:status;nocolon;;0:never;t:first frame;2:a:b", 1);
  std::string log = Captured([] { HarnessOnFrame(); });
  EXPECT_NE(log.find("[harness] ZK2_CONSOLE_AT: 2 console command(s) at given game updates\n"), std::string::npos);
  // "t:" reads as 0 s and fires on the first frame.
  EXPECT_NE(log.find("[harness] console at 0.0 s (game update 0): first frame\n"), std::string::npos) << log;
  EXPECT_EQ(TakeQueuedConsoleCommands(), std::vector<std::string>{"first frame"});

  log = Captured([] {
    for (int i = 0; i < 60; ++i) HarnessOnGameUpdate();
  });
  EXPECT_NE(log.find("[harness] console at game update 2: a:b\n"), std::string::npos);
  EXPECT_NE(log.find("[harness] console at game update 50: warp 3\n"), std::string::npos);
  now = 10.5;
  log = Captured([] {
    HarnessOnFrame();
    HarnessOnFrame();  // a time entry fires once
  });
  EXPECT_EQ(log, "[harness] console at 10.5 s (game update 60): status\n");
  EXPECT_EQ(TakeQueuedConsoleCommands(), (std::vector<std::string>{"a:b", "warp 3", "status"}));
}

TEST_F(HarnessTest, FrameLimitEndsTheRunOnce) {
  struct Case {
    const char* text;
    const char* log;
    int limit;  // 0: none
  };
  const Case cases[] = {{"300", "[harness] ZK2_FRAMES=300: the run ends itself after 300 game updates\n", 300},
                        {"0", "[harness] ZK2_FRAMES=0 is not a positive frame count; no limit\n", 0},
                        {"abc", "[harness] ZK2_FRAMES=abc is not a positive frame count; no limit\n", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SetUp();
    ::setenv("ZK2_FRAMES", c.text, 1);
    int trueAt = 0, trues = 0;
    const std::string log = Captured([&] {
      for (int i = 1; i <= 400; ++i) {
        if (HarnessOnGameUpdate()) {
          trueAt = i;
          ++trues;
        }
      }
    });
    EXPECT_EQ(log.rfind(c.log, 0), 0u) << log;
    EXPECT_EQ(trueAt, c.limit);
    EXPECT_EQ(trues, c.limit ? 1 : 0);
    EXPECT_EQ(IsHarnessRunOver(), c.limit != 0);
    EXPECT_EQ(GetFrameCounter(), 400u);
  }
}

TEST_F(HarnessTest, ExitTimeAndStallWarning) {
  ::setenv("ZK2_EXIT_AT", "5", 1);
  now = 1;
  std::string log = Captured([] {
    HarnessOnFrame();  // no update yet: no stall warning
    HarnessOnGameUpdate();
  });
  EXPECT_EQ(log, "[harness] the first game update is at 1.0 s\n");
  now = 5;
  log = Captured([] { HarnessOnFrame(); });
  EXPECT_EQ(log, "[harness] ZK2_EXIT_AT=5.0: the run ends itself at 5.0 s\n");
  EXPECT_TRUE(IsHarnessRunOver());
  now = 31.5;
  log = Captured([] {
    HarnessOnFrame();
    HarnessOnFrame();  // warned once
  });
  EXPECT_EQ(log.rfind("[harness] no game update for 30.5 s (1 updates so far, limit 0): the game may be paused", 0), 0u)
      << log;
  EXPECT_EQ(log.find("[harness] no game update", 1), std::string::npos);
  now = 32;
  HarnessOnGameUpdate();
  now = 63;
  EXPECT_NE(Captured([] { HarnessOnFrame(); }).find("no game update for 31.0 s"), std::string::npos);
}

TEST_F(HarnessTest, RebaseOnlyBeforeTheFirstUpdate) {
  ::setenv("ZK2_SHOT_AT", "100,121", 1);
  const int before = ruvive::screenshot_requests();
  std::string log = Captured([] {
    RebaseFrameCounter(120);
    HarnessOnGameUpdate();
    RebaseFrameCounter(5);
  });
  EXPECT_NE(log.find("[harness] direct boot: the update count starts at 120,"), std::string::npos);
  EXPECT_NE(log.find("[harness] the first game update is at"), std::string::npos);
  EXPECT_EQ(GetFrameCounter(), 121u);
  EXPECT_EQ(ruvive::screenshot_requests() - before, 1);
  EXPECT_EQ(log.find("starts at 5"), std::string::npos);
}

TEST_F(HarnessTest, TicksPerFrameRange) {
  const std::pair<const char*, int> cases[] = {{"4", 4}, {"16", 16}, {"17", 0}, {"-1", 0}, {"x", 0}, {"1", 1}};
  for (const auto& [text, expected] : cases) {
    ::setenv("ZK2_TICKS_PER_FRAME", text, 1);
    EXPECT_EQ(TicksPerFrameOverride(), expected) << text;
  }
  ::unsetenv("ZK2_TICKS_PER_FRAME");
  EXPECT_EQ(TicksPerFrameOverride(), 0);
}

TEST_F(HarnessTest, SkipIntroSwitchAndBudget) {
  const std::pair<const char*, bool> switches[] = {{"0", false}, {"", false}, {"yes", true}, {"1", true}};
  for (const auto& [text, on] : switches) {
    SetUp();
    ::setenv("ZK2_SKIP_INTRO", text, 1);
    const std::string log = Captured([] { SkipIntroActive(); });
    EXPECT_EQ(SkipIntroActive(), on) << text;
    if (on) {
      EXPECT_NE(log.find("(budget 3600 game updates)"), std::string::npos);
    }
  }

  SetUp();
  ::setenv("ZK2_SKIP_INTRO", "1", 1);
  ::setenv("ZK2_SKIP_INTRO_FRAMES", "10", 1);
  const std::string log = Captured([] {
    EXPECT_TRUE(SkipIntroDismissMemo(0x1234));
    EXPECT_TRUE(SkipIntroSkipsCamera(0x12345));
    EXPECT_TRUE(SkipIntroSkipsCamera(0x12345));
    for (int i = 0; i < 10; ++i) SkipIntroOnUpdate(false);
    EXPECT_FALSE(SkipIntroDismissMemo(1));
  });
  EXPECT_NE(log.find("[harness] ZK2_SKIP_INTRO dismissed HUD memo 00001234 at"), std::string::npos);
  EXPECT_EQ(log.find("skips cinematic camera 2345"), log.rfind("skips cinematic camera 2345"));
  EXPECT_NE(log.find("[harness] ZK2_SKIP_INTRO gave up after 10 game updates at 0.0 s (1 memo(s) dismissed)"),
            std::string::npos)
      << log;
}

TEST_F(HarnessTest, SkipIntroEndsAfter120GameplayUpdatesInARow) {
  ::setenv("ZK2_SKIP_INTRO", "1", 1);
  const std::string log = Captured([] {
    PublishGameFlowState(1, true);
    for (int i = 0; i < 100; ++i) SkipIntroOnUpdate(true);
    PublishGameFlowState(2, false);  // the pause screen breaks the run
    MarkPauseScreenOpened();
    PublishGameFlowState(1, true);
    for (int i = 0; i < 119; ++i) SkipIntroOnUpdate(true);
    EXPECT_TRUE(SkipIntroDismissMemo(7));
    SkipIntroOnUpdate(true);
    EXPECT_FALSE(SkipIntroDismissMemo(8));
  });
  EXPECT_NE(log.find("[harness] gameplay reached at"), std::string::npos);
  EXPECT_EQ(GameFlowState(), 1);
  EXPECT_FALSE(PauseScreenOpened());
}

}  // namespace
