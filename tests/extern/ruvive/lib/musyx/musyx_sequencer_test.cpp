// The song sequencer and the sound starts of keymaps and layers without a device: songs built by
// the fixture writer, run sub-frame by sub-frame with the synth, watched through the voices.

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "musyx/midi.hpp"
#include "musyx/musyx_data.hpp"
#include "musyx/musyx_hw.hpp"
#include "musyx/sequencer.hpp"
#include "musyx/synth.hpp"
#include "tests/extern/ruvive/lib/musyx/musyx_test_support.hpp"
#include "tests/fixtures/musyx_group.hpp"
#include "tests/fixtures/musyx_song.hpp"

namespace {

using fixtures::MacroAssembler;
using fixtures::SongDef;
using fixtures::SongEvent;

constexpr uint16_t kHoldMacro = 1;  // holds until keyed off

fixtures::SongPattern Pattern(std::vector<SongEvent> events) {
  fixtures::SongPattern p;
  p.events = std::move(events);
  return p;
}

class SongBench : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(StartBenchSynth(kVoices));
    ResetMidiBanks();
    ResetSequencer();
    Macro(kHoldMacro, MacroAssembler().waitKeyOff().end());
    programs_ = fixtures::build_program_table({{.program = 0, .soundId = kHoldMacro}});
  }
  void TearDown() override {
    StopBenchSynth();
  }

  // One millisecond: the sequencer, then the synth.
  void Ms(int n = 1) {
    for (int i = 0; i < n; ++i) {
      RunSequencer(256);
      dspSynthTick(256);
      g_dspSubFrame = static_cast<uint8_t>((g_dspSubFrame + 1) % kDspSubFrames);
    }
  }

  void Macro(uint16_t id, const MacroAssembler& m) {
    macros_.push_back(m.bytes());
    RegisterMacro(id, macros_.back().data(), static_cast<uint32_t>(macros_.back().size()));
  }

  uint32_t Play(const SongDef& def, const SongPlayParams* params = nullptr) {
    songs_.push_back(fixtures::build_song(def));
    const std::vector<uint8_t>& song = songs_.back();
    const std::vector<uint8_t> setup = fixtures::build_song_setup(1, {});
    std::memcpy(setup_, setup.data() + 4, sizeof setup_);
    return StartSong(programs_.data(), programs_.data(), setup_, song.data(), song.size(), params, 0, 5);
  }

  // Sounding macro voices with this key (any key: -1).
  static int Voices(int key = -1) {
    int n = 0;
    for (uint32_t v = 0; v < kVoices; ++v) {
      const SynthVoice& s = dspSynthVoices()[v];
      if (s.macroBase && (key < 0 || s.startKey == key)) ++n;
    }
    return n;
  }

  // A song of one track playing one pattern from tick 0.
  static SongDef OneTrack(std::vector<SongEvent> events, uint32_t endTick = 0, int loopTo = -1) {
    SongDef def;
    def.patterns.push_back(Pattern(std::move(events)));
    def.tracks.push_back({.regions = {{.startTick = 0, .pattern = 0}}, .loopTo = loopTo, .endTick = endTick});
    return def;
  }

  static constexpr uint32_t kVoices = 16;
  std::vector<std::vector<uint8_t>> macros_;
  std::vector<uint8_t> programs_;
  std::deque<std::vector<uint8_t>> songs_;  // the songs play from these
  uint8_t setup_[80] = {};
};

// ---- Songs ---------------------------------------------------------------------------------------

// At 120 beats a minute a tick lasts 1/0.768 ms: a 96-tick note sounds for 125 ms.
TEST_F(SongBench, ASongEndsAfterItsLastNoteIsReleased) {
  const uint32_t id = Play(OneTrack({{.key = 60, .duration = 96}}));
  ASSERT_NE(id, kSongNone);
  Ms();
  EXPECT_EQ(Voices(60), 1);
  Ms(118);
  EXPECT_EQ(Voices(60), 1) << "still held at 119 ms";
  EXPECT_NE(SongSlotOfId(id), kSongNone);
  Ms(10);
  EXPECT_EQ(Voices(), 0) << "keyed off at tick 96";
  EXPECT_EQ(SongSlotOfId(id), kSongNone) << "no events, no notes: the song ended";
  EXPECT_EQ(SongNotesInUse(), 0u);
}

TEST_F(SongBench, ALoopBackRepeatsWithNotesSoundingAcrossIt) {
  // One beat (384 ticks, 500 ms) looping to its start; each note lasts two beats.
  const uint32_t id = Play(OneTrack({{.key = 60, .duration = 768}}, 384, 0));
  ASSERT_NE(id, kSongNone);
  Ms(499);
  EXPECT_EQ(Voices(60), 1);
  EXPECT_EQ(SongLoopCount(id, 0), 0);
  Ms(3);
  EXPECT_EQ(SongLoopCount(id, 0), 1);
  EXPECT_EQ(Voices(60), 2) << "the first note still sounds as the loop starts the second";
  Ms(506);
  EXPECT_EQ(SongLoopCount(id, 0), 2);
  EXPECT_EQ(Voices(60), 2) << "the first note ended at tick 768 of its own counter, the third began";
  EXPECT_NE(SongSlotOfId(id), kSongNone);
}

TEST_F(SongBench, SpeedScalesTheTicks) {
  struct Case {
    uint16_t speed;
    int silentUntilMs, soundingAtMs;  // soundingAtMs 0: never within a second
  };
  for (const Case& c : {Case{256, 495, 505}, Case{512, 245, 255}, Case{128, 995, 0}, Case{0, 1000, 0}}) {
    SCOPED_TRACE(c.speed);
    TearDown();
    SetUp();
    SongPlayParams params;
    params.flags = SongPlayParams::kSpeed;
    params.speed = c.speed;
    ASSERT_NE(Play(OneTrack({{.delta = 384, .key = 61, .duration = 100}}), &params), kSongNone);
    Ms(c.silentUntilMs);
    EXPECT_EQ(Voices(61), 0);
    if (c.soundingAtMs) {
      Ms(c.soundingAtMs - c.silentUntilMs);
      EXPECT_EQ(Voices(61), 1);
    }
  }
}

TEST_F(SongBench, AMaskedTrackKeepsItsControllers) {
  SongPlayParams params;
  params.flags = SongPlayParams::kMask;
  params.mask[0] = ~1u;  // track 0 masked
  SongDef def = OneTrack({{.kind = SongEvent::Control, .controller = 7, .value = 100},
                          {.kind = SongEvent::Control, .controller = 10, .value = 20},
                          {.key = 62, .duration = 50}});
  def.tracks[0].channel = 3;
  // A second track holds a note so that the song goes on.
  def.patterns.push_back(Pattern({{.key = 40, .duration = 1000}}));
  def.tracks.push_back({.channel = 5, .regions = {{.startTick = 0, .pattern = 1}}});
  const uint32_t id = Play(def, &params);
  ASSERT_NE(id, kSongNone);
  Ms(2);
  EXPECT_EQ(Voices(62), 0) << "the note of a masked track does not play";
  const uint8_t set = static_cast<uint8_t>(SongSlotOfId(id));
  EXPECT_EQ(GetMidiController(7, 3, set), 100 << 7);
  EXPECT_EQ(GetMidiController(10, 3, set), 20 << 7);
  SetSongPlayMask(id, ~0u, ~0u);
  EXPECT_EQ(GetMidiController(7, 0, set), 127 << 7) << "other channels keep their defaults";
}

// Each note's macro counts itself in a global variable and ends; its note entry stays pending
// until the note's end, so the 257th note finds no entry.
TEST_F(SongBench, TheTwoHundredAndFiftySeventhNoteIsDropped) {
  constexpr uint8_t kCounter = 16;  // global macro variable 0
  Macro(9, MacroAssembler().addImm(kCounter, kCounter, 1).end());
  programs_ = fixtures::build_program_table({{.program = 0, .soundId = kHoldMacro}, {.program = 1, .soundId = 9}});
  SetGlobalMacroVariable(0, 0);
  std::vector<SongEvent> notes(257, SongEvent{.delta = 1, .key = 10, .duration = 5000});
  notes.insert(notes.begin(), SongEvent{.kind = SongEvent::Program, .value = 1});
  ASSERT_NE(Play(OneTrack(notes)), kSongNone);
  Ms(300);
  EXPECT_EQ(GetGlobalMacroVariable(0), 229);
  EXPECT_EQ(SongNotesInUse(), 229u);
  Ms(100);
  EXPECT_EQ(SongNotesInUse(), 256u);
  EXPECT_EQ(GetGlobalMacroVariable(0), 256) << "the 257th note was dropped";
}

TEST_F(SongBench, WheelsAndRegionsSetTheirControllers) {
  SongDef def;
  def.patterns.push_back({.events = {{.key = 60, .duration = 500}},
                          .endDelta = 200,
                          .pitchWheel = {{.delta = 10, .change = 1000}, {.delta = 10, .change = -3000}},
                          .modulation = {{.delta = 5, .change = 40}}});
  def.tracks.push_back({.channel = 2, .regions = {{.startTick = 0, .pattern = 0, .volume = 90}}});
  const uint32_t id = Play(def);
  ASSERT_NE(id, kSongNone);
  const uint8_t set = static_cast<uint8_t>(SongSlotOfId(id));
  Ms();
  EXPECT_EQ(GetMidiController(7, 2, set), 90 << 7) << "the region's volume";
  EXPECT_EQ(GetMidiController(128, 2, set), 8192);
  Ms(15);  // tick 11.5
  EXPECT_EQ(GetMidiController(1, 2, set), 40);
  EXPECT_EQ(GetMidiController(128, 2, set), 9192);
  Ms(15);  // tick 23
  EXPECT_EQ(GetMidiController(128, 2, set), 6192);
}

TEST_F(SongBench, AFadeDoneActionStopsTheSong) {
  const uint32_t id = Play(OneTrack({{.key = 60, .duration = 20000}}));
  ASSERT_NE(id, kSongNone);
  Ms();
  FadeSongVolume(0, 1000, id, 1);
  Ms(990);
  EXPECT_NE(SongSlotOfId(id), kSongNone);
  Ms(20);
  EXPECT_EQ(SongSlotOfId(id), kSongNone) << "the fade ended after 200 frames and stopped the song";
  Ms(2);
  EXPECT_EQ(Voices(), 0) << "its note was released";
}

TEST_F(SongBench, PauseReleasesNotesAndContinueGoesOn) {
  const uint32_t id = Play(OneTrack({{.key = 60, .duration = 1000}, {.delta = 100, .key = 64, .duration = 10}}));
  Ms(2);
  EXPECT_EQ(Voices(60), 1);
  PauseSong(id);
  Ms(300);
  EXPECT_EQ(Voices(), 0);
  EXPECT_NE(SongSlotOfId(id), kSongNone);
  ContinueSong(id);
  Ms(140);
  EXPECT_EQ(Voices(64), 1);
}

TEST_F(SongBench, EightSongsAtMostAndStopsByGroup) {
  std::vector<uint32_t> ids;
  for (int i = 0; i < 8; ++i) ids.push_back(Play(OneTrack({{.key = 60, .duration = 1000}})));
  for (uint32_t id : ids) EXPECT_NE(id, kSongNone);
  EXPECT_EQ(Play(OneTrack({{.key = 60, .duration = 1000}})), kSongNone) << "a ninth";
  Ms();
  StopSongsOfGroup(5);
  for (uint32_t id : ids) EXPECT_EQ(SongSlotOfId(id), kSongNone);
  Ms(2);
  EXPECT_EQ(Voices(), 0) << "stopped songs release their notes";
  EXPECT_EQ(SongNotesInUse(), 0u);
}

// Song data that point outside themselves are refused at the start.
TEST_F(SongBench, BadSongDataAreRefused) {
  auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
  auto get32 = [](const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  };
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> corrupt;
  };
  const std::vector<Case> cases = {
      {"header cut short", [&](auto& b) { b.resize(60); }},
      {"track table past the data", [&](auto& b) { put32(b, 0, static_cast<uint32_t>(b.size() - 8)); }},
      {"channel map past the data", [&](auto& b) { put32(b, 8, 0x7FFFFFFF); }},
      {"region list past the data", [&](auto& b) { put32(b, get32(b, 0), static_cast<uint32_t>(b.size() - 4)); }},
      {"region list without its end", [&](auto& b) { b.resize(b.size() - 12); }},
      {"pattern index past the table", [&](auto& b) { b[get32(b, get32(b, 0)) + 8] = 0xF0; }},
      {"pattern past the data", [&](auto& b) { put32(b, get32(b, 4), static_cast<uint32_t>(b.size())); }},
      {"loop target past its entry", [&](auto& b) { b[get32(b, get32(b, 0)) + 12 + 10] = 5; }},
      {"tempo map without its end", [&](auto& b) { put32(b, 12, static_cast<uint32_t>(b.size() - 8)); }},
      {"track-to-group map past the data", [&](auto& b) {
         put32(b, 16, get32(b, 16) | 0x80000000u);
         put32(b, 84, 0xFFFFFFF0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> song = fixtures::build_song(OneTrack({{.key = 60, .duration = 10}}, 100, 0));
    c.corrupt(song);
    EXPECT_EQ(StartSong(programs_.data(), nullptr, nullptr, song.data(), song.size(), nullptr, 0, 5), kSongNone);
  }
}

TEST_F(SongBench, ALoopBackToItselfLoopsOnceASubFrame) {
  SongDef def;
  fixtures::SongTrack track;
  track.loopTo = 0;  // the loop entry is the list's first entry
  def.tracks.push_back(track);
  const uint32_t id = Play(def);
  ASSERT_NE(id, kSongNone);
  Ms(50);
  EXPECT_LE(SongLoopCount(id, 0), 50);
  EXPECT_GE(SongLoopCount(id, 0), 40);
  EXPECT_NE(SongSlotOfId(id), kSongNone);
}

TEST_F(SongBench, TempoGroupsKeepTheirOwnTime) {
  SongDef def;
  def.groupMap = true;
  def.patterns.push_back(Pattern({{.delta = 384, .key = 70, .duration = 10}}));
  def.patterns.push_back(Pattern({{.delta = 384, .key = 71, .duration = 10}}));
  def.tracks.push_back({.tempoGroup = 0, .regions = {{.pattern = 0}}});
  def.tracks.push_back({.tempoGroup = 1, .regions = {{.pattern = 1}}});
  def.tempoMap = {{0, 240}};  // applies to every group from tick 0
  ASSERT_NE(Play(def), kSongNone);
  Ms(245);
  EXPECT_EQ(Voices(70) + Voices(71), 0);
  Ms(10);
  EXPECT_EQ(Voices(70), 1) << "240 beats a minute: one beat in 250 ms";
  EXPECT_EQ(Voices(71), 1);
}

// ---- Transitions and channel switches ----------------------------------------------------------

// Transitions start their new songs through the library's song start; here it plays the bench's
// arrangements with the bench's tables, the song id naming the arrangement.
class TransitionBench : public SongBench {
 public:
  void SetUp() override {
    SongBench::SetUp();
    bench_ = this;
    SetSongStartHook([](uint16_t group, uint16_t, const uint8_t* arrangement, size_t size, const SongPlayParams* params,
                        uint8_t studio) {
      return StartSong(bench_->programs_.data(), bench_->programs_.data(), bench_->setup_, arrangement, size, params,
                       studio, group);
    });
  }
  void TearDown() override {
    SetSongStartHook(nullptr);
    SongBench::TearDown();
  }

  // Song B: one held note at key 70.
  SongTransition ToB(uint32_t from, uint8_t flags) {
    songs_.push_back(fixtures::build_song(OneTrack({{.key = 70, .duration = 5000}})));
    SongTransition t;
    t.fromSong = from;
    t.fadeOutMs = 0;
    t.arrangement = songs_.back().data();
    t.arrangementSize = songs_.back().size();
    t.groupId = 5;
    t.flags = flags;
    return t;
  }
  // Song A: a held note at key 60 and, at tick 192 (250 ms), the trigger event.
  uint32_t PlayA() {
    return Play(OneTrack({{.key = 60, .duration = 5000},
                          {.kind = SongEvent::Control, .delta = 192, .controller = 104, .value = 0}}));
  }
  static inline TransitionBench* bench_ = nullptr;
};

TEST_F(TransitionBench, ATransitionFadesTheOldSongAndStartsTheNew) {
  struct Case {
    const char* name;
    uint8_t flags;
    bool aStopped, aPaused, aMuted;
  };
  const Case cases[] = {
      {"stop A", 0, true, false, false},
      {"pause A", SongTransition::kPauseOld, false, true, false},
      {"mute A", SongTransition::kMuteOld, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const uint32_t a = PlayA();
    Ms(2);
    uint32_t report = 0;
    const SongTransition t = ToB(a, c.flags);
    const uint32_t b = StartTransition(t, &report, false);
    EXPECT_EQ(report, b);
    ASSERT_NE(b, kSongNone);
    Ms(2);
    EXPECT_EQ(Voices(70), 1) << "the new song plays";
    EXPECT_EQ(SongSlotOfId(a) == kSongNone, c.aStopped);
    if (!c.aStopped) {
      const uint32_t before = Voices(60);
      EXPECT_EQ(before, c.aPaused ? 0 : 1) << "a paused song releases its notes, a muted one keeps them";
    }
  }
}

TEST_F(TransitionBench, AWaitingTransitionRunsAtTheTrigger) {
  const uint32_t a = PlayA();
  Ms(2);
  uint32_t report = 0;
  SongTransition t = ToB(a, SongTransition::kWaitTrigger);
  t.fadeOutMs = 0;
  EXPECT_EQ(StartTransition(t, &report, false), a | 0x80000000u);
  EXPECT_EQ(report, a | 0x80000000u) << "until the trigger the handle names the waiting change";
  EXPECT_NE(SongSlotOfId(report), kSongNone);
  SetSongSpeed(report, 512);  // reaches the new song
  Ms(200);
  EXPECT_EQ(Voices(70), 0);
  EXPECT_EQ(Voices(60), 1);
  Ms(60);  // the trigger at 250 ms; A fades for at least 5 ms
  ASSERT_EQ(report & 0x80000000u, 0u);
  ASSERT_NE(report, kSongNone);
  EXPECT_EQ(Voices(70), 1);
  Ms(10);
  EXPECT_EQ(SongSlotOfId(a), kSongNone) << "A stopped after its fade";
  EXPECT_EQ(Voices(60), 0);
}

TEST_F(TransitionBench, OperationsOnAWaitingTransition) {
  struct Case {
    const char* name;
    std::function<void(uint32_t)> op;
    bool started, paused, muted;
  };
  const std::vector<Case> cases = {
      {"stop forgets the new song", [](uint32_t h) { StopSong(h); }, false, false, false},
      {"fade mode 1 too", [](uint32_t h) { FadeSongVolume(0, 0, h, 1); }, false, false, false},
      {"pause starts it paused", [](uint32_t h) { PauseSong(h); }, true, true, false},
      {"continue undoes the pause", [](uint32_t h) { PauseSong(h); ContinueSong(h); }, true, false, false},
      {"fade mode 3 mutes it", [](uint32_t h) { FadeSongVolume(100, 0, h, 3); }, true, false, true},
      {"the mask", [](uint32_t h) { SetSongPlayMask(h, 0, 0); }, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const uint32_t a = PlayA();
    uint32_t report = 0;
    StartTransition(ToB(a, SongTransition::kWaitTrigger), &report, false);
    c.op(report);
    EXPECT_NE(SongSlotOfId(a), kSongNone) << "song A itself is untouched";
    Ms(270);
    EXPECT_EQ(SongSlotOfId(a), kSongNone) << "the trigger still ends A";
    if (!c.started) {
      EXPECT_EQ(report, a | 0x80000000u) << "nothing reported";
      EXPECT_EQ(Voices(70), 0);
      continue;
    }
    ASSERT_NE(report, kSongNone);
    ASSERT_EQ(report & 0x80000000u, 0u);
    EXPECT_EQ(Voices(70), c.paused || c.muted ? 0 : 1);
    if (c.paused) {
      ContinueSong(report);
      Ms(2);
      EXPECT_EQ(Voices(70), 1);
    }
  }
}

TEST_F(TransitionBench, ATransitionCanContinueAPausedSong) {
  const uint32_t b = Play(OneTrack({{.key = 70, .duration = 5000}}));
  PauseSong(b);
  const uint32_t a = PlayA();
  Ms(2);
  SongTransition t;
  t.fromSong = a;
  t.continueSong = b;
  t.flags = SongTransition::kContinue | SongTransition::kPauseOld;
  uint32_t report = 0;
  EXPECT_EQ(StartTransition(t, &report, false), b);
  EXPECT_EQ(report, b);
  Ms(2);
  EXPECT_EQ(Voices(70), 1);
  EXPECT_EQ(Voices(60), 0) << "A paused";
  EXPECT_NE(SongSlotOfId(a), kSongNone);
  // Without a report place only A is faded.
  t = ToB(b, 0);
  EXPECT_EQ(StartTransition(t, nullptr, false), kSongNone);
  Ms(2);
  EXPECT_EQ(SongSlotOfId(b), kSongNone);
  EXPECT_EQ(Voices(70), 0);
}

// Events 105 and 106 override the priority of the channel's notes until the next program change.
TEST_F(SongBench, NotePriorityOverridesLastUntilTheNextProgram) {
  programs_ = fixtures::build_program_table({{.program = 0, .soundId = kHoldMacro, .priority = 40}});
  const uint32_t id = Play(OneTrack({{.key = 50, .duration = 5000},
                                     {.kind = SongEvent::Control, .controller = 105, .value = 99},
                                     {.delta = 10, .key = 51, .duration = 5000},
                                     {.kind = SongEvent::Control, .controller = 106, .value = 2},
                                     {.delta = 10, .key = 52, .duration = 5000},
                                     {.kind = SongEvent::Program, .value = 0},
                                     {.delta = 10, .key = 53, .duration = 5000}}));
  ASSERT_NE(id, kSongNone);
  Ms(60);
  std::map<int, int> priorities;
  for (uint32_t v = 0; v < kVoices; ++v) {
    const SynthVoice& s = dspSynthVoices()[v];
    if (s.macroBase) priorities[s.startKey] = s.priority;
  }
  EXPECT_EQ(priorities, (std::map<int, int>{{50, 40}, {51, 99}, {52, 130}, {53, 40}}));
}

TEST_F(SongBench, ChannelSwitchesOfASong) {
  SongDef def = OneTrack({{.key = 60, .duration = 100}, {.delta = 100, .key = 60, .duration = 100}}, 384, 0);
  def.tracks[0].channel = 4;
  def.patterns.push_back(Pattern({{.key = 61, .duration = 5000}}));
  def.tracks.push_back({.channel = 6, .regions = {{.startTick = 0, .pattern = 1}}});
  const uint32_t id = Play(def);
  ASSERT_NE(id, kSongNone);
  Ms(2);
  uint32_t played = 0xFFFFFFFF;
  for (uint32_t v = 0; v < kVoices; ++v) {
    if (dspSynthVoices()[v].macroBase && dspSynthVoices()[v].startKey == 61) played = dspSynthVoices()[v].rootEntry->playbackId;
  }
  EXPECT_EQ(SongOfPlaybackId(played), id);
  EXPECT_EQ(SongOfPlaybackId(played + 1000), kSongNone);
  SetSongTrackNoLoop(id, 0, true);  // read when the track reaches its loop-back entry, at tick 100
  EXPECT_TRUE(MuteSongChannel(id, 4, true));
  Ms(150);
  EXPECT_EQ(Voices(60), 0) << "the channel's second note is muted";
  EXPECT_TRUE(MuteSongChannel(id, 4, false));
  EXPECT_TRUE(SetSongChannelGroup(id, 6, 9));
  EXPECT_EQ(dspVolumeGroups()[9].kind, 2) << "marked as a song group";
  Ms(400);
  EXPECT_EQ(SongTrackLoopCount(id, 0), 0) << "track 0 ended at its loop-back";
  EXPECT_EQ(Voices(61), 1);
  EXPECT_FALSE(MuteSongChannel(id | 0x80000000u, 4, true));
}

// ---- Keymaps and layers ------------------------------------------------------------------------

TEST_F(SongBench, KeymapsAndLayersExpandIntoChains) {
  Macro(2, MacroAssembler().waitKeyOff().end());
  Macro(3, MacroAssembler().waitKeyOff().end());
  // Layer 0x8001: three macros over 0-59, 60-127 and 0-127, the last transposed up 12.
  struct LayerEntry {
    uint16_t sound;
    uint8_t low, high;
    int8_t transpose;
    uint8_t volume;
    int16_t priority;
    uint8_t pan, pad[3];
  };
  static_assert(sizeof(LayerEntry) == 12);
  const LayerEntry layer[3] = {{1, 0, 59, 0, 127, 0, 64, {}}, {2, 60, 127, 0, 127, 0, 64, {}},
                               {3, 0, 127, 12, 64, 0, 0x80, {}}};
  RegisterLayer(0x8001, layer, 3);
  // Keymap 0x4001: key 60 names the layer, key 61 another keymap, key 62 macro 1 transposed down 2.
  std::vector<uint8_t> keymap(128 * 8, 0);
  for (int k = 0; k < 128; ++k) std::memset(keymap.data() + k * 8, 0xFF, 2);
  auto entry = [&](int key, uint16_t sound, int8_t transpose) {
    std::memcpy(keymap.data() + key * 8, &sound, 2);
    keymap[key * 8 + 2] = static_cast<uint8_t>(transpose);
    keymap[key * 8 + 3] = 0x80;
  };
  entry(60, 0x8001, 0);
  entry(61, 0x4001, 0);
  entry(62, 1, -2);
  RegisterKeymap(0x4001, keymap.data());

  struct Case {
    const char* name;
    uint16_t sound;
    uint8_t key;
    std::vector<int> keys;  // keys of the voices started, in chain order
  };
  const std::vector<Case> cases = {
      {"layer at 60: two of three entries", 0x8001, 60, {60, 72}},
      {"layer at 40", 0x8001, 40, {40, 52}},
      {"keymap to a layer", 0x4001, 60, {60, 72}},
      {"keymap to a keymap fails", 0x4001, 61, {}},
      {"keymap to a macro", 0x4001, 62, {60}},
      {"keymap without an entry", 0x4001, 63, {}},
      {"kind 3", 0xC001, 60, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoundStart r;
    r.soundId = c.sound;
    r.key = c.key;
    const uint32_t id = dspStartSound(r);
    if (c.keys.empty()) {
      EXPECT_EQ(id, 0xFFFFFFFFu);
      EXPECT_EQ(Voices(), 0);
      continue;
    }
    ASSERT_NE(id, 0xFFFFFFFFu);
    std::vector<int> chain;
    for (uint32_t v = VoiceOfPlaybackId(id); v != 0xFFFFFFFF && chain.size() < 8;) {
      const SynthVoice& s = dspSynthVoices()[v & 0xFF];
      EXPECT_EQ(s.reserved, 0) << "marks cleared after the start";
      chain.push_back(s.startKey);
      v = s.chainNext;
    }
    EXPECT_EQ(chain, c.keys);
    EXPECT_TRUE(dspKeyOffSound(id));
    Ms(2);
    EXPECT_EQ(Voices(), 0) << "key-off by the playback id reaches every voice of the chain";
  }
}

}  // namespace

namespace {

// ---- Controllers and voice inputs ------------------------------------------------------------------

TEST_F(SongBench, ControllerBanksReadAsTheirKinds) {
  struct Case {
    const char* name;
    std::function<void()> set;
    uint8_t controller;
    uint16_t expected;
  };
  const std::vector<Case> cases = {
      {"defaults: volume", [] {}, 7, 127 << 7},
      {"defaults: pan", [] {}, 10, 64 << 7},
      {"defaults: pitch wheel", [] {}, 128, 8192},
      {"14-bit pair below 64", [] { SetMidiController14(7, 1, 0, 0x1234); }, 7, 0x1234},
      {"switch at 63 reads off", [] { SetMidiController(64, 1, 0, 63); }, 64, 0},
      {"switch at 64 reads on", [] { SetMidiController(64, 1, 0, 64); }, 64, 0x3FFF},
      {"data increment reads 0", [] { SetMidiController(97, 1, 0, 100); }, 97, 0},
      {"pitch-wheel pair", [] { SetMidiController14(129, 1, 0, 0x2001); }, 128, 0x2001},
      {"partial reset", [] { SetMidiController(1, 1, 0, 9); SetMidiController(7, 1, 0, 9); ResetMidiChannel(1, 0, false); },
       7, 9 << 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetMidiBanks();
    c.set();
    EXPECT_EQ(GetMidiController(c.controller, 1, 0), c.expected);
  }
  ResetMidiBanks();
  SetMidiController(101, 2, 0, 0);
  SetMidiController(100, 2, 0, 0);
  SetMidiController(6, 2, 0, 30);
  EXPECT_EQ(GetChannelRecord(2, 0)->bendRange, 24) << "data entry of 30 for the bend range";
  SetMidiController(96, 2, 0, 0);
  EXPECT_EQ(GetChannelRecord(2, 0)->bendRange, 23);
}

TEST_F(SongBench, InputsCombineTheirSources) {
  struct Case {
    const char* name;
    std::function<void(VoiceInput&)> build;
    uint16_t expected;
  };
  ResetMidiBanks();
  SetMidiController(7, 0, 0, 64);
  SetMidiController(11, 0, 0, 127);
  SetMidiController(10, 0, 0, 32);
  const std::vector<Case> cases = {
      {"no entries", [](VoiceInput&) {}, 0},
      {"volume x expression", [](VoiceInput& r) { AddInputEntry(r, 7, 0x10000, 0, false); AddInputEntry(r, 11, 0x10000, 2, false); },
       64 * 127 * 128 * 128 / 16384},
      {"bipolar pan", [](VoiceInput& r) { AddInputEntry(r, 10, 0x10000, 0, false); }, 32 << 7},
      {"half scale of a bipolar source", [](VoiceInput& r) { AddInputEntry(r, 10, 0x8000, 0, false); }, 8192 - 2048},
      {"add clamps", [](VoiceInput& r) { AddInputEntry(r, 7, 0x10000, 0, false); AddInputEntry(r, 7, 0x10000, 1, false); }, 0x3FFF},
      {"subtract clamps at 0", [](VoiceInput& r) { AddInputEntry(r, 10, 0x10000, 0, false); AddInputEntry(r, 7, 0x10000, 3, false); }, 0},
      {"a fifth entry is ignored", [](VoiceInput& r) {
         for (int i = 0; i < 5; ++i) AddInputEntry(r, 7, 0x1000, i == 0 ? 0 : 1, false);
       }, 4 * ((0x800 * (64 << 7)) >> 15)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceInput r{};
    c.build(r);
    EXPECT_EQ(EvaluateInput(nullptr, r, 0, 0), c.expected);
  }
}

// A song's channel volume, pan and pitch wheel reach its voice through the inputs.
TEST_F(SongBench, ChannelControllersReachTheVoice) {
  fixtures::SampleDef sample;  // a registered sample so that the pitch is set
  std::vector<uint8_t> pcm = fixtures::pcm16_be(std::vector<int16_t>(3200, 1000));
  static SampleDirEntry dir[2] = {};
  dir[0].id = 5;
  dir[0].typeLength = 2u << 24 | 3200;
  dir[0].loopLength = 3200;
  dir[0].info = 60u << 24 | 32000;
  dir[1].id = 0xFFFF;
  ASSERT_TRUE(RegisterSampleDirectory(dir, pcm.data()));
  Macro(kHoldMacro, MacroAssembler().startSample(5).waitKeyOff().end());
  const uint32_t id = Play(OneTrack({{.key = 60, .duration = 5000}}));
  const uint8_t set = static_cast<uint8_t>(SongSlotOfId(id));
  Ms(20);
  uint32_t voice = 0;
  while (voice < kVoices && !dspSynthVoices()[voice].macroBase) ++voice;
  ASSERT_LT(voice, kVoices);
  const SynthVoice& s = dspSynthVoices()[voice];
  const uint32_t full = s.lastVolume;
  const uint32_t pitch = g_dspVoices[voice].pitch;
  EXPECT_GT(full, 0u);
  SetMidiController(7, 0, set, 64);
  Ms(6);
  EXPECT_NEAR(static_cast<double>(s.lastVolume), full * 64.0 / 127.0, full * 0.02);
  SetMidiController(10, 0, set, 0);
  Ms(6);
  EXPECT_EQ(s.outputPan, 0);
  dspSetOutputMode(1);
  Ms(6);
  EXPECT_EQ(s.outputPan, 0x400000) << "mono output centres every voice";
  dspSetOutputMode(0);
  SetMidiController14(128, 0, set, 16383);  // two semitones up
  Ms(16);
  EXPECT_NEAR(g_dspVoices[voice].pitch, pitch * 1.1225, pitch * 0.01);
  UnregisterSampleDirectory(dir);
}

// With the channel's portamento switch on, a second note re-keys the sounding voice, which glides
// from where it stands; with it off a new voice starts.
TEST_F(SongBench, ALegatoNoteGlidesTheSoundingVoice) {
  std::vector<uint8_t> pcm = fixtures::pcm16_be(std::vector<int16_t>(3200, 1000));
  static SampleDirEntry dir[2] = {};
  dir[0].id = 5;
  dir[0].typeLength = 2u << 24 | 3200;
  dir[0].loopLength = 3200;
  dir[0].info = 60u << 24 | 32000;
  dir[1].id = 0xFFFF;
  ASSERT_TRUE(RegisterSampleDirectory(dir, pcm.data()));
  dir[0].refCount = 1;  // as a pushed group's sample list does
  constexpr uint16_t kSampleMacro = 7;
  Macro(kSampleMacro, MacroAssembler().startSample(5).waitKeyOff().end());
  for (const bool legato : {false, true}) {
    SCOPED_TRACE(legato ? "switch on" : "switch off");
    KillAllVoices(false);
    Ms(2);
    SetMidiController(65, 2, 0, legato ? 127 : 0);
    SoundStart r;
    r.soundId = kSampleMacro;
    r.channel = 2;
    r.midiSet = 0;
    r.key = 60;
    const uint32_t first = dspStartSound(r);
    ASSERT_NE(first, 0xFFFFFFFFu);
    Ms(10);
    r.key = 67;
    const uint32_t second = dspStartSound(r);
    ASSERT_NE(second, 0xFFFFFFFFu);
    Ms(2);
    EXPECT_EQ(Voices(), legato ? 1 : 2);
    if (!legato) continue;
    const SynthVoice& s = dspSynthVoices()[VoiceOfPlaybackId(second) & 0xFF];
    EXPECT_EQ(VoiceOfPlaybackId(first), 0xFFFFFFFFu) << "the first id was released";
    EXPECT_EQ(s.key, 67);
    EXPECT_EQ(s.lastKey, 60);
    EXPECT_TRUE(s.flags & kVfLegato);
    EXPECT_EQ(GetChannelLastKey(2, 0), 67);
    EXPECT_TRUE(dspKeyOffSound(second));
    Ms(5);
    EXPECT_EQ(Voices(), 0);
  }
  dir[0].refCount = 0;
  UnregisterSampleDirectory(dir);
}

}  // namespace
