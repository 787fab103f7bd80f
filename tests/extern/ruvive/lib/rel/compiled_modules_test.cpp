#include "rel/compiled_modules.hpp"
#include "rel/module_entry_points_interim.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

namespace {

TEST(CompiledModules, NamesFindTheirRows) {
  struct Case { const char* name; int32_t row; } cases[] = {
      {"DarkVarka.rel", 2}, {"/DarkVarka.rel", 2}, {"DarkVarka", 2}, {"mods/x/Umbrak.rel", 7},
      {"Splinter", 85}, {"darkvarka.rel", -1}, {"mods\\Umbrak.rel", -1}, {".rel", -1}, {"DarkVarka.REL", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(FindCompiledModule(c.name), c.row) << c.name;
  const SCompiledModule* t = CompiledModuleTable();
  EXPECT_STREQ(t[0].displayName, "WallCrawler");
  EXPECT_EQ(t[42].displayName, t[42].linkName);
  EXPECT_STREQ(t[42].linkName, "Tweaks");
  for (int i = 0; i < kCompiledModuleCount; ++i) EXPECT_EQ(t[i].flag, (i == 9 || i == 19) ? 1u : 0u) << i;
}

TEST(CompiledModules, LinkingRunsEachPrologAndEpilogOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto& log = ruvive::rel::module_call_log();
  testing::internal::CaptureStdout();
  InitCompiledModules();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("zorvani_kavel2_port: init compiled module WallCrawler\n"), std::string::npos);
  EXPECT_NE(ruvive::rel::module_loader_cell(2), nullptr);
  log.clear();
  OSLinkCompiledModule("DarkVarka.rel");  // already linked
  EXPECT_TRUE(log.empty());
  OSUnlinkCompiledModule("DarkVarka.rel");
  OSUnlinkCompiledModule("DarkVarka.rel");  // not linked: no epilog
  OSLinkCompiledModule("DarkVarka");
  EXPECT_EQ(log, (std::vector<std::string>{"epilog DarkVarka", "prolog DarkVarka"}));
  OSUnlinkCompiledModule("Shrieker");
  log.clear();
  ShutdownCompiledModules();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "epilog Splinter");
  EXPECT_EQ(log[1], "epilog AIMannedTurret");  // Shrieker was unlinked already
  EXPECT_EQ(log.back(), "epilog CommandoPirate");  // WallCrawler's epilog records nothing
  EXPECT_FALSE(CompiledModuleLoaded(0));
  EXPECT_DEATH(
      {
        dup2(2, 1);  // the message goes to standard output
        OSLinkCompiledModule("mods\\Umbrak.rel");
      },
               "module prolog: mods.Umbrak.rel is not compiled into the port - no host code to run");
}

}  // namespace
