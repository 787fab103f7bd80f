// Wall-clock pace of the audio-interface output without a device (left out of the default run).

#include <gtest/gtest.h>

#include <SDL3/SDL_timer.h>

#include <cstdlib>

#include "engine/audio/audio_interface.hpp"

namespace {

int g_calls = 0;
void Count() { ++g_calls; }

TEST(AudioInterfacePace, DisabledOutputCallsAboutTwoHundredTimesASecond) {
  setenv("ZK_DISABLE_AI_AUDIO", "1", 1);
  AIStartUp(nullptr);
  AIRegisterBufferCallback(Count);
  const uint64_t start = SDL_GetTicksNS();
  while (SDL_GetTicksNS() - start < 2'000'000'000ull) {
    AIPumpOutput();
    SDL_Delay(16);
  }
  AIShutdown();
  unsetenv("ZK_DISABLE_AI_AUDIO");
  EXPECT_GT(g_calls, 380);
  EXPECT_LT(g_calls, 420);
}

}  // namespace
