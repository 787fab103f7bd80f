// 3D emitters and listeners without a device: the parameters of an emitter as a table, and
// mx3DUpdate driven directly with effects on a bench synth.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "musyx/midi.hpp"
#include "musyx/musyx_3d.hpp"
#include "musyx/musyx_data.hpp"
#include "musyx/musyx_hw.hpp"
#include "musyx/synth.hpp"
#include "tests/extern/ruvive/lib/musyx/musyx_test_support.hpp"
#include "tests/fixtures/musyx_group.hpp"

namespace {

class Bench3D : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(StartBenchSynth(kVoices));
    ResetMidiBanks();
    dsp3DInit(0);
    macro_ = fixtures::MacroAssembler().waitKeyOff().end().bytes();
    RegisterMacro(1, macro_.data(), static_cast<uint32_t>(macro_.size()));
    // Effects 10 and 11 play macro 1.
    const uint8_t entries[20] = {10, 0, 1, 0, 8, 64, 127, 64, 60, 31, 11, 0, 1, 0, 8, 64, 127, 64, 60, 31};
    std::memcpy(effects_, entries, sizeof entries);
    RegisterEffectTable(1, effects_, 2);
    const MxVec3 origin{}, heading{0, 0, -1}, up{0, 1, 0};
    ASSERT_TRUE(mxAddListener(&listener_, &origin, &origin, &heading, &up, 10, 10, 343, 0, 0, 127));
  }
  void TearDown() override {
    mxRemoveAllEmitters();
    StopBenchSynth();
  }

  // One 3D update (it acts on every fourth frame) and the synth's frame.
  void Update() {
    for (int f = 0; f < 4; ++f) {
      mx3DUpdate();
      for (uint8_t k = 0; k < kDspSubFrames; ++k) {
        g_dspSubFrame = k;
        dspSynthTick(256);
      }
      g_dspSubFrame = 0;
    }
  }

  static int Voices() {
    int n = 0;
    for (uint32_t v = 0; v < kVoices; ++v) n += dspSynthVoices()[v].macroBase != nullptr;
    return n;
  }

  static SoundEmitter Emitter(MxVec3 position, float maxDistance = 10, float curve = 0, uint8_t maxVolume = 127,
                              uint8_t minVolume = 0, uint32_t flags = 0) {
    SoundEmitter e;
    e.position = position;
    e.maxDistance = maxDistance;
    e.curve = curve;
    e.maxVolume = maxVolume / 127.0f;
    e.minVolume = minVolume / 127.0f;
    e.flags = flags;
    return e;
  }

  static constexpr uint32_t kVoices = 8;
  std::vector<uint8_t> macro_;
  uint8_t effects_[20] = {};
  SoundListener listener_;
};

TEST_F(Bench3D, ParametersOfOneEmitter) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    SoundEmitter emitter;
    float volume, pan, span;
  };
  const std::vector<Case> cases = {
      {"at max distance: min volume", Emitter({0, 0, -10}, 10, 0, 127, 32), 32 / 127.0f, 0, 1},
      {"beyond max distance: nothing", Emitter({0, 0, -10.5f}, 10, 0, 127, 32), 0, 0, 0},
      {"linear half way", Emitter({0, 0, -5}), 0.5f, 0, 0.5f},
      {"curve 1: 1 - d^2", Emitter({0, 0, -5}, 10, 1), 0.75f, 0, 0.5f},
      {"to the right", Emitter({4, 0, 0}), 0.6f, 1, 0},
      {"behind", Emitter({0, 0, 5}), 0.5f, 0, -0.5f},
      {"max distance 0", Emitter({0, 0, 0}, 0), 0, 0, 0},
      {"position not a number", Emitter({nan, 0, 0}), 0, 0, 0},
      {"max distance infinite", Emitter({1, 0, 0}, std::numeric_limits<float>::infinity()), 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Mx3DParams p = dsp3DCompute(c.emitter);
    EXPECT_NEAR(p.volume, c.volume, 1e-5);
    EXPECT_NEAR(p.pan, c.pan, 1e-5);
    EXPECT_NEAR(p.span, c.span, 1e-5);
    EXPECT_EQ(p.doppler, 1.0f);
  }
}

TEST_F(Bench3D, TwoListenersOneInRangeHalveThePan) {
  SoundListener far;
  const MxVec3 away{100, 0, 0}, zero{}, heading{0, 0, -1}, up{0, 1, 0};
  ASSERT_TRUE(mxAddListener(&far, &away, &zero, &heading, &up, 10, 10, 343, 0, 0, 127));
  const Mx3DParams p = dsp3DCompute(Emitter({4, 0, 0}));
  EXPECT_NEAR(p.pan, 0.5f, 1e-5);
  mxRemoveListener(&far);
}

TEST_F(Bench3D, ControlsClampBeforeKeepingTheirBits) {
  struct Case {
    float x;
    uint8_t c7;
    uint16_t c14;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const Case& c : {Case{0, 0, 0}, Case{63.9f, 63, 63}, Case{127, 127, 127}, Case{2.5f * 127, 127, 317},
                        Case{300, 127, 300}, Case{1e9f, 127, 16383}, Case{-5, 0, 0}, Case{nan, 0, 0}}) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(dsp3DControl7(c.x), c.c7);
    EXPECT_EQ(dsp3DControl14(c.x), c.c14);
  }
}

TEST_F(Bench3D, ApproachingAtTheSpeedOfSoundLimitsTheDopplerControl) {
  SoundEmitter e = Emitter({0, 0, -5}, 10, 0, 127, 0, kEmitterDoppler);
  e.velocity = {0, 0, 343};
  const Mx3DParams p = dsp3DCompute(e);
  EXPECT_FLOAT_EQ(p.doppler, 343 * 100000.0f);
  EXPECT_EQ(dsp3DControl14(p.doppler * 8192), 16383);
}

TEST_F(Bench3D, AnUngroupedEmitterStartsOnce) {
  SoundEmitter e;
  const MxVec3 at{0, 0, -5}, still{};
  mxAddEmitter(&e, &at, &still, 10, 0, 0, 10, 127, 0);
  Update();
  const uint32_t voice = mxEmitterVoice(&e);
  ASSERT_NE(voice, 0xFFFFFFFFu);
  for (int i = 0; i < 5; ++i) Update();
  EXPECT_EQ(mxEmitterVoice(&e), voice);
  EXPECT_EQ(Voices(), 1) << "no restart at every update";
  EXPECT_FALSE(e.flags & kEmitterStartPending);
  // Its controls reach its voice's private channel: half volume, centred.
  const uint32_t v = VoiceOfPlaybackId(voice) & 0xFF;
  EXPECT_EQ(GetMidiController(7, static_cast<uint8_t>(v), 255) >> 7, 63);
  EXPECT_TRUE(mxRemoveEmitter(&e));
  Update();
  EXPECT_EQ(Voices(), 0) << "removed: keyed off";
}

TEST_F(Bench3D, AtMaxDistanceTheEmitterPlaysAtMinVolume) {
  SoundEmitter e;
  const MxVec3 at{0, 0, -10}, still{};
  mxAddEmitter(&e, &at, &still, 10, 0, kEmitterNoFade, 10, 127, 40);
  Update();
  ASSERT_NE(mxEmitterVoice(&e), 0xFFFFFFFFu);
  const uint32_t v = VoiceOfPlaybackId(mxEmitterVoice(&e)) & 0xFF;
  EXPECT_EQ(GetMidiController(7, static_cast<uint8_t>(v), 255) >> 7, 40);
}

TEST_F(Bench3D, ParamsWithoutAnEmitterGiveItsControls) {
  struct Case {
    const char* name;
    MxVec3 position, velocity;
    uint8_t volume, pan;
    uint16_t dopplerValue;
  };
  const Case cases[] = {
      {"at max distance: min volume, in front", {0, 0, -10}, {0, 0, 0}, 40, 64, 16383 / 1},
      {"halfway to the right", {5, 0, 0}, {0, 0, 0}, (127 + 40) / 2, 127, 16383},
      {"closing in at half the speed of sound", {0, 0, -5}, {0, 0, 171.5f}, (127 + 40) / 2, 64, 16383},
      {"beyond max distance: silent", {0, 0, -11}, {0, 0, 0}, 0, 64, 16383},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mx3DControls out{};
    ASSERT_TRUE(mx3DParams(&out, &c.position, &c.velocity, 10, 0, 127, 40));
    EXPECT_NEAR(out.volume, c.volume, 1);
    EXPECT_NEAR(out.pan, c.pan, 1);
    EXPECT_EQ(out.dopplerValue, c.dopplerValue) << "doppler 1 and above fill the value";
  }
  Mx3DControls away{};
  const MxVec3 at{0, 0, -5}, leaving{0, 0, -343};
  ASSERT_TRUE(mx3DParams(&away, &at, &leaving, 10, 0, 127, 40));
  EXPECT_EQ(away.doppler, 4096) << "receding at the speed of sound halves the pitch";
  EXPECT_EQ(away.dopplerValue, 8191);
}

TEST_F(Bench3D, NamedAddFormsFillTheirDefaults) {
  const MxVec3 at{0, 0, -1}, still{};
  const MxControllerEntry entries[1] = {{0x8000, 50}};
  const MxControllerList params{1, entries};
  SoundEmitter a, b;
  mxAddEmitterGroupStudioParams(&a, &at, &still, 10, 0, 0, 10, 77, 127, 0, 1, &params);
  EXPECT_EQ(a.group, 77u);
  EXPECT_EQ(a.studio, 1);
  EXPECT_EQ(a.params, &params);
  mxAddEmitterParams(&b, &at, &still, 10, 0, 0, 11, 127, 0, 123, &params);
  EXPECT_EQ(b.group, 11u | 0x80000000u) << "the effect's own group";
  EXPECT_EQ(b.studio, 0);
  EXPECT_TRUE(mxEmitterActive(&a) && mxEmitterActive(&b));
}

TEST_F(Bench3D, AnEffectWouldStealItselfWhenItsOwnVoiceGoes) {
  // Effects 10 and 11 allow 8 instances each on 8 voices.
  for (int i = 0; i < 7; ++i) ASSERT_NE(dspStartEffect(10, 255, 255, 255, 0, false), 0xFFFFFFFFu);
  Update();
  EXPECT_FALSE(dspEffectWouldStealItself(10)) << "a free voice is left";
  ASSERT_NE(dspStartEffect(11, 255, 255, 255, 0, false), 0xFFFFFFFFu);
  Update();
  EXPECT_TRUE(dspEffectWouldStealItself(10)) << "the oldest voice plays effect 10";
  EXPECT_FALSE(dspEffectWouldStealItself(11)) << "effect 11 would take an effect-10 voice";
  EXPECT_FALSE(dspEffectWouldStealItself(99)) << "unknown";
}

// Two emitters of one voice group; the second is louder by the given volume.
TEST_F(Bench3D, ALouderCandidateTakesOverAfterItsHold) {
  struct Case {
    float louderBy;
    int updatesBeforeTakeOver;
  };
  for (const Case& c : {Case{0.1f, 20}, Case{0.2f, 1}, Case{0.05f, -1}}) {
    SCOPED_TRACE(c.louderBy);
    SoundEmitter quiet, loud;
    const MxVec3 a{0, 0, -5}, b{0, 0, -(5 - c.louderBy * 10)}, still{};
    mxAddEmitterFull(&quiet, &a, &still, 10, 0, kEmitterGrouped | kEmitterNoFade, 10, 7, 127, 0, 0, nullptr);
    Update();
    const uint32_t first = mxEmitterVoice(&quiet);
    ASSERT_NE(first, 0xFFFFFFFFu);
    mxAddEmitterFull(&loud, &b, &still, 10, 0, kEmitterGrouped | kEmitterNoFade, 11, 7, 127, 0, 0, nullptr);
    int updates = 0;
    while (mxEmitterVoice(&loud) == 0xFFFFFFFF && updates < 30) {
      Update();
      ++updates;
    }
    if (c.updatesBeforeTakeOver < 0) {
      EXPECT_EQ(mxEmitterVoice(&loud), 0xFFFFFFFFu) << "too close to take over";
    } else {
      EXPECT_EQ(updates, c.updatesBeforeTakeOver);
      EXPECT_EQ(VoiceOfPlaybackId(first), 0xFFFFFFFFu) << "the quieter emitter's voice stopped";
    }
    mxRemoveAllEmitters();
    Update();
  }
}

}  // namespace
