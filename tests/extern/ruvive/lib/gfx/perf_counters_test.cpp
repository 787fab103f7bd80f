// Frame performance counters: per-frame records, copy-site slots, and the 120-frame report.
#include <gtest/gtest.h>

#include "gfx/perf_counters.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"

namespace ruvive::gfx {
namespace {

class PerfCounters : public ::testing::Test {
 protected:
  void SetUp() override { reset_perf_counters_for_testing(); }
  void TearDown() override { reset_perf_counters_for_testing(); }
};

TEST_F(PerfCounters, FramesMoveCountsIntoAlternatingRecordsWithoutAReport) {
  testing::ScopedEnv off("ZK2_PERF_COUNTERS", "0");
  testing::LogCapture log;
  perf_count(PerfEvent::TexHit, 3);
  perf_count(PerfEvent::Draws, 40);
  note_copy_site(0x8000'1234);
  note_copy_site(0x8000'1234);
  end_perf_frame();
  const PerfFrameRecord& first = last_perf_frame();
  EXPECT_EQ(first.events[uint32_t(PerfEvent::TexHit)], 3u);
  EXPECT_EQ(first.events[uint32_t(PerfEvent::Draws)], 40u);
  EXPECT_EQ(first.events[uint32_t(PerfEvent::CopyTex)], 2u);
  ASSERT_EQ(first.siteCount, 1u);
  EXPECT_EQ(first.sites[0].key, 0x8000'1234u);
  EXPECT_EQ(first.sites[0].count, 2u);
  end_perf_frame();
  const PerfFrameRecord& second = last_perf_frame();
  EXPECT_NE(&first, &second);
  EXPECT_EQ(second.siteCount, 0u);
  EXPECT_EQ(second.events[uint32_t(PerfEvent::TexHit)], 0u);
  for (int frame = 0; frame < 200; ++frame) end_perf_frame();
  EXPECT_FALSE(log.contains("perf ")) << log.all();
}

TEST_F(PerfCounters, WindowsOf120FramesReportAveragesMaximaSitesAndUnslottedCopies) {
  testing::ScopedEnv on("ZK2_PERF_COUNTERS", "1");
  testing::LogCapture log;
  for (uint32_t site = 0; site < kPerfCopySites; ++site) note_copy_site(0x1000 + site);
  note_copy_site(0x9999);  // the 25th distinct site has no slot
  for (int copy = 0; copy < 5; ++copy) note_copy_site(0x1000);
  perf_count(PerfEvent::Copy, 4);
  perf_count(PerfEvent::Resolve, 2);
  for (int frame = 0; frame < 119; ++frame) end_perf_frame();
  EXPECT_FALSE(log.contains("perf ")) << log.all();
  end_perf_frame();
  ASSERT_EQ(log.lines().size(), 1u) << log.all();
  const std::string report = log.lines()[0].text;
  EXPECT_EQ(log.lines()[0].module, "ruvive::perf");
  // 30 copies in one frame of 120: 0.25 on average; site 0x1000 copied 6 times: 0.05.
  EXPECT_EQ(report.rfind("perf 120 frames avg/max: breaks 0.05/6 copy 0.03/4 depthsnap 0.00/0 encoder 0.00/0 "
                         "offscreen 0.00/0 resolve 0.02/2 | copytex 0.25/30 texhit 0.00/0",
                         0),
            0u)
      << report;
  EXPECT_NE(report.find(" | sites 0x1000:0.05/6 0x1001:0.01/1"), std::string::npos) << report;
  EXPECT_NE(report.find(" 0x1017:0.01/1 (+1 unslotted)"), std::string::npos) << report;

  // The next window: only site 0x1001 copies; the others keep their slots but are not listed;
  // the unslotted note stays.
  log.clear();
  note_copy_site(0x1001);
  for (int frame = 0; frame < 120; ++frame) end_perf_frame();
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].text.find(" | sites 0x1001:0.01/1 (+1 unslotted)"), std::string::npos)
      << log.lines()[0].text;
}

}  // namespace
}  // namespace ruvive::gfx
