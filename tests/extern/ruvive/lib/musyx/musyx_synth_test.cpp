// The synth without a device: the voice pool, the macro interpreter and the volume groups driven
// through dspSynthTick, and the push and pop of audio groups with their checks.

#include <gtest/gtest.h>

#include <cstring>
#include <SDL3/SDL_hints.h>

#include <functional>
#include <string>
#include <vector>

#include "musyx/midi.hpp"
#include "musyx/musyx.hpp"
#include "musyx/musyx_data.hpp"
#include "musyx/musyx_hw.hpp"
#include "musyx/synth.hpp"
#include "tests/extern/ruvive/lib/musyx/musyx_test_support.hpp"
#include "tests/fixtures/musyx_group.hpp"

namespace {

using fixtures::MacroAssembler;

constexpr uint8_t kGlobal0 = 16;  // macro variable numbers 16..31 are the globals

// The synth on hardware tables without a device: each Tick is one 1 ms sub-frame.
class SynthBench : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(StartBenchSynth(kVoices));
  }
  void TearDown() override {
    StopBenchSynth();
    macros_.clear();
  }

  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      dspSynthTick(256);
      g_dspSubFrame = static_cast<uint8_t>((g_dspSubFrame + 1) % kDspSubFrames);
    }
  }

  void Macro(uint16_t id, const MacroAssembler& m) {
    macros_.push_back(m.bytes());
    RegisterMacro(id, macros_.back().data(), static_cast<uint32_t>(macros_.back().size()));
  }

  uint32_t Start(uint16_t macro, uint8_t priority = 64, uint8_t maxInstances = 255, uint32_t key = 1, bool effect = true) {
    return StartMacroVoice(macro, priority, maxInstances, key, static_cast<uint8_t>(60 | (effect ? 0x80 : 0)), 127, 64,
                           255, 255, 0, 0, 255, true, 31, 0, false);
  }

  static SynthVoice& V(uint32_t v) { return dspSynthVoices()[v]; }
  static int32_t Global(uint8_t n) { return GetGlobalMacroVariable(n); }

  static constexpr uint32_t kVoices = 8;
  std::vector<std::vector<uint8_t>> macros_;  // reserve-free: list of owned buffers
};

// ---- Interpreter ----------------------------------------------------------------------------------

TEST_F(SynthBench, FortyCommandsWithoutAWaitRunThirtyTwoThenEight) {
  MacroAssembler m;
  for (int i = 0; i < 40; ++i) m.addImm(kGlobal0, kGlobal0, 1);
  Macro(1, m.end());
  ASSERT_NE(Start(1), 0xFFFFFFFFu);
  Tick();
  EXPECT_EQ(Global(0), 32);
  Tick();
  EXPECT_EQ(Global(0), 40);
  EXPECT_EQ(V(0).macroBase, nullptr) << "the end ran in the second sub-frame";
}

TEST_F(SynthBench, OfTwoEqualWakeTimesTheLaterWaiterWakesFirst) {
  // Both wait 10 ms from the same sub-frame. The voice started last runs first and so waits
  // first; the other waits later and wakes first, which puts the first waiter at the head of the
  // active list: it runs first and the later waiter writes last.
  Macro(1, MacroAssembler().waitMs(10).setVar(kGlobal0, 1).end());
  Macro(2, MacroAssembler().waitMs(10).setVar(kGlobal0, 2).end());
  ASSERT_NE(Start(1), 0xFFFFFFFFu);
  ASSERT_NE(Start(2), 0xFFFFFFFFu);
  Tick(10);
  EXPECT_EQ(Global(0), 0);
  Tick();
  EXPECT_EQ(Global(0), 1);
}

TEST_F(SynthBench, AFifthMessageIsDropped) {
  Macro(1, MacroAssembler().raw(4, 0xFFFFu << 16).end());
  const uint32_t id = Start(1);
  Tick();
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(SendMacroMessage(id, 10 + i)) << i;
  EXPECT_FALSE(SendMacroMessage(id, 99));
  EXPECT_EQ(V(0).messages[0], 10u);
  EXPECT_EQ(V(0).messages[3], 13u);
}

// One macro per row, run for 50 ms; the row checks the globals or the voice afterwards.
TEST_F(SynthBench, OpcodeCases) {
  struct Case {
    const char* name;
    std::function<void(MacroAssembler&)> build;
    std::function<void()> check;
  };
  const auto keep = [](MacroAssembler& m) { m.raw(4, 0xFFFFu << 16).end(); };  // endless wait
  const std::vector<Case> cases = {
      {"opcode 114 is skipped", [](MacroAssembler& m) { m.raw(114, 0).raw(127, 0).addImm(kGlobal0, kGlobal0, 1).end(); },
       [] { EXPECT_EQ(Global(0), 1); }},
      {"loop count 2 runs the body three times",
       [](MacroAssembler& m) { m.addImm(kGlobal0, kGlobal0, 1).loop(2, 0).end(); }, [] { EXPECT_EQ(Global(0), 3); }},
      {"loop count 0 runs it once", [](MacroAssembler& m) { m.addImm(kGlobal0, kGlobal0, 1).loop(0, 0).end(); },
       [] { EXPECT_EQ(Global(0), 1); }},
      {"set note 200 gives key 72", [&](MacroAssembler& m) { m.setNote(200); keep(m); },
       [] { EXPECT_EQ(V(0).key, 72); }},
      {"add note to -5 gives key 0", [&](MacroAssembler& m) { m.cmd(24, static_cast<uint8_t>(-65)); keep(m); },
       [] { EXPECT_EQ(V(0).key, 0); }},
      {"division by zero yields 0",
       [](MacroAssembler& m) { m.setVar(kGlobal0, 7).setVar(kGlobal0 + 1, 0).cmd(99, 0, kGlobal0 + 2, 0, kGlobal0, 0, kGlobal0 + 1).end(); },
       [] { EXPECT_EQ(Global(2), 0); }},
      {"30000 + 30000 clamps to 0x7FFF",
       [](MacroAssembler& m) { m.setVar(kGlobal0, 30000).cmd(96, 0, kGlobal0 + 1, 0, kGlobal0, 0, kGlobal0).end(); },
       [] { EXPECT_EQ(Global(1), 0x7FFF); }},
      {"add age below zero gives age 0", [&](MacroAssembler& m) { m.wide(49, 0, 5, 0).wide(48, 0, 0xFF00, 0); keep(m); },
       [] { EXPECT_EQ(V(0).age, 0u); }},
      {"call and return come back after the call",
       [](MacroAssembler& m) { m.gosub(9, 0).addImm(kGlobal0, kGlobal0, 10).end(); },
       [] { EXPECT_EQ(Global(0), 11); }},
      {"if-equal jumps", [](MacroAssembler& m) {
         m.raw(112, 3u << 16 | 1).addImm(kGlobal0, kGlobal0, 5).end().addImm(kGlobal0, kGlobal0, 1).end();
       },
       [] { EXPECT_EQ(Global(0), 1); }},
      {"the first input select replaces the defaults even when it asks to add",
       [&](MacroAssembler& m) { m.wide(65, 7, 100, 1); keep(m); },
       [] {
         const VoiceInput& in = V(0).inputs[kInPan];
         EXPECT_EQ(in.count, 1);
         EXPECT_EQ(in.entries[0].source, 7);
         EXPECT_EQ(in.entries[0].operation, 0);
         EXPECT_EQ(in.entries[0].scale, 0x10000);
       }},
      {"a later select adds with its own scale",
       [&](MacroAssembler& m) { m.wide(65, 7, 100, 0).wide(65, 0x80, 50, 1u | 50u << 16); keep(m); },
       [] {
         const VoiceInput& in = V(0).inputs[kInPan];
         EXPECT_EQ(in.count, 2);
         EXPECT_EQ(in.entries[1].source, 128) << "0x80 names the pitch wheel";
         EXPECT_EQ(in.entries[1].operation, 1);
         EXPECT_EQ(in.entries[1].scale, 50 * 65536 / 100 + 50 * 256 / 100);
       }},
      {"a select of a variable marks its operation", [&](MacroAssembler& m) { m.wide(64, 3, 100, 1u << 8); keep(m); },
       [] { EXPECT_EQ(V(0).inputs[kInVolume].entries[0].operation, 0x10); EXPECT_EQ(V(0).inputs[kInVolume].count, 1); }},
      {"pitch-bend range and send scales", [&](MacroAssembler& m) { m.cmd(51, 5, 7).cmd(52, 100, 20); keep(m); },
       [] {
         EXPECT_EQ(V(0).bendUp, 5);
         EXPECT_EQ(V(0).bendDown, 7);
         EXPECT_EQ(V(0).sendScale[0], 100);
         EXPECT_EQ(V(0).sendScale[1], 20);
       }},
      {"a panning fade reaches its target after its time",
       [&](MacroAssembler& m) { m.wide(14, 0, 20, 100); keep(m); },  // from 0 by +100 over 20 ms
       [] { EXPECT_EQ(V(0).pan, 100 << 16); }},
      {"piano pan spreads keys around the centre", [&](MacroAssembler& m) { m.setNote(72).cmd(11, 64, 60, 64); keep(m); },
       [] { EXPECT_EQ(V(0).pan, (64 << 16) + (12 * 65536 * 64 >> 7)); }},
      {"an LFO runs once set up", [&](MacroAssembler& m) { m.wide(80, 0, 10, 0); keep(m); },
       [] { EXPECT_EQ(V(0).lfos[0].period, 2560u); EXPECT_NE(V(0).lfos[0].last, 0x7FFF); }},
      {"a random note lands in its range", [&](MacroAssembler& m) { m.cmd(23, 10, 0, 12); keep(m); },
       [] { EXPECT_GE(V(0).key, 10); EXPECT_LE(V(0).key, 12); }},
      {"an envelope table shorter than its mode needs is not read",
       [&](MacroAssembler& m) { m.cmd(12, 5, 0, 1); keep(m); },
       [] { EXPECT_FALSE(V(0).flags & kVfEnvelopeSet); }},
      {"a volume curve maps the scaled volume", [&](MacroAssembler& m) { m.cmd(13, 127, 0, 6, 0); keep(m); },
       [] { EXPECT_EQ(V(0).volume, 0) << "full volume through the inverted curve"; }},
      {"a curve table too short leaves the volume", [&](MacroAssembler& m) { m.cmd(13, 127, 0, 5, 0); keep(m); },
       [] { EXPECT_EQ(V(0).volume, 127 << 16); }},
      {"tremolo sets its depth and scale", [&](MacroAssembler& m) { m.cmd(35, 0x00, 0x10, 0, 0x00, 0x08); keep(m); },
       [] { EXPECT_EQ(V(0).tremoloDepth, 4096); EXPECT_EQ(V(0).tremoloScale, 2048); }},
      {"an envelope from four controllers of the voice's channel",
       [&](MacroAssembler& m) {
         // Controllers 20-23 (14-bit pairs) = 10, 20, 127 and 110 in their high bytes.
         for (auto [ctl, value] : {std::pair{20, 10}, {21, 20}, {22, 127}, {23, 110}}) {
           m.raw(101u | 1u << 8 | static_cast<uint32_t>(ctl) << 16, static_cast<uint32_t>(value << 7));
         }
         m.cmd(22, 20, 21, 22, 23);
         keep(m);
       },
       [] {
         const DspEnvelope& e = g_dspVoices[0].envelope;
         EXPECT_TRUE(V(0).flags & kVfEnvelopeSet);
         EXPECT_EQ(e.mode, 1);
         EXPECT_EQ(e.attack, 100u);
         EXPECT_EQ(e.decay, 200u);
         EXPECT_EQ(e.sustain, 193) << "full level";
         EXPECT_EQ(e.release, 65535u) << "130 s holds at the longest time the hardware takes";
       }},
      {"a pitch envelope of -2 semitones 50 cents", [&](MacroAssembler& m) { m.cmd(32, 7, 0, 0, static_cast<uint8_t>(-2), 50); keep(m); },
       [] {
         EXPECT_EQ(V(0).pitchEnvelopeDepth, -2 * 256 - 50 * 256 / 100);
         EXPECT_TRUE(V(0).flags & kVfPitchEnvelope) << "a one-second attack still runs";
         EXPECT_EQ(V(0).pitchEnvelope.sustain, 193);
       }},
      {"hardware modes", [&](MacroAssembler& m) { m.cmd(90, 2, 3); keep(m); },
       [] {
         EXPECT_EQ(V(0).hardwareModes[0], 2);
         EXPECT_EQ(V(0).hardwareModes[1], 3);
         EXPECT_TRUE(V(0).flags & kVfModesSet);
       }},
      {"an aux B parameter select writes the studio's record",
       [&](MacroAssembler& m) { m.wide(78, 7, 100, 1u | 2u << 24).wide(78, 10, 50, 1u | 2u << 24); keep(m); },
       [] {
         const VoiceInput& in = StudioAuxInput(0, true, 2);
         EXPECT_EQ(in.count, 2) << "the first select replaced the record, the second added";
         EXPECT_EQ(in.entries[0].source, 7);
         EXPECT_EQ(in.entries[1].operation, 1);
         EXPECT_TRUE(V(0).flags & (1ull << 38));
         EXPECT_EQ(StudioAuxInput(0, false, 2).count, 0);
       }},
      {"the hardware voice gets the age as its priority word", [&](MacroAssembler& m) { m.wide(49, 0, 1000, 0); keep(m); },
       [] {
         EXPECT_LT(V(0).age, 1000u << 15) << "aged by the mix updates";
         EXPECT_EQ(g_dspVoices[0].priorityWord, 64u << 24 | V(0).age >> 15);
       }},
      // Faults mended: none of these reads outside its macro or spins.
      {"a macro without an end stops at its last command",
       [](MacroAssembler& m) { m.addImm(kGlobal0, kGlobal0, 1).addImm(kGlobal0, kGlobal0, 1); },
       [] { EXPECT_EQ(Global(0), 2); EXPECT_EQ(V(0).macroBase, nullptr); }},
      {"a jump past the macro's end ends the voice",
       [](MacroAssembler& m) { m.jump(1, 40).end(); }, [] { EXPECT_EQ(V(0).macroBase, nullptr); }},
      {"a loop to a step outside the macro ends the voice",
       [](MacroAssembler& m) { m.loop(3, 500).end(); }, [] { EXPECT_EQ(V(0).macroBase, nullptr); }},
      {"a trap to a step outside its macro ends the voice",
       [](MacroAssembler& m) { m.wide(40, 2, 1, 300).raw(4, 0xFFFFu << 16).end(); },
       [] { EXPECT_EQ(V(0).macroBase, nullptr); }},
      {"a call to a missing macro ends the voice", [](MacroAssembler& m) { m.gosub(77, 0).addImm(kGlobal0, kGlobal0, 1).end(); },
       [] { EXPECT_EQ(Global(0), 0); EXPECT_EQ(V(0).macroBase, nullptr); }},
      {"a tick wait under a zero tempo counts it as 1",
       [](MacroAssembler& m) { m.waitTicks(1).addImm(kGlobal0, kGlobal0, 1).end(); },
       [] { EXPECT_EQ(Global(0), 0) << "a huge wait, never a division by zero"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (std::string(c.name).find("zero tempo") != std::string::npos) dspSetTempo(0, 255, 0);
    Macro(9, MacroAssembler().addImm(kGlobal0, kGlobal0, 1).ret());
    static const uint8_t kShortTable[8] = {0, 10, 0, 10, 0x7F, 0xFF, 0, 10};
    RegisterTable(5, kShortTable, sizeof kShortTable);
    static const std::vector<uint8_t> kInverted = [] {
      std::vector<uint8_t> t(128);
      for (int i = 0; i < 128; ++i) t[i] = static_cast<uint8_t>(127 - i);
      return t;
    }();
    RegisterTable(6, kInverted.data(), 128);
    // A pitch envelope: one-second attack and decay, full sustain, no scales.
    static const uint8_t kPitchEnvelope[20] = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 10,
                                               0x80, 0, 0, 0, 0x80, 0, 0, 0};
    RegisterTable(7, kPitchEnvelope, sizeof kPitchEnvelope);
    MacroAssembler m;
    c.build(m);
    Macro(1, m);
    ASSERT_NE(Start(1), 0xFFFFFFFFu);
    if (std::string(c.name).find("trap") != std::string::npos) {
      Tick();
      EXPECT_TRUE(SendMacroMessage(V(0).rootEntry->playbackId, 1));
    }
    Tick(50);
    c.check();
  }
}

// A studio's aux processor listening to a song channel gets the parameters its records compute from
// that channel's controllers, once a frame.
TEST_F(SynthBench, AuxParametersFollowTheirChannel) {
  static std::vector<std::vector<uint16_t>> received;
  received.clear();
  ResetMidiBanks();
  mxSetAuxProcessing(0, [](uint8_t reason, void* data, void*) {
    if (reason == 1) received.emplace_back(static_cast<uint16_t*>(data), static_cast<uint16_t*>(data) + 4);
  }, nullptr, 3, 0, nullptr, nullptr, 255, 0);
  Macro(1, MacroAssembler().wide(77, 7, 100, 1u << 24).raw(4, 0xFFFFu << 16).end());
  ASSERT_NE(StartMacroVoice(1, 64, 255, 1, 60, 127, 64, 3, 0, 0, 0, 255, true, 31, 0, false), 0xFFFFFFFFu);
  Tick(10);
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back(), (std::vector<uint16_t>{0, 127 << 7, 0, 0})) << "parameter 1 follows controller 7";
  const size_t frames = received.size();
  SetMidiController(7, 3, 0, 64);
  Tick(5);
  EXPECT_EQ(received.size(), frames + 1) << "once a frame";
  EXPECT_EQ(received.back()[1], 64 << 7);
  mxSetAuxProcessing(0, nullptr, nullptr, 255, 0, nullptr, nullptr, 255, 0);
}

// ---- Voice pool -----------------------------------------------------------------------------------

TEST_F(SynthBench, PoolCases) {
  Macro(1, MacroAssembler().raw(4, 0xFFFFu << 16).end());
  struct Case {
    const char* name;
    std::function<void(SynthBench&)> run;
  };
  const std::vector<Case> cases = {
      {"a full pool steals the lowest priority, oldest first",
       [](SynthBench& b) {
         for (uint32_t i = 0; i < kVoices; ++i) b.Start(1, i < 2 ? 10 : 50, 255, 100 + i);
         b.Tick();
         V(1).age = 5;  // older than voice 0
         const uint32_t id = b.Start(1, 30, 255, 200);
         EXPECT_EQ(VoiceOfPlaybackId(id) & 0xFF, 1u);
       }},
      {"a lower-priority start fails and disturbs nothing",
       [](SynthBench& b) {
         for (uint32_t i = 0; i < kVoices; ++i) b.Start(1, 50, 255, 100 + i);
         b.Tick();
         EXPECT_EQ(b.Start(1, 10, 255, 200), 0xFFFFFFFFu);
         for (uint32_t v = 0; v < kVoices; ++v) EXPECT_EQ(V(v).allocKey, 100 + v);
       }},
      {"a started but not yet run voice is never stolen",
       [](SynthBench& b) {
         for (uint32_t i = 0; i < kVoices; ++i) b.Start(1, 0, 255, 100 + i);
         EXPECT_EQ(b.Start(1, 255, 255, 200), 0xFFFFFFFFu);
       }},
      {"max instances 1 steals the running instance, not a free voice",
       [](SynthBench& b) {
         b.Start(1, 64, 1, 7);
         b.Tick();
         const uint32_t id = b.Start(1, 64, 1, 7);
         EXPECT_EQ(VoiceOfPlaybackId(id) & 0xFF, 0u);
         EXPECT_EQ(VoicesInUse(true), 1u);
       }},
      {"the effect budget used up steals an effect voice though free voices exist",
       [](SynthBench& b) {
         SetVoiceBudgets(kVoices, 2);
         b.Start(1, 64, 255, 1);
         b.Start(1, 64, 255, 2);
         b.Tick();
         const uint32_t id = b.Start(1, 64, 255, 3);
         EXPECT_LT(VoiceOfPlaybackId(id) & 0xFF, 2u);
         EXPECT_EQ(VoicesInUse(true), 2u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Macro(1, MacroAssembler().raw(4, 0xFFFFu << 16).end());
    c.run(*this);
  }
}

TEST_F(SynthBench, PlaybackIdsSkipIdsInUseAfterTheWrap) {
  Macro(1, MacroAssembler().raw(4, 0xFFFFu << 16).end());
  EXPECT_EQ(Start(1), 0u);
  SetNextPlaybackId(0xFFFFFFFE);
  EXPECT_EQ(Start(1), 0xFFFFFFFEu);
  EXPECT_EQ(Start(1), 1u) << "never 0xFFFFFFFF, and 0 is still in use";
  EXPECT_EQ(VoiceOfPlaybackId(0) & 0xFF, 0u);
}

TEST_F(SynthBench, KeyOffReachesTheMacroAndItsSample) {
  Macro(1, MacroAssembler().waitKeyOff().setVar(kGlobal0, 5).end());
  const uint32_t id = Start(1);
  Tick(3);
  EXPECT_EQ(Global(0), 0);
  EXPECT_TRUE(dspKeyOffSound(id));
  Tick();
  EXPECT_EQ(Global(0), 5);
  EXPECT_FALSE(dspKeyOffSound(id)) << "the sound has ended";
}

// ---- Volume groups --------------------------------------------------------------------------------

std::vector<std::pair<uint8_t, uint32_t>> g_songActions;
void OnSongAction(uint8_t action, uint32_t song) { g_songActions.emplace_back(action, song); }

TEST_F(SynthBench, AThousandMillisecondFadeEndsAfterTwoHundredFramesAndStopsItsSong) {
  g_songActions.clear();
  dspSetSongActionHook(OnSongAction);
  dspVolumeGroups()[5].value = 1.0f;
  dspFadeGroups(0, 1000, 5, 1, 0x42);
  for (int frame = 0; frame < 199; ++frame) Tick(kDspSubFrames);
  EXPECT_GT(dspVolumeGroups()[5].value, 0.0f);
  EXPECT_TRUE(g_songActions.empty());
  Tick(kDspSubFrames);
  EXPECT_EQ(dspVolumeGroups()[5].value, 0.0f);
  ASSERT_EQ(g_songActions.size(), 1u);
  EXPECT_EQ(g_songActions[0], (std::pair<uint8_t, uint32_t>{1, 0x42}));
  dspSetSongActionHook(nullptr);
}

TEST_F(SynthBench, SelectorAllLeavesSongAndEffectGroups) {
  dspSetGroupKind(3, 2);
  dspSetGroupKind(4, 3);
  dspSetGroupKind(5, 0);
  dspFadeGroups(127, 0, 255, 0, 0xFFFFFFFF);
  EXPECT_EQ(dspVolumeGroups()[3].value, 0.0f);
  EXPECT_EQ(dspVolumeGroups()[4].value, 0.0f);
  EXPECT_EQ(dspVolumeGroups()[5].value, 1.0f);
}

// ---- Groups ---------------------------------------------------------------------------------------

// A library started on SDL's dummy driver, for the interface calls.
class SoundLibGroups : public ::testing::Test {
 protected:
  void SetUp() override {
    SDL_SetHint("SDL_AUDIO_DRIVER", "dummy");
    ASSERT_EQ(mxInit(8, 8, 8, 2, 0, 1 << 20), 0);
  }
  void TearDown() override {
    mxQuit();
    SDL_ResetHint("SDL_AUDIO_DRIVER");
  }

  static fixtures::GroupSet Set() {
    fixtures::GroupDef group;
    group.id = 7;
    group.macroIds = {1};
    group.sampleIds = {3};
    group.effects = {{.effectId = 20, .soundId = 1}};
    fixtures::ProjectDef project;
    project.macros = {{1, MacroAssembler().startSample(3).waitKeyOff().end().bytes()}};
    fixtures::SampleDef sample;
    sample.id = 3;
    sample.data = fixtures::pcm16_be(std::vector<int16_t>(64, 1000));
    sample.length = 64;
    return fixtures::build_group_set({group}, project, {sample});
  }

  static bool Push(fixtures::GroupSet& s, uint16_t id = 7) {
    return mxPushGroup(s.group.data(), s.group.size(), id, s.sampleData.data(), s.sampleData.size(), s.directory.data(),
                       s.directory.size(), s.project.data(), s.project.size());
  }
};

TEST_F(SoundLibGroups, SampleSlotsContextsAndHelpers) {
  const uint32_t slot = mxSampleSlotAlloc(100);
  ASSERT_LT(slot, 64u);
  auto* memory = static_cast<uint8_t*>(mxSampleSlotAddress(slot));
  ASSERT_NE(memory, nullptr);
  std::memset(memory, 0xEE, 128);
  std::vector<uint8_t> source(200, 0);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i);
  static int copies = 0;
  copies = 0;
  EXPECT_EQ(mxSampleUpload(source.data(), 40, 10, slot, [](void*) { ++copies; }, nullptr), memory);
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(memory[40], 40);
  EXPECT_EQ(memory[49], 49);
  EXPECT_EQ(memory[39], 0xEE) << "only the bytes asked for";
  EXPECT_EQ(memory[50], 0xEE);
  mxSampleUpload(source.data(), 120, 20, slot, nullptr, nullptr);  // past the 128-byte slot
  EXPECT_EQ(memory[120], 0xEE);
  EXPECT_EQ(mxSampleUpload(source.data(), 0, 1, 63, nullptr, nullptr), nullptr) << "an empty slot";
  mxSampleSlotFree(slot);
  EXPECT_EQ(mxSampleSlotAddress(slot), nullptr);

  SampleContext context;
  const uint32_t id = mxContextCreate(&context, 0x1000, 0x800);
  uint32_t start = 0, end = 0;
  EXPECT_TRUE(mxContextRange(id, &start, &end));
  EXPECT_EQ(start, 0x1000u);
  EXPECT_EQ(end, 0x1800u);
  EXPECT_EQ(mxContextFreeSpace(id), 0x7FFFFFFFu);
  EXPECT_EQ(mxContextFreeSpace(id + 1), 0u);
  EXPECT_EQ(mxContextDefaultRange()[1], 1u << 20);
  EXPECT_TRUE(mxContextSelect(id));
  EXPECT_EQ(mxContextCurrentRange()[0], 0x1000u);
  EXPECT_TRUE(mxContextRemove(id));
  EXPECT_FALSE(mxContextRange(id, &start, &end));

  EXPECT_EQ(mxRateToPitch(32000), 4096u);
  EXPECT_EQ(mxRateToPitch(22050), 2822u);
}

TEST_F(SoundLibGroups, PushStartsEffectsAndPopStopsThem) {
  fixtures::GroupSet s = Set();
  ASSERT_TRUE(Push(s));
  const uint32_t id = mxFxStart(20, 255, 255, 0);
  ASSERT_NE(id, 0xFFFFFFFFu);
  EXPECT_EQ(mxFxCheck(id), id);
  EXPECT_EQ(mxGetVoicesInUse(), 1u);
  EXPECT_TRUE(mxPopGroup());
  EXPECT_EQ(mxFxCheck(id), 0xFFFFFFFFu);
  EXPECT_EQ(mxGetVoicesInUse(), 0u);
  EXPECT_EQ(mxFxStart(20, 255, 255, 0), 0xFFFFFFFFu) << "the effect left with its group";
  EXPECT_FALSE(mxPopGroup());
}

TEST_F(SoundLibGroups, StartsWithControllersAndEffectSettings) {
  fixtures::GroupSet s = Set();
  ASSERT_TRUE(Push(s));
  const MxControllerEntry entries[] = {{0x8000, 0x40}, {7, 0x2000}, {91, 100}, {300, 5}};
  const MxControllerList params{4, entries};
  const uint32_t id = mxFxStartWithParams(20, 255, 255, 0, &params);
  ASSERT_NE(id, 0xFFFFFFFFu);
  const SynthVoice& v = dspSynthVoices()[0];
  EXPECT_EQ(v.startKey, 0x40) << "the first entry gave the key";
  EXPECT_EQ(v.startVolume, 127) << "volume 255 took the effect's own";
  EXPECT_EQ(GetMidiController(7, 0, 255), 0x2000) << "below 64: 14-bit";
  EXPECT_EQ(GetMidiController(91, 0, 255), 100 << 7) << "others: the low byte";
  EXPECT_TRUE(mxFxSetFilter(id, true, 80));
  EXPECT_EQ(GetMidiController(31, 0, 255), 0x3FFF);
  EXPECT_EQ(GetMidiController(79, 0, 255), 0x3F80);
  EXPECT_FALSE(mxFxCtrl(0x7777, 7, 1)) << "unknown voice";

  MxControllerEntry list[4] = {};
  uint8_t count = 0;
  mxAddFilterCtrls(list, &count, true, 20000);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(list[0].value, 0) << "clamped to 16,000 Hz";
  mxAddFilterCtrls(list, &count, false, 1000);
  EXPECT_EQ(count, 2);

  EXPECT_TRUE(mxFxSetVolumeGroup(20, 5));
  EXPECT_EQ(FindEffect(20)[9], 5);
  EXPECT_EQ(dspVolumeGroups()[5].kind, 3);
  EXPECT_TRUE(mxFxSetVolumeGroup(20, 0xFE));
  EXPECT_EQ(FindEffect(20)[9], 31);
  EXPECT_FALSE(mxFxSetVolumeGroup(99, 5));
  EXPECT_TRUE(mxPopGroup());
}

TEST_F(SoundLibGroups, PoppingAnEffectGroupRemovesItsEmitters) {
  fixtures::GroupSet s = Set();
  ASSERT_TRUE(Push(s));
  SoundEmitter mine, other;
  const MxVec3 at{0, 0, -1}, still{};
  mxAddEmitter(&mine, &at, &still, 10, 0, 0, 20, 127, 0);
  mxAddEmitter(&other, &at, &still, 10, 0, 0, 21, 127, 0);
  EXPECT_TRUE(mxEmitterActive(&mine));
  EXPECT_TRUE(mxPopGroup());
  EXPECT_FALSE(mxEmitterActive(&mine));
  EXPECT_TRUE(mxEmitterActive(&other)) << "effect 21 is not in the group";
  EXPECT_TRUE(mxRemoveEmitter(&other));
}

TEST_F(SoundLibGroups, UnknownGroupAndFullStackAreRefused) {
  fixtures::GroupSet s = Set();
  EXPECT_FALSE(Push(s, 8));
  for (int i = 0; i < 128; ++i) ASSERT_TRUE(Push(s)) << i;
  EXPECT_FALSE(Push(s)) << "the 129th push";
  for (int i = 0; i < 128; ++i) ASSERT_TRUE(mxPopGroup());
}

TEST_F(SoundLibGroups, PushesGoToTheSelectedContext) {
  fixtures::GroupSet s = Set();
  std::vector<uint8_t> memory(mxContextSize());
  auto* context = reinterpret_cast<SampleContext*>(memory.data());
  const uint32_t cid = mxContextCreate(context, 0, 4096);
  ASSERT_TRUE(mxContextSelect(cid));
  ASSERT_TRUE(Push(s));
  EXPECT_EQ(context->depth, 1);
  EXPECT_TRUE(mxPopGroup());
  EXPECT_TRUE(mxContextRemove(cid));
}

// Each row corrupts one thing the push follows; the group is refused and nothing is registered.
TEST_F(SoundLibGroups, BadGroupsAreRefusedAtPush) {
  struct Case {
    const char* name;
    std::function<void(fixtures::GroupSet&)> corrupt;
  };
  auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
  const std::vector<Case> cases = {
      {"header chain past the data", [&](auto& s) { put32(s.group, 0, 0x10000); s.group[4] = 9; }},
      {"header chain going back", [&](auto& s) { put32(s.group, 0, 0); s.group[4] = 9; }},
      {"macro list offset past the data", [&](auto& s) { put32(s.group, 8, 0x7FFFFFF0); }},
      {"id list without its end", [&](auto& s) { s.group.resize(44); }},
      {"project chain offset past the data", [&](auto& s) { put32(s.project, 0, 0x100000); }},
      {"project record larger than the data", [&](auto& s) { put32(s.project, 16, 0x1000); }},
      {"project data shorter than its offsets", [&](auto& s) { s.project.resize(8); }},
      {"sample beyond the sample data", [&](auto& s) { s.sampleData.resize(64); }},
      {"sample loop beyond the sample", [&](auto& s) { put32(s.directory, 24, 60); put32(s.directory, 28, 10); }},
      {"sample of an unknown format", [&](auto& s) { s.directory[23] = 9; }},
      {"extra block past the directory", [&](auto& s) { put32(s.directory, 32, 0x4000); }},
      {"directory without its end", [&](auto& s) { s.directory.resize(36); }},
      {"effect table past the data", [&](auto& s) { put32(s.group, 28, static_cast<uint32_t>(s.group.size() - 2)); }},
      {"effect count past the data", [&](auto& s) {
         uint32_t at;
         std::memcpy(&at, s.group.data() + 28, 4);
         s.group[at] = 200;
       }},
      {"unknown group type", [&](auto& s) { s.group[6] = 5; }},
      // The push writes into the effect table, and the pop reads the header and lists again.
      {"effect table over its own header", [&](auto& s) { put32(s.group, 28, 4); }},
      {"effect table over an id list", [&](auto& s) {
         uint32_t list;
         std::memcpy(&list, s.group.data() + 8, 4);  // the macro list: one id, so one entry
         put32(s.group, 28, list);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::GroupSet s = Set();
    c.corrupt(s);
    EXPECT_FALSE(Push(s));
    EXPECT_EQ(RegisteredMacroCount(), 0u);
    EXPECT_FALSE(mxPopGroup());
  }
}

}  // namespace

namespace {

// Macros registered in any order, across buckets of 64 ids, are all found, and removing one
// leaves the others; ids past 14 bits are no macros.
TEST(MacroRegistry, RegistrationOrderDoesNotMatter) {
  const std::vector<std::vector<uint16_t>> orders = {
      {1, 2, 3, 200, 900}, {900, 200, 3, 2, 1}, {200, 1, 900, 3, 2}, {64, 63, 128, 0, 0x3FFF}};
  uint8_t data[8] = {};
  for (const auto& order : orders) {
    SCOPED_TRACE(testing::PrintToString(order));
    ResetRegistries();
    for (uint16_t id : order) EXPECT_EQ(RegisterMacro(id, data + 0, 8), 1);
    for (uint16_t id : order) EXPECT_EQ(FindMacro(id), data) << id;
    EXPECT_EQ(RegisterMacro(0x4001, data, 8), 0);
    EXPECT_EQ(FindMacro(0x4001), nullptr);
    EXPECT_EQ(UnregisterMacro(order[1]), 1);
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(FindMacro(order[i]) != nullptr, i != 1) << order[i];
  }
  ResetRegistries();
}

}  // namespace
