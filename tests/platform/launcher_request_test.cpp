// The launcher's request to show the options.
#include <gtest/gtest.h>

#include <SDL3/SDL_timer.h>

#include "platform/launcher_request.hpp"
#include "platform/overlay/overlay_interim.hpp"
#include "settings_test_support.hpp"

namespace zk2test {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using LauncherRequestTest = SettingsTest;

// Polls until the 250 ms spacing lets one poll through (or gives up after two seconds).
std::string PollOnce(const fs::path& request) {
  const std::uint64_t until = SDL_GetTicks() + 2000;
  CaptureStderr();
  while (fs::exists(request) && SDL_GetTicks() < until) {
    PollLauncherRequest();
    SDL_Delay(5);
  }
  return GetCapturedStderr();
}

TEST_F(LauncherRequestTest, OpensTheOverlayOnceAndRemovesTheRequest) {
  TempUserFolder folder;
  SetSettingsUserFolder(folder.path().string());
  const fs::path request = folder.path() / "open_options.request";
  WriteFile(request, "");
  ASSERT_FALSE(IsOverlayMenuOpen());
  EXPECT_EQ(PollOnce(request), "port: the launcher asked for the options; F1 window open\n");
  EXPECT_TRUE(IsOverlayMenuOpen());
  EXPECT_FALSE(fs::exists(request));

  WriteFile(request, "again");
  EXPECT_EQ(PollOnce(request), "port: the launcher asked for the options; F1 window open\n");
  EXPECT_TRUE(IsOverlayMenuOpen()) << "an open overlay stays open";
}

TEST_F(LauncherRequestTest, NoSettingsPathNoPoll) {
  SetSettingsUserFolder("");
  CaptureStderr();
  PollLauncherRequest();
  EXPECT_EQ(GetCapturedStderr(), "");
}

}  // namespace
}  // namespace zk2test
