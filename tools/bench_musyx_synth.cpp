// Times the synth side of a library frame, 64 macro voices that each run their 32 commands in
// every 1 ms sub-frame (10,240 commands a frame) and 8 songs of 8 busy tracks each in the
// sequencer, against the 5 ms the frame stands for; and the
// longest lock hold of the game thread, a push of a group of 2,048 macros and 2,048 tables,
// against the same frame. Prints both ratios (goals: under 0.04 and under 0.2).

#include <SDL3/SDL_hints.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "musyx/musyx.hpp"
#include "musyx/midi.hpp"
#include "musyx/musyx_data.hpp"
#include "musyx/sequencer.hpp"
#include "musyx/synth.hpp"
#include "tests/fixtures/musyx_group.hpp"
#include "tests/fixtures/musyx_song.hpp"

namespace {

double Ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

constexpr double kFrameMs = 5.0;

double SynthFrameMs() {
  dspLockCreate();
  dspUnlock();
  dspTablesInit(kDspMaxVoices, 1, 0);
  g_dspSamplesPerMs = 32;
  ResetRegistries();
  dspSynthInit(kDspSampleRate, kDspMaxVoices);
  SetVoiceBudgets(kDspMaxVoices, kDspMaxVoices);
  dspSetInstalled(true);
  // A busy macro: 31 variable additions and a jump back, never waiting.
  fixtures::MacroAssembler m;
  for (int i = 0; i < 31; ++i) m.addImm(static_cast<uint8_t>(i & 15), static_cast<uint8_t>(i & 15), 1);
  m.loop(0xFFFF, 0).end();
  const std::vector<uint8_t> macro = m.bytes();
  RegisterMacro(1, macro.data(), static_cast<uint32_t>(macro.size()));
  for (uint32_t v = 0; v < kDspMaxVoices; ++v) {
    StartMacroVoice(1, 64, 255, v, 60 | 0x80, 127, 64, 255, 255, 0, 0, 255, true, 31, 0, false);
  }
  // Eight looping songs of eight tracks, a note every 6 ticks with wheel streams on every track.
  // Their notes ask for voices below the busy macros' priority, so every start is tried and
  // refused and the voices keep running their macros.
  ResetMidiBanks();
  ResetSequencer();
  const std::vector<uint8_t> programs = fixtures::build_program_table({{.program = 0, .soundId = 1, .priority = 0}});
  fixtures::SongDef def;
  fixtures::SongPattern pattern;
  for (int n = 0; n < 64; ++n) pattern.events.push_back({.delta = 6, .key = static_cast<uint8_t>(40 + n % 40), .duration = 5});
  for (int n = 0; n < 64; ++n) pattern.pitchWheel.push_back({.delta = 6, .change = static_cast<int16_t>(n % 2 ? 500 : -500)});
  def.patterns.push_back(pattern);
  for (int t = 0; t < 8; ++t) {
    fixtures::SongTrack track;
    track.channel = static_cast<uint8_t>(t);
    track.regions = {{.startTick = 0, .pattern = 0}};
    track.loopTo = 0;
    track.endTick = 384;
    def.tracks.push_back(track);
  }
  const std::vector<uint8_t> song = fixtures::build_song(def);
  for (uint32_t i = 0; i < kSongSlots; ++i) {
    StartSong(programs.data(), programs.data(), nullptr, song.data(), song.size(), nullptr, 0, 1);
  }
  double best = 1e9;
  for (int round = 0; round < 20; ++round) {
    const auto start = std::chrono::steady_clock::now();
    constexpr int kFrames = 100;
    for (int f = 0; f < kFrames; ++f) {
      for (uint8_t k = 0; k < kDspSubFrames; ++k) {
        g_dspSubFrame = k;
        RunSequencer(256);
        dspSynthTick(256);
      }
    }
    best = std::min(best, Ms(start) / kFrames);
  }
  dspSetInstalled(false);
  StopAllSongs();
  dspSynthFree();
  dspTablesFree();
  dspLockDestroy();
  return best;
}

double PushMs() {
  SDL_SetHint("SDL_AUDIO_DRIVER", "no-such-driver");
  if (mxInit(64, 64, 64, 1, 0, 1 << 20) != 0) return -1;
  fixtures::GroupDef group;
  group.id = 1;
  group.macroIds = {0x8000, 2047};
  group.tableIds = {0x8000, 2047};
  fixtures::ProjectDef project;
  const std::vector<uint8_t> body = fixtures::MacroAssembler().setNote(60).waitMs(10).end().bytes();
  for (uint16_t id = 0; id < 2048; ++id) {
    project.macros.emplace_back(id, body);
    project.tables.emplace_back(id, std::vector<uint8_t>(24, 1));
  }
  fixtures::GroupSet set = fixtures::build_group_set({group}, project, {});
  double best = 1e9;
  for (int round = 0; round < 10; ++round) {
    const auto start = std::chrono::steady_clock::now();
    mxPushGroup(set.group.data(), set.group.size(), 1, set.sampleData.data(), set.sampleData.size(),
                set.directory.data(), set.directory.size(), set.project.data(), set.project.size());
    best = std::min(best, Ms(start));
    mxPopGroup();
  }
  mxQuit();
  return best;
}

}  // namespace

int main() {
  const double synth = SynthFrameMs();
  std::printf("synth frame, 64 voices x 160 commands and 8 songs: %.4f ms; ratio to the 5 ms frame: %.4f (goal < 0.04)\n", synth,
              synth / kFrameMs);
  const double push = PushMs();
  std::printf("push of 2,048 macros and 2,048 tables (lock held): %.3f ms; ratio to the 5 ms frame: %.3f (goal < 0.2)\n",
              push, push / kFrameMs);
  return 0;
}
