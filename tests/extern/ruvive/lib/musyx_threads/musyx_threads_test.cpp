// The library's operations on the game thread while SDL's dummy driver runs the frames on its
// audio thread; built with ThreadSanitizer by tools/run-tsan.sh.

#include <gtest/gtest.h>

#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_timer.h>

#include <vector>

#include "musyx/musyx.hpp"
#include "musyx/musyx_3d.hpp"
#include "musyx/musyx_stream.hpp"
#include "tests/fixtures/musyx_group.hpp"
#include "tests/fixtures/musyx_song.hpp"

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

namespace {

uint32_t Refill(void*, uint32_t n1, void*, uint32_t n2, void*) { return n1 + n2; }

// Songs, emitters, listeners and streams from the game thread while frames run.
TEST(SoundLibThreads, SongsEmittersAndStreamsWhileFramesRun) {
  SDL_SetHint("SDL_AUDIO_DRIVER", "dummy");
  ASSERT_EQ(mxInit(16, 16, 16, 2, 0, 1 << 20), 0);
  mxVolume(127, 0, 255);
  fixtures::GroupDef songs;
  songs.id = 4;
  songs.type = 0;
  songs.macroIds = {1};
  songs.songBlock1 = fixtures::build_program_table({{.program = 0, .soundId = 1}});
  songs.songBlock2 = fixtures::build_program_table({});
  songs.songSetups = {fixtures::build_song_setup(1, {})};
  fixtures::GroupDef effects;
  effects.id = 5;
  effects.macroIds = {1};
  effects.effects = {{.effectId = 40, .soundId = 1}};
  fixtures::ProjectDef project;
  project.macros = {{1, fixtures::MacroAssembler().waitKeyOff().end().bytes()}};
  fixtures::GroupSet set = fixtures::build_group_set({songs, effects}, project, {});
  fixtures::SongDef def;
  fixtures::SongPattern pattern;
  for (int n = 0; n < 16; ++n) pattern.events.push_back({.delta = 4, .key = static_cast<uint8_t>(50 + n), .duration = 6});
  def.patterns.push_back(pattern);
  fixtures::SongTrack track;
  track.regions = {{.startTick = 0, .pattern = 0}};
  track.loopTo = 0;
  track.endTick = 64;
  def.tracks.push_back(track);
  const std::vector<uint8_t> song = fixtures::build_song(def);
  std::vector<uint8_t> ring(4096);

  SoundListener listener;
  const MxVec3 origin{}, heading{0, 0, -1}, up{0, 1, 0}, near{0, 0, -2};
  ASSERT_TRUE(mxAddListener(&listener, &origin, &origin, &heading, &up, 10, 10, 343, 0, 0, 127));
  for (int round = 0; round < 40; ++round) {
    for (uint16_t id : {uint16_t{4}, uint16_t{5}}) {
      ASSERT_TRUE(mxPushGroup(set.group.data(), set.group.size(), id, set.sampleData.data(), set.sampleData.size(),
                              set.directory.data(), set.directory.size(), set.project.data(), set.project.size()));
    }
    const uint32_t handle = mxSongPlay(4, 1, song.data(), song.size(), nullptr, 0);
    EXPECT_NE(handle, 0xFFFFFFFFu);
    SoundEmitter emitter;
    mxAddEmitter(&emitter, &near, &origin, 10, 0, 0, 40, 127, 0);
    const uint32_t stream = mxStreamAlloc(50, ring.data(), 2048, 32000, 100, 64, 0, 0, 0, 0, 0, Refill, nullptr, nullptr);
    EXPECT_NE(stream, 0xFFFFFFFFu);
    SDL_Delay(3);
    mxSongSetSpeed(handle, 512);
    mxUpdateListener(&listener, &origin, &origin, &heading, &up, 100);
    SDL_Delay(3);
    mxStreamFree(stream);
    mxRemoveEmitter(&emitter);
    mxSongStop(handle);
    ASSERT_TRUE(mxPopGroup());
    ASSERT_TRUE(mxPopGroup());
  }
  mxRemoveListener(&listener);
  mxQuit();
  SDL_ResetHint("SDL_AUDIO_DRIVER");
}

}  // namespace
