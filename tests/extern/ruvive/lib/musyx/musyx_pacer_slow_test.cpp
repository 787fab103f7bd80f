// Wall-clock pace of the library without a device (left out of the default run).

#include <gtest/gtest.h>

#include <SDL3/SDL_timer.h>

#include <atomic>

#include "musyx/musyx.hpp"
#include "musyx/musyx_hw.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"
#include "tests/extern/ruvive/lib/musyx/musyx_test_support.hpp"

namespace {

using ruvive::testing::ScopedEnv;

std::atomic<int> g_frames{0};
void CountFrames(uint8_t reason, void*, void*) {
  if (reason == 0) g_frames.fetch_add(1);
}

TEST(SoundLibPacer, RunsAboutTwoHundredFramesASecond) {
  ScopedSdlHint driver("SDL_AUDIO_DRIVER", "no-such-driver");
  ASSERT_EQ(mxInit(8, 8, 8, 3, 0, 0), 0);
  mxSetAuxProcessing(0, CountFrames, nullptr, 255, 0, nullptr, nullptr, 255, 0);
  g_frames = 0;
  SDL_Delay(2000);
  const int frames = g_frames.load();
  mxQuit();
  EXPECT_GT(frames, 380);
  EXPECT_LT(frames, 420);
}

}  // namespace
