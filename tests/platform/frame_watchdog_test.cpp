#include "platform/frame_watchdog.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/crash_handler.hpp"
#include "tests/fixtures/child_process.hpp"

namespace {

constexpr std::int64_t kSec = 1000000000;

TEST(FrameWatchdogTest, ReportsEscalateAndResume) {
  std::vector<std::string> lines;
  WatchdogCheck check([&](const std::string& line) { lines.push_back(line); });
  EnterMainThreadPhase("game update");
  const std::int64_t phaseStart = MainThreadPhase().since_ns.load();
  const std::int64_t beat = phaseStart;
  // Half-second passes through a 70 s stall.
  for (std::int64_t t = beat; t <= beat + 70 * kSec; t += kSec / 2) check.Run(t, beat, 42, false);
  std::vector<std::string> firsts;
  for (const std::string& line : lines) {
    if (line.rfind("watchdog: no frame for", 0) == 0) firsts.push_back(line.substr(0, 31));
  }
  EXPECT_EQ(firsts, (std::vector<std::string>{"watchdog: no frame for 5.0 s (f", "watchdog: no frame for 15.0 s (",
                                              "watchdog: no frame for 30.0 s (", "watchdog: no frame for 60.0 s ("}));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "watchdog: no frame for 5.0 s (frame 42); main thread in 'game update' for 5000 ms\n");
  EXPECT_EQ(lines[1].rfind("watchdog: render thread last in '", 0), 0u);
  EXPECT_EQ(lines[2], "watchdog: no main thread stack on this platform\n");
  // Levels 0 and 2 add the stack line: 4 reports, 10 lines.
  EXPECT_EQ(lines.size(), 10u);

  lines.clear();
  check.Run(beat + 71 * kSec, beat + 71 * kSec, 43, false);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "watchdog: frames resumed after 71.0 s (frame 43)\n");
}

TEST(FrameWatchdogTest, HiddenWindowPrintsNothing) {
  std::vector<std::string> lines;
  WatchdogCheck check([&](const std::string& line) { lines.push_back(line); });
  const std::int64_t beat = 1000 * kSec;
  for (std::int64_t t = beat; t <= beat + 60 * kSec; t += kSec / 2) check.Run(t, beat, 1, true);
  EXPECT_TRUE(lines.empty());
}

int RunHeartbeatChild(const char* watchdog, const char* throwAt, std::string* err) {
  const fixtures::ChildResult r = fixtures::RunInChild([&] {
    if (watchdog) ::setenv("ZK2_WATCHDOG", watchdog, 1);
    ::setenv("ZK2_WATCHDOG_TEST_THROW", throwAt, 1);
    InstallCrashHandler("");
    // On a thread of its own, where nothing catches what the heartbeat throws.
    std::thread([] {
      for (std::uint32_t frame = 1; frame <= 3; ++frame) WatchdogHeartbeat(frame);
    }).join();
  });
  *err = r.output;
  return r.status;
}

TEST(FrameWatchdogTest, ThrowTestReachesTheCrashHandler) {
  struct Case {
    const char* watchdog;
    const char* throwAt;
    bool crashes;
  };
  for (const Case& c : {Case{nullptr, "2", true}, Case{"0", "2", false}, Case{nullptr, "0", false},
                        Case{nullptr, "-1", false}}) {
    std::string err;
    const int status = RunHeartbeatChild(c.watchdog, c.throwAt, &err);
    EXPECT_EQ(WIFSIGNALED(status), c.crashes) << err;
    if (c.crashes) {
      EXPECT_EQ(err.rfind("port: crashed: uncaught C++ exception (St13runtime_error): test exception "
                          "(ZK2_WATCHDOG_TEST_THROW)\n",
                          0),
                0u)
          << err;
    }
  }
}

}  // namespace
