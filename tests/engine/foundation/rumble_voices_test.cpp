#include "engine/foundation/rumble_voices.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "pad/pad.hpp"

namespace {

std::vector<std::pair<int, std::uint32_t>> g_sent;
int32_t RecordingHook(int32_t port, uint32_t command) {
  g_sent.emplace_back(port, command);
  return 1;
}

constexpr float kTick = 1.0f / 60.0f;

class RumbleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_sent.clear();
    PADSetRumbleHook(&RecordingHook);
  }
  void TearDown() override { PADSetRumbleHook(nullptr); }
  // The motor commands of `ticks` updates as one text: '1' on, '0' off, '2' stop, '.' nothing sent.
  static std::string Run(CRumbleVoiceBank& bank, int ticks) {
    std::string out;
    for (int i = 0; i < ticks; ++i) {
      g_sent.clear();
      bank.Update(kTick);
      out += g_sent.empty() ? '.' : char('0' + g_sent.back().second);
    }
    return out;
  }
  static SRumbleEnvelope Held(float gain) {
    SRumbleEnvelope e;
    e.attackGain = gain;
    e.sustainGain = gain;
    e.releaseTime = 0.1f;
    e.flags = kRumbleSustained;
    return e;
  }
};

TEST_F(RumbleTest, ConstructionStopsTheMotor) {
  CRumbleVoiceBank bank(2);
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0], std::make_pair(2, 2u));
}

TEST_F(RumbleTest, KickSwitchesOnEveryTickForAThirtiethOfASecond) {
  CRumbleVoiceBank bank(0);
  SRumbleEnvelope e = Held(0.0f);  // nothing after the kick
  e.sustainGain = 0.0f;
  bank.StartVoice(e, 1.0f, 1);
  EXPECT_EQ(bank.Voice(0).phase, kRumbleKick);
  EXPECT_FLOAT_EQ(bank.Voice(0).level, 2.0f);
  // Two ticks at level 2 switch on; the third tick still sees level 2 taken before the step
  // ends the kick; then the level is 0 and the motor goes off.
  EXPECT_EQ(Run(bank, 5), "1..0.");
}

TEST_F(RumbleTest, DutyRisesWithTheLevel) {
  // Voice 0 holds at level 0 after its kick, so voice 1 starts without one and its level alone
  // drives the motor: on whenever 1/(level x 30) s of on-time has gathered, off whenever 1/30 s
  // of off-time has gathered in between.
  struct Row {
    float gain;
    const char* pattern;
  } rows[] = {
      {1.0f, "..101..01..01..01..01"},  // on 3 ticks in 4
      {0.5f, "....10..1.0.10..1.0.10."},  // on 3 ticks in 8
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.gain);
    CRumbleVoiceBank bank(1);
    bank.StartVoice(Held(0.0f), 1.0f, 0);
    EXPECT_EQ(Run(bank, 4), "1..0");  // the kick
    ASSERT_EQ(bank.StartVoice(Held(row.gain), 1.0f, 0) & 0xF, 1);
    EXPECT_EQ(bank.Voice(1).phase, kRumbleAttack);
    EXPECT_EQ(Run(bank, int(std::strlen(row.pattern))), row.pattern);
  }
}

TEST_F(RumbleTest, FifthVoiceAgainstPriority) {
  CRumbleVoiceBank bank(0);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(bank.StartVoice(Held(1.0f), 1.0f, 5) & 0xF, k);
  EXPECT_EQ(bank.StartVoice(Held(1.0f), 1.0f, 4), kNoRumbleHandle);
  EXPECT_EQ(bank.Voice(0).priority, 5);
  const std::uint16_t handle = bank.StartVoice(Held(0.5f), 1.0f, 5);
  EXPECT_EQ(handle & 0xF, 0);
  EXPECT_FLOAT_EQ(bank.Voice(0).attackGain, 0.5f);
  EXPECT_EQ(bank.StartVoice(Held(1.0f), 0.0f, 9), kNoRumbleHandle);  // no intensity
}

TEST_F(RumbleTest, HandlesAndStaleGenerations) {
  CRumbleVoiceBank bank(0);
  const std::uint16_t held = bank.StartVoice(Held(1.0f), 1.0f, 0);
  ASSERT_EQ(held, 0x0100);  // voice 0, generation 1
  bank.StopVoice(kNoRumbleHandle);
  EXPECT_EQ(bank.Voice(0).phase, kRumbleKick);
  bank.StopVoice(held);
  EXPECT_EQ(bank.Voice(0).phase, kRumbleRelease);
  for (int i = 0; i < 12; ++i) bank.Update(kTick);
  ASSERT_EQ(bank.ActiveVoices(), 0);

  // Voice 0 restarted by a voice without a handle: the old handle must not stop it.
  SRumbleEnvelope shortOne = Held(1.0f);
  shortOne.flags = 0;
  shortOne.decayTime = 1.0f;
  EXPECT_EQ(bank.StartVoice(shortOne, 1.0f, 0), kNoRumbleHandle);
  for (int i = 0; i < 8; ++i) bank.Update(kTick);
  ASSERT_EQ(bank.Voice(0).phase, kRumbleDecay);
  bank.StopVoice(held);
  EXPECT_EQ(bank.Voice(0).phase, kRumbleDecay);
  bank.StopVoice(std::uint16_t(held + 0x0100));  // the generation the non-sustained start took
  EXPECT_EQ(bank.Voice(0).phase, kRumbleRelease);
  EXPECT_EQ(bank.StartVoice(Held(1.0f), 1.0f, 0), 0x0301);  // voice 1, generation 3
  bank.StopVoice(0x0005);  // no such voice
}

TEST_F(RumbleTest, GenerationCounterSkipsZero) {
  CRumbleVoiceBank bank(0);
  std::uint16_t last = 0;
  for (int i = 0; i < 256; ++i) {
    bank.StopAll();
    last = bank.StartVoice(Held(1.0f), 1.0f, 0);
    ASSERT_NE(last >> 8, 0) << i;
  }
  EXPECT_EQ(last >> 8, 1);  // 255 then wraps past 0 to 1
}

TEST_F(RumbleTest, EnvelopeShapes) {
  CRumbleVoiceBank bank(0);
  bank.StartVoice(Held(0.0f), 1.0f, 0);  // occupies voice 0 so voice 1 skips the kick
  SRumbleEnvelope e;
  e.attackGain = 1.0f;
  e.attackTime = 4 * kTick;
  e.decayTime = 4 * kTick;
  e.sustainGain = 0.5f;
  e.releaseTime = 2 * kTick;
  e.length = 12 * kTick;
  e.flags = kRumbleSustained | kRumbleTimed;
  bank.StartVoice(e, 2.0f, 0);
  std::vector<float> levels;
  std::vector<int> phases;
  for (int i = 0; i < 20; ++i) {
    bank.Update(kTick);
    levels.push_back(bank.Voice(1).level);
    phases.push_back(bank.Voice(1).phase);
  }
  EXPECT_FLOAT_EQ(levels[1], 0.5f);  // attack to 2 over four ticks
  EXPECT_FLOAT_EQ(levels[4], 2.0f);
  EXPECT_EQ(phases[4], kRumbleDecay);
  EXPECT_NEAR(levels[6], 1.75f, 1e-5f);  // 2 towards 1 (0.5 x intensity 2), a quarter of the way
  EXPECT_EQ(phases[9], kRumbleSustain);
  EXPECT_FLOAT_EQ(levels[9], 1.0f);
  EXPECT_EQ(phases[13], kRumbleRelease);
  EXPECT_EQ(phases[19], kRumbleIdle);
  EXPECT_FALSE(bank.ActiveVoices() & 0x2);
}

TEST_F(RumbleTest, DisablingSendsStopOnceAndKeepsTheMotorOff) {
  CRumbleVoiceBank bank(3);
  bank.StartVoice(Held(1.0f), 1.0f, 0);
  bank.Update(kTick);
  g_sent.clear();
  bank.SetDisabled(true);
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0], std::make_pair(3, 2u));
  bank.StartVoice(Held(1.0f), 1.0f, 0);
  EXPECT_EQ(Run(bank, 10), "..........");
  bank.SetDisabled(false);
  EXPECT_EQ(Run(bank, 1), "1");
}

}  // namespace
