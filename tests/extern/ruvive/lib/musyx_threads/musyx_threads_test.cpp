// The library's operations on the game thread while SDL's dummy driver runs the frames on its
// audio thread; built with ThreadSanitizer by tools/run-tsan.sh.

#include <gtest/gtest.h>

#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_timer.h>

#include <vector>

#include "musyx/musyx.hpp"
#include "tests/fixtures/musyx_group.hpp"

namespace {

TEST(SoundLibThreads, PushesPopsAndStartsWhileFramesRun) {
  SDL_SetHint("SDL_AUDIO_DRIVER", "dummy");
  ASSERT_EQ(mxInit(16, 16, 16, 2, 0, 1 << 20), 0);
  mxVolume(127, 0, 255);

  fixtures::GroupDef group;
  group.id = 2;
  group.macroIds = {1, 2};
  group.sampleIds = {3};
  group.effects = {{.effectId = 30, .soundId = 1}, {.effectId = 31, .soundId = 2}};
  fixtures::ProjectDef project;
  project.macros = {
      {1, fixtures::MacroAssembler().setNote(60).startSample(3).waitMs(3).keyOff().end().bytes()},
      {2, fixtures::MacroAssembler().startSample(3).waitKeyOff().keyOff().waitMs(2).end().bytes()}};
  fixtures::SampleDef sample;
  sample.id = 3;
  sample.data = fixtures::pcm16_be(std::vector<int16_t>(3200, 2000));
  sample.length = 3200;
  sample.loopLength = 3200;
  fixtures::GroupSet set = fixtures::build_group_set({group}, project, {sample});

  for (int round = 0; round < 60; ++round) {
    ASSERT_TRUE(mxPushGroup(set.group.data(), set.group.size(), 2, set.sampleData.data(), set.sampleData.size(),
                            set.directory.data(), set.directory.size(), set.project.data(), set.project.size()));
    const uint32_t a = mxFxStart(30, 255, 255, 0);
    const uint32_t b = mxFxStart(31, 255, 255, 0);
    EXPECT_NE(a, 0xFFFFFFFFu);
    EXPECT_NE(b, 0xFFFFFFFFu);
    SDL_Delay(2);
    mxFxKeyOff(b);
    mxSendMessage(a, 1);
    SDL_Delay(1);
    ASSERT_TRUE(mxPopGroup());
    EXPECT_EQ(mxGetVoicesInUse(), 0u);
  }
  mxQuit();
  SDL_ResetHint("SDL_AUDIO_DRIVER");
}

}  // namespace
