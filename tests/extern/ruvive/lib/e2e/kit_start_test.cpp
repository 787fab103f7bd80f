// The whole kit, once per process: each case runs this program again as a child with one scenario
// (the kit starts once per process and ends it on a fatal error). The windowed case runs on its own
// Xvfb server with the CPU Vulkan driver.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "gfx/frame_cycle.hpp"
#include "ruvive.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"
#include "tests/fixtures/xvfb_server.hpp"
#include "webgpu/gpu/gpu.hpp"
#include "window.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kScenarioVariable = "ZK2_KIT_SCENARIO";

// ---- Child side -------------------------------------------------------------------------------

#define CHILD_CHECK(condition)                                              \
  do {                                                                      \
    if (!(condition)) {                                                     \
      std::fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #condition); \
      std::exit(3);                                                         \
    }                                                                       \
  } while (0)

bool has_event(const RuviveEvent* events, RuviveEventType type) {
  for (const RuviveEvent* e = events; e->type != RuviveEventType_None; ++e) {
    if (e->type == type) {
      return true;
    }
  }
  return false;
}

void run_headless() {
  RuviveInfo info;
  {
    // Everything zero: the defaults apply, and nothing of the caller's record is kept.
    RuviveConfig config;
    std::string name = "Kit headless";
    config.applicationName = name.c_str();
    info = ruvive::initialize(0, nullptr, config);
    name.assign(name.size(), 'x');
  }
  CHILD_CHECK(info.backend == RuviveBackend_Null);
  CHILD_CHECK(info.window != nullptr);
  const std::string expected_folder = std::string(std::getenv("XDG_DATA_HOME")) + "/Kit headless/";
  CHILD_CHECK(info.userFolder == expected_folder);
  CHILD_CHECK(info.cacheFolder == expected_folder);
  CHILD_CHECK(ruvive::current_backend() == RuviveBackend_Null);
  CHILD_CHECK(ruvive::is_headless());
  for (int frame = 0; frame < 5; ++frame) {
    ruvive::poll_events();
    CHILD_CHECK(ruvive::begin_frame());
    ruvive::end_frame();
  }
  ruvive::shutdown();
  // Headless frames are not rendered, but every one is accounted for.
  CHILD_CHECK(ruvive::gfx::frames_presented() == 5);
}

void run_windowed() {
  std::string user_folder = std::getenv("ZK2_KIT_USER_FOLDER");
  RuviveConfig config;
  config.applicationName = "Kit windowed";
  config.userFolder = user_folder.c_str();
  config.cacheFolder = user_folder.c_str();
  config.preferredBackend = RuviveBackend_D3D12;  // not here: the automatic search takes over
  config.windowWidth = 640;
  config.windowHeight = 480;
  config.windowX = -1;
  config.windowY = 100;
  const RuviveInfo info = ruvive::initialize(0, nullptr, config);
  CHILD_CHECK(info.backend == RuviveBackend_Vulkan);
  CHILD_CHECK(info.windowSize.nativeFbWidth == 640);
  CHILD_CHECK(ruvive::webgpu::gpu_surface);
  CHILD_CHECK(ruvive::webgpu::color_target.size.width == 640);

  const auto run_frames = [](int count) {
    for (int frame = 0; frame < count; ++frame) {
      ruvive::poll_events();
      if (ruvive::begin_frame()) {
        ruvive::end_frame();
      }
    }
  };
  run_frames(6);
  CHILD_CHECK(ruvive::gfx::frames_presented() >= 3);

  // A bigger window: the pump sees the new size and the EFB follows.
  CHILD_CHECK(ruvive::window::set_size(800, 600));
  for (int i = 0; i < 200 && ruvive::webgpu::color_target.size.width != 800; ++i) {
    run_frames(1);
    std::this_thread::sleep_for(5ms);
  }
  CHILD_CHECK(ruvive::webgpu::color_target.size.width == 800);
  CHILD_CHECK(ruvive::webgpu::render_config.width == 800);
  run_frames(4);

  // Aspect fit: the render size keeps the GX frame's 4:3 inside the window.
  CHILD_CHECK(ruvive::window::set_size(1000, 600));
  ruvive::window::set_aspect_fit(true);
  for (int i = 0; i < 200 && ruvive::webgpu::render_config.width != 1000; ++i) {
    run_frames(1);
    std::this_thread::sleep_for(5ms);
  }
  const RuviveWindowSize size = ruvive::window::get_window_size();
  CHILD_CHECK(size.nativeFbWidth == 1000);
  CHILD_CHECK(size.fbWidth == 800 && size.fbHeight == 600);
  CHILD_CHECK(ruvive::webgpu::render_config.width == 1000);
  run_frames(4);

  // A virtual gamepad reaches the event list through the pump.
  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
  desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
  desc.name = "Kit test pad";
  const SDL_JoystickID pad = SDL_AttachVirtualJoystick(&desc);
  CHILD_CHECK(pad != 0);
  bool added = false;
  for (int i = 0; i < 50 && !added; ++i) {
    added = has_event(ruvive::poll_events(), RuviveEventType_ControllerAdded);
  }
  CHILD_CHECK(added);
  SDL_DetachVirtualJoystick(pad);
  bool removed = false;
  for (int i = 0; i < 50 && !removed; ++i) {
    removed = has_event(ruvive::poll_events(), RuviveEventType_ControllerRemoved);
  }
  CHILD_CHECK(removed);

  const uint64_t presented = ruvive::gfx::frames_presented();
  ruvive::shutdown();
  std::fprintf(stderr, "frames presented: %llu\n", static_cast<unsigned long long>(presented));
}

// Only the null device, and the program asks to stop then: the kit ends the process with code 1.
void run_no_device() {
  RuviveConfig config;
  config.applicationName = "Kit no device";
  config.noDeviceMessage = "No graphics device";
  ruvive::initialize(0, nullptr, config);
  std::fprintf(stderr, "initialize returned\n");
  std::exit(4);
}

TEST(KitChild, DISABLED_Run) {
  const char* scenario = std::getenv(kScenarioVariable);
  ASSERT_NE(scenario, nullptr);
  if (std::string(scenario) == "headless") {
    run_headless();
  } else if (std::string(scenario) == "windowed") {
    run_windowed();
  } else if (std::string(scenario) == "nodevice") {
    run_no_device();
  } else {
    FAIL() << "unknown scenario " << scenario;
  }
  std::fprintf(stderr, "scenario %s finished\n", scenario);
}

// ---- Parent side ------------------------------------------------------------------------------

struct ChildResult {
  int status = -1;  // exit code, or -1 when killed or lost
  std::string output;
};

// Runs this program's child test with extra environment variables; output and errors go to one
// text. A child that outlives the timeout is killed.
ChildResult run_child(const std::map<std::string, std::string>& environment, std::chrono::seconds timeout) {
  const fs::path log = fs::temp_directory_path() / ("kit_e2e_" + std::to_string(getpid()) + ".log");
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    for (const auto& [name, value] : environment) {
      setenv(name.c_str(), value.c_str(), 1);
    }
    const char* argv[] = {"kit_start_test", "--gtest_also_run_disabled_tests", "--gtest_filter=KitChild.DISABLED_Run",
                          nullptr};
    execv("/proc/self/exe", const_cast<char* const*>(argv));
    _exit(127);
  }
  ChildResult result;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.output = "(killed after the timeout)\n";
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  }
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  result.output += text.str();
  fs::remove(log);
  return result;
}

using fixtures::XvfbServer;

class KitStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_ / "runtime");
    fs::permissions(folder_ / "runtime", fs::perms::owner_all);
    fs::create_directories(folder_ / "user");
  }
  std::map<std::string, std::string> base_environment(const std::string& scenario) const {
    return {{kScenarioVariable, scenario},
            {"XDG_RUNTIME_DIR", (folder_ / "runtime").string()},
            {"XDG_DATA_HOME", (folder_ / "data").string()},
            {"VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.json"},
            {"ZK2_DAWN_DISABLE", "skip_validation,disable_robustness"},
            {"ZK2_KIT_USER_FOLDER", (folder_ / "user").string()}};
  }

  ruvive::testing::ScratchFolder scratch_{"kit_e2e"};
  const fs::path& folder_ = scratch_.path();
};

size_t position(const std::string& text, const std::string& fragment, size_t from = 0) {
  return text.find(fragment, from);
}

TEST_F(KitStartTest, HeadlessStartsTheNullDeviceAndRendersNothing) {
  auto environment = base_environment("headless");
  environment["RUVIVE_HEADLESS"] = "1";
  environment["SDL_VIDEO_DRIVER"] = "offscreen";
  const ChildResult result = run_child(environment, 60s);
  const std::string& log = result.output;
  ASSERT_EQ(result.status, 0) << log;
  EXPECT_NE(position(log, "scenario headless finished"), std::string::npos) << log;
  EXPECT_NE(position(log, "[info] [ruvive] Ruvive initializing"), std::string::npos) << log;
  EXPECT_NE(position(log, "[info] [ruvive::system_info] CPU model: "), std::string::npos) << log;
  EXPECT_NE(position(log, "[info] [ruvive] RUVIVE_HEADLESS: Null WebGPU device, no surface, no frame is rendered"),
            std::string::npos)
      << log;
  EXPECT_NE(position(log, "Attempting to initialize Null"), std::string::npos) << log;
  EXPECT_NE(position(log, "[info] [ruvive] Using framebuffer size "), std::string::npos) << log;
  EXPECT_EQ(position(log, "Attempting to initialize Vulkan"), std::string::npos) << log;
}

TEST_F(KitStartTest, OnlyTheNullDeviceWithANoDeviceMessageExitsWithOne) {
  auto environment = base_environment("nodevice");
  environment["RUVIVE_HEADLESS"] = "1";
  environment["SDL_VIDEO_DRIVER"] = "offscreen";
  environment["DISPLAY"] = "";
  const ChildResult result = run_child(environment, 60s);
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(position(result.output, "[error] [ruvive] No graphics device could be started; exiting"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(position(result.output, "initialize returned"), std::string::npos) << result.output;
}

TEST_F(KitStartTest, WindowUnderXvfbSearchesAdaptersPresentsAndResizes) {
  const std::string xvfb = fixtures::FindProgram("Xvfb");
  if (xvfb.empty()) {
    GTEST_SKIP() << "Xvfb is not installed; the windowed start is not tested";
  }
  XvfbServer server;
  ASSERT_TRUE(server.start(xvfb)) << "Xvfb did not start";
  auto environment = base_environment("windowed");
  environment["DISPLAY"] = server.display();
  environment["SDL_VIDEO_DRIVER"] = "x11";
  const ChildResult result = run_child(environment, 120s);
  const std::string& log = result.output;
  ASSERT_EQ(result.status, 0) << log;
  EXPECT_NE(position(log, "scenario windowed finished"), std::string::npos) << log;

  // The preferred back end first, then the two passes: the CPU adapter is refused on the first
  // and taken on the second.
  const size_t preferred = position(log, "Attempting to initialize D3D12");
  const size_t refused = position(log, "Ignoring CPU adapter: llvmpipe");
  const size_t second_pass = position(log, "Attempting to initialize D3D12", refused);
  ASSERT_NE(preferred, std::string::npos) << log;
  ASSERT_NE(refused, std::string::npos) << log;
  ASSERT_NE(second_pass, std::string::npos) << log;
  EXPECT_LT(preferred, refused);
  EXPECT_NE(position(log, "Attempting to initialize Vulkan", second_pass), std::string::npos) << log;
  EXPECT_NE(position(log, "Compatible surface: true"), std::string::npos) << log;
  EXPECT_NE(position(log, "Using surface format BGRA8Unorm, present mode Mailbox"), std::string::npos) << log;
  EXPECT_NE(position(log, "EFB 800x600: resized in "), std::string::npos) << log;
  EXPECT_NE(position(log, "EFB resize: frame 1 after it took "), std::string::npos) << log;
  EXPECT_NE(position(log, "EFB resize: frame 2 after it took "), std::string::npos) << log;
  EXPECT_NE(position(log, "Added controller 'Kit test pad'"), std::string::npos) << log;
  EXPECT_NE(position(log, "Removed controller 'Kit test pad'"), std::string::npos) << log;
  EXPECT_EQ(position(log, "Failed to get surface texture"), std::string::npos) << log;
  EXPECT_EQ(position(log, "Failed to get surface capabilities"), std::string::npos) << log;
  EXPECT_EQ(position(log, "[fatal]"), std::string::npos) << log;
}

}  // namespace
