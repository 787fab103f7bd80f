// The game program's options-only mode end to end: headless it runs the given number of frames;
// under Xvfb on the CPU Vulkan driver a harness screenshot is written and read back.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/fixtures/child_process.hpp"
#include "tests/fixtures/program_path.hpp"
#include "tests/fixtures/temp_folder.hpp"
#include "tests/fixtures/xvfb_server.hpp"

namespace {

namespace fs = std::filesystem;
using fixtures::TempFolder;

struct OptionsResult {
  int exit_code = -1;
  std::string console;
};

// Runs "--options" in `folder` (its working directory) with the environment additions.
OptionsResult RunOptions(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& env) {
  const std::string program = fixtures::GameProgramPath();
  const fixtures::ChildResult r = fixtures::RunInChild(
      [&] {
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--options"), nullptr};
        ::execv(program.c_str(), argv);
        ::_exit(127);
      },
      true);
  OptionsResult run;
  if (WIFEXITED(r.status)) run.exit_code = WEXITSTATUS(r.status);
  run.console = r.output;
  return run;
}

class OptionsRun : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(fixtures::GameProgramPath().empty()) << "the game program is not built"; }
  TempFolder folder_;
};

TEST_F(OptionsRun, HeadlessRunsTheGivenFramesAndExitsZero) {
  // The launcher asked for the options; driver workarounds are ticked.
  fs::create_directories(folder_.path() + "user");
  std::ofstream(folder_.path() + "user/open_options.request").put('\n');
  std::ofstream(folder_.path() + "user/settings.cfg") << "driver_workarounds=no_bc\n";
  const OptionsResult run = RunOptions(folder_.path(), {{"ZK2_USER_PATH", folder_.path() + "user"},
                                              {"ZK2_HEADLESS", "1"},
                                              {"ZK2_OPTIONS_FRAMES", "3"}});
  EXPECT_EQ(run.exit_code, 0) << run.console;
  EXPECT_NE(run.console.find("port: options-only panel started (no disc, no OpenXR session)\n"), std::string::npos)
      << run.console;
  EXPECT_NE(run.console.find("Ruvive FIFO processor"), std::string::npos) << run.console;
  EXPECT_EQ(run.console.find("[fatal]"), std::string::npos) << run.console;
  // imgui keeps its layout in the user folder; its log would go to the options cache folder.
  EXPECT_TRUE(fs::exists(folder_.path() + "user/imgui.ini"));
  EXPECT_FALSE(fs::exists(folder_.path() + "user/port_options_cache/imgui.log"));
  // The per-frame services ran: the request was taken; a clean end, even before the 60th frame,
  // leaves no workaround marker to turn the setting off at the next start.
  EXPECT_NE(run.console.find("port: the launcher asked for the options; F1 window open\n"), std::string::npos)
      << run.console;
  EXPECT_FALSE(fs::exists(folder_.path() + "user/open_options.request"));
  EXPECT_FALSE(fs::exists(folder_.path() + "user/driver_workarounds_starting"));
}

TEST_F(OptionsRun, HarnessScreenshotUnderXvfbIsWrittenAndReadsBack) {
  const std::string xvfb = fixtures::FindProgram("Xvfb");
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed; the windowed run is not tested";
  fixtures::XvfbServer server;
  ASSERT_TRUE(server.start(xvfb)) << "Xvfb did not start";
  fs::create_directories(folder_.path() + "runtime");
  fs::permissions(folder_.path() + "runtime", fs::perms::owner_all);
  const OptionsResult run = RunOptions(folder_.path(), {{"ZK2_USER_PATH", folder_.path() + "user"},
                                              {"DISPLAY", server.display()},
                                              {"SDL_VIDEO_DRIVER", "x11"},
                                              {"VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.json"},
                                              {"XDG_RUNTIME_DIR", folder_.path() + "runtime"},
                                              {"ZK2_DAWN_DISABLE", "skip_validation,disable_robustness"},
                                              {"ZK2_SHOT_AT", "t0"},
                                              {"ZK2_OPTIONS_FRAMES", "6"}});
  ASSERT_EQ(run.exit_code, 0) << run.console;
  EXPECT_NE(run.console.find("[harness] screenshot at "), std::string::npos) << run.console;
  EXPECT_NE(run.console.find("Screenshot saved to screenshots/zorvani-kavel-"), std::string::npos) << run.console;
  EXPECT_EQ(run.console.find("[fatal]"), std::string::npos) << run.console;

  std::vector<fs::path> shots;
  for (const auto& entry : fs::directory_iterator(folder_.path() + "screenshots")) shots.push_back(entry.path());
  ASSERT_EQ(shots.size(), 1u) << run.console;
  SDL_Surface* loaded = SDL_LoadBMP(shots[0].c_str());
  ASSERT_NE(loaded, nullptr) << SDL_GetError();
  SDL_Surface* rgba = SDL_ConvertSurface(loaded, SDL_PIXELFORMAT_RGBA32);
  ASSERT_NE(rgba, nullptr);
  EXPECT_GE(rgba->w, 320);
  EXPECT_GE(rgba->h, 240);
  // The options window draws nothing into the game's frame: every pixel is opaque black.
  int other = 0;
  for (int y = 0; y < rgba->h; ++y) {
    const auto* row = static_cast<const uint8_t*>(rgba->pixels) + size_t(y) * rgba->pitch;
    for (int x = 0; x < rgba->w; ++x) {
      const uint8_t* p = row + x * 4;
      other += (p[0] | p[1] | p[2]) != 0 || p[3] != 255;
    }
  }
  EXPECT_EQ(other, 0);
  SDL_DestroySurface(rgba);
  SDL_DestroySurface(loaded);
}

}  // namespace
