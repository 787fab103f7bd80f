#include "platform/memory_pressure.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/temp_folder.hpp"

namespace {

constexpr std::int64_t kSec = 1000000000;

TEST(MemoryReportTest, ReadsTheProcFiles) {
  const ProcessMemory p = ParseProcessStatus("Name:\tgame\nVmRSS:\t  204800 kB\nRssAnon:\t  102400 kB\nVmSwap:\t 1024 kB\n");
  EXPECT_EQ(p.workingSetKiB, 204800);
  EXPECT_EQ(p.privateKiB, 103424);
  EXPECT_EQ(ParseProcessStatus("Name: x\n").workingSetKiB, -1);

  const std::string meminfo =
      "MemTotal:       16384000 kB\nMemFree:  1 kB\nMemAvailable:    8192000 kB\nSwapTotal: 2048000 kB\n"
      "SwapFree: 1024000 kB\nCommitLimit:    10240000 kB\nCommitted_AS:   12000000 kB\n";
  const SystemMemory heuristic = ParseMeminfo(meminfo, false);
  EXPECT_EQ(heuristic.totalPhysicalKiB, 16384000);
  EXPECT_EQ(heuristic.availablePhysicalKiB, 8192000);
  EXPECT_EQ(heuristic.totalCommitKiB, -1);  // the heuristic overcommit enforces no limit
  EXPECT_EQ(MemoryHeadroomKiB(heuristic), 8192000);
  const SystemMemory strict = ParseMeminfo(meminfo, true);
  EXPECT_EQ(strict.totalCommitKiB, 10240000);
  EXPECT_EQ(strict.availableCommitKiB, 0);  // over the limit: nothing left
  EXPECT_EQ(MemoryHeadroomKiB(strict), 0);

  // The real files of this machine parse.
  EXPECT_GT(ReadProcessMemory().workingSetKiB, 0);
  EXPECT_GT(ReadSystemMemory().totalPhysicalKiB, 0);
}

TEST(MemoryReportTest, HeadroomTakesTheSmallestKnownFigure) {
  struct Case {
    std::int64_t physical, commit, budget, usage, expected;
  };
  const Case cases[] = {
      {4096, -1, -1, -1, 4096}, {4096, 2048, -1, -1, 2048}, {-1, -1, -1, -1, -1},
      {4096, -1, 3072, 2048, 1024}, {-1, -1, 3072, 2048, 1024}, {4096, -1, 1024, 2048, 0},
      {512, -1, 3072, 2048, 512},
  };
  for (const Case& c : cases) {
    SystemMemory s;
    s.availablePhysicalKiB = c.physical;
    s.availableCommitKiB = c.commit;
    s.gpuBudgetKiB = c.budget;
    s.gpuUsageKiB = c.usage;
    EXPECT_EQ(MemoryHeadroomKiB(s), c.expected);
  }
}

TEST(MemoryReportTest, LineLeavesUnknownPartsOut) {
  ProcessMemory p{300 << 10, 100 << 10};
  SystemMemory s;
  s.totalPhysicalKiB = 16000 << 10;
  s.availablePhysicalKiB = 8000 << 10;
  EXPECT_EQ(FormatMemoryLine(p, s, ""), "port: memory: process 300 MiB, system 8000 of 16000 MiB available\n");
  s.swapTotalKiB = 2000 << 10;
  s.swapFreeKiB = 1000 << 10;
  s.gpuBudgetKiB = 4000 << 10;
  s.gpuUsageKiB = 1000 << 10;
  EXPECT_EQ(FormatMemoryLine(p, s, ", kit"),
            "port: memory: process 300 MiB, system 8000 of 16000 MiB available, swap 1000 of 2000 MiB free (process "
            "private 100), gpu 1000 of 4000 MiB budget used, kit\n");
  s.totalCommitKiB = 9000 << 10;
  s.availableCommitKiB = 7000 << 10;
  EXPECT_NE(FormatMemoryLine(p, s, "").find(", commit 7000 of 9000 MiB available (process 100), gpu"),
            std::string::npos);
  EXPECT_EQ(KitMemoryFigures(), ", textures 0 (0 MiB), targets 0 (0 MiB), lighting 0 (0 MiB)");
}

struct Recorder {
  std::vector<std::string> lines;
  std::vector<std::uint32_t> trims;
  int textureCalls = 0;
  std::int64_t headroomKiB = 4096 << 10;
  std::int64_t workingSetKiB = 100 << 10;

  MemoryPressureMonitor Make() {
    return MemoryPressureMonitor(MemoryPressureHooks{
        [this] { return ProcessMemory{workingSetKiB, workingSetKiB}; },
        [this] {
          SystemMemory s;
          s.totalPhysicalKiB = 16 << 20;
          s.availablePhysicalKiB = headroomKiB;
          return s;
        },
        [] { return std::string(", kit"); },
        [this](std::int64_t, std::int64_t, std::int64_t) { ++textureCalls; },
        [this](std::uint32_t frames) { trims.push_back(frames); },
        [this](const std::string& line) { lines.push_back(line); },
    });
  }
  int Count(const std::string& part) const {
    int n = 0;
    for (const std::string& line : lines) n += line.find(part) != std::string::npos;
    return n;
  }
};

TEST(MemoryPressureTest, SevereDropTrimsOnceForSixteenFrames) {
  Recorder r;
  MemoryPressureMonitor m = r.Make();
  m.SetPipelineThresholds(1024, 512);
  m.SetTextureThresholds(1024, 512);
  m.Tick(100 * kSec);
  EXPECT_TRUE(r.trims.empty());
  r.headroomKiB = 100 << 10;
  m.Tick(106 * kSec);
  ASSERT_EQ(r.trims, std::vector<std::uint32_t>{16});
  EXPECT_EQ(r.Count("port: memory pressure: severe, 100 MiB headroom (under 512): trimming pipelines unused for 16 frames\n"), 1);
  EXPECT_EQ(r.Count("port: memory pressure: textures severe, 100 MiB headroom (moderate under 1024, severe under 512)\n"), 1);
  // Still severe: no new trim within 30 s, one again after.
  m.Tick(112 * kSec);
  m.Tick(130 * kSec);
  EXPECT_EQ(r.trims.size(), 1u);
  m.Tick(137 * kSec);
  EXPECT_EQ(r.trims.size(), 2u);
}

TEST(MemoryPressureTest, ModerateTrimRepeatsEveryThirtySecondsNotEveryCheck) {
  Recorder r;
  r.headroomKiB = 800 << 10;
  MemoryPressureMonitor m = r.Make();
  m.SetPipelineThresholds(1024, 512);
  for (std::int64_t t = 0; t <= 61; ++t) m.Tick(1000 * kSec + t * kSec);
  EXPECT_EQ(r.trims, (std::vector<std::uint32_t>{3600, 3600, 3600}));
  // Rising above moderate ends the pipeline level without a line.
  const std::size_t before = r.lines.size();
  r.headroomKiB = 4096 << 10;
  m.Tick(1070 * kSec);
  EXPECT_EQ(r.Count("trimming"), 3);
  EXPECT_LE(r.lines.size(), before + 1);  // at most the memory line, which moved
  r.headroomKiB = 800 << 10;
  m.Tick(1076 * kSec);
  EXPECT_EQ(r.trims.size(), 4u);  // a new crossing trims at once
}

TEST(MemoryPressureTest, TextureLevelChangesAreLoggedAndZeroThresholdsDoNothing) {
  Recorder r;
  MemoryPressureMonitor m = r.Make();
  m.Tick(0);
  EXPECT_EQ(r.textureCalls, 0);  // both thresholds 0
  m.SetTextureThresholds(1024, 0);
  r.headroomKiB = 900 << 10;
  m.Tick(2 * kSec);
  m.Tick(2 * kSec + 1);  // less than a second later: nothing
  EXPECT_EQ(r.textureCalls, 1);
  r.headroomKiB = 2048 << 10;
  m.Tick(4 * kSec);
  EXPECT_EQ(r.Count("textures moderate, 900 MiB headroom (moderate under 1024, severe under 0)"), 1);
  EXPECT_EQ(r.Count("textures off, 2048 MiB headroom"), 1);
}

TEST(MemoryPressureTest, MemoryLineRepeatsOnlyWhenOldOrMoved) {
  Recorder r;
  MemoryPressureMonitor m = r.Make();
  m.NoteLine(0, ProcessMemory{r.workingSetKiB, 0}, SystemMemory{-1, r.headroomKiB});
  m.Tick(10 * kSec);
  EXPECT_EQ(r.Count("port: memory: "), 0);
  r.workingSetKiB += 65536;  // moved by 64 MiB
  m.Tick(12 * kSec);
  EXPECT_EQ(r.Count("port: memory: "), 1);
  EXPECT_NE(r.lines.back().find(", kit\n"), std::string::npos);
  m.Tick(20 * kSec);
  EXPECT_EQ(r.Count("port: memory: "), 1);
  m.Tick(42 * kSec);  // 30 s after the last line
  EXPECT_EQ(r.Count("port: memory: "), 2);
}

TEST(StorageReportTest, ListsEachFolderOnceWithSizes) {
  fixtures::TempFolder tmp;
  tmp.write("user/settings.cfg", std::string(100, 's'));
  tmp.write("user/cards/a.raw", std::string(3 << 20, 'a'));
  tmp.write("user/cards/deep/b.raw", std::string(1 << 20, 'b'));
  tmp.write("user/cache/pipelines.db", "p");
  std::filesystem::create_directory_symlink(tmp.path() + "user/cards", tmp.path() + "user/link");
  const std::string user = tmp.path() + "user/";
  const std::vector<std::string> lines = StorageReportLines({user, user + "cache", "", tmp.path() + "missing"});
  const std::string u = std::filesystem::weakly_canonical(tmp.path() + "user").string();
  std::string all;
  for (const std::string& line : lines) all += line;
  EXPECT_NE(all.find("port: storage: " + u + "/cards 4 MiB (2 files)\n"), std::string::npos) << all;
  EXPECT_NE(all.find("port: storage: " + u + "/settings.cfg 0 MiB (1 files)\n"), std::string::npos);
  EXPECT_NE(all.find("port: storage: " + u + "/cache 0 MiB (1 files)\n"), std::string::npos);
  EXPECT_EQ(all.find(u + "/cache/pipelines.db"), std::string::npos);  // the cache inside is not listed again
  EXPECT_NE(all.find("port: storage: cannot list " + std::filesystem::weakly_canonical(tmp.path()).string() + "/missing: "),
            std::string::npos);
  EXPECT_EQ(lines.back(), "port: storage: total 4 MiB\n");
}

}  // namespace
