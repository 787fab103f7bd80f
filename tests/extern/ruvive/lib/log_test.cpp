#include <gtest/gtest.h>

#include "kit_config.hpp"
#include "log.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"

namespace ruvive {
namespace {

constexpr LogModule kWindowLog{"ruvive::window"};

class KitLogTest : public ::testing::Test {
 protected:
  void TearDown() override { kit_config().minimumLogLevel = 0; }
};

// An argument that records whether {fmt} ever formatted it.
struct Probe {
  mutable bool* formatted;
};

}  // namespace
}  // namespace ruvive

template <>
struct fmt::formatter<ruvive::Probe> : fmt::formatter<std::string_view> {
  auto format(const ruvive::Probe& probe, format_context& ctx) const {
    *probe.formatted = true;
    return fmt::formatter<std::string_view>::format("probe", ctx);
  }
};

namespace ruvive {
namespace {

TEST_F(KitLogTest, BelowTheMinimumNothingIsFormattedOrDelivered) {
  testing::LogCapture capture;
  kit_config().minimumLogLevel = kLogWarning;
  bool formatted = false;
  kWindowLog.debug("debug {}", Probe{&formatted});
  kWindowLog.info("info {}", Probe{&formatted});
  EXPECT_FALSE(formatted);
  EXPECT_TRUE(capture.lines().empty());

  kWindowLog.warn("warn {}", Probe{&formatted});
  EXPECT_TRUE(formatted);
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0].level, uint32_t{kLogWarning});
  EXPECT_EQ(capture.lines()[0].module, "ruvive::window");
  EXPECT_EQ(capture.lines()[0].text, "warn probe");
}

TEST_F(KitLogTest, StandardErrorSinkPrintsLevelModuleAndExactlyTheText) {
  ::testing::internal::CaptureStderr();
  kWindowLog.warn("Failed to show window: {}", "no display");
  log_write(7, nullptr, "abcdef", 3);  // only three bytes; unknown level; null module
  const std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "[warning] [ruvive::window] Failed to show window: no display\n[unknown] [] abc\n");
}

TEST_F(KitLogTest, EmptyMessagesEndTheLineAndACallbackSilencesStandardError) {
  ::testing::internal::CaptureStderr();
  log_write(1, "ruvive::gfx", "", 0);
  {
    testing::LogCapture capture;
    log_write(4, "ruvive::gfx", "x", 1);
    EXPECT_EQ(capture.lines().size(), 1u);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[info] [ruvive::gfx] \n");
}

TEST_F(KitLogTest, LevelNames) {
  const std::pair<int64_t, const char*> cases[] = {{0, "debug"},   {1, "info"},    {2, "warning"},
                                                   {3, "error"},   {4, "fatal"},   {5, "unknown"},
                                                   {-1, "unknown"}, {7, "unknown"}};
  for (const auto& [level, name] : cases) {
    EXPECT_STREQ(log_level_name(level), name) << level;
  }
}

TEST_F(KitLogTest, LongMessagesArriveWhole) {
  testing::LogCapture capture;
  const std::string long_text(3000, 'x');
  kWindowLog.info("{}|{}", long_text, 42);
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0].text, long_text + "|42");
}

using KitLogDeathTest = KitLogTest;

TEST_F(KitLogDeathTest, FatalEndsTheProcessEvenWhenNothingIsPrinted) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        kit_config().minimumLogLevel = 5;
        kWindowLog.fatal("never shown {}", 1);
      },
      "^$");
  EXPECT_DEATH(kWindowLog.fatal("Error creating window: {}", "x"), "\\[fatal\\] \\[ruvive::window\\] Error creating window: x");
}

}  // namespace
}  // namespace ruvive
