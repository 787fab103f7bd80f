// The sound library's hardware end without a device: the frame mix into a buffer, voices and
// envelopes, studios, effects, registries, sample slots and the math helpers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "musyx/musyx_data.hpp"
#include "musyx/musyx_fx.hpp"
#include "musyx/musyx_hw.hpp"
#include "musyx/synth_math.hpp"

namespace {

// A library with its tables and no device: frames are rendered by calling dspMixFrame.
class SoundLibHw : public ::testing::Test {
 protected:
  void SetUp() override {
    dspLockCreate();
    dspUnlock();
    dspBuildResamplerTable();
    ASSERT_TRUE(dspTablesInit(8, 4, 0));
    g_dspMainIndex = g_dspAuxIndex = g_dspSubFrame = 0;
    dspSetVoiceEventCallback(&SoundLibHw::OnEvent);
    ended.clear();
    mxSetBoosts(1.0f, 1.0f);
    dspClearMutedSamples();
  }
  void TearDown() override {
    dspTablesFree();
    dspLockDestroy();
    dspSetVoiceEventCallback(nullptr);
  }

  static void OnEvent(uint32_t, uint32_t voiceId) { ended.push_back(voiceId); }

  // One frame as the frame procedure does it, without the synth ticks.
  std::vector<int16_t> Frame() {
    std::vector<int16_t> out(320);
    dspMixFrame(out.data());
    g_dspMainIndex ^= 1;
    g_dspAuxIndex = (g_dspAuxIndex + 1) % 3;
    for (uint32_t v = 0; v < g_dspVoiceCount; ++v) std::memset(g_dspVoices[v].changeWords, 0, 20);
    return out;
  }

  // A voice at full volume, centre pan, in studio 0.
  void StartVoice(uint32_t v, const DspSampleInfo& info, uint32_t pitch = 0x1000, uint8_t studio = 0) {
    dspVoiceStart(v, 7, info, true, 0, 100 + v, false, true);
    dspVoiceSetPitch(v, pitch);
    dspVoiceSetVolumes(v, 1, 1.0f, 0x400000, 0, 0.0f, 0.0f);
    dspVoiceAssignStudio(v, studio);
  }

  static std::vector<uint32_t> ended;
};
std::vector<uint32_t> SoundLibHw::ended;

std::vector<uint8_t> Pcm16Be(const std::vector<int16_t>& s) {
  std::vector<uint8_t> b;
  for (int16_t x : s) {
    b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(x) >> 8));
    b.push_back(static_cast<uint8_t>(x & 0xFF));
  }
  return b;
}

DspSampleInfo Pcm16Info(const std::vector<uint8_t>& data, uint32_t length) {
  DspSampleInfo info;
  info.data = data.data();
  info.length = length;
  info.format = 2;
  return info;
}

std::vector<int16_t> Sine(int n, double freq, double amplitude) {
  std::vector<int16_t> s(n);
  for (int i = 0; i < n; ++i) s[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * freq * i / 32000.0)));
  return s;
}

// ---- References computed apart from the code ----------------------------------------------------

TEST_F(SoundLibHw, ResamplerTapsFollowTheWindowedSinc) {
  // Independent evaluation of the Hamming-windowed sinc at the four tap positions of a phase.
  auto w = [](int i) {
    const double x = (4.0 * i / 511.0 - 2.0) * 0.5;
    const double s = std::fabs(x) < 1e-12 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
    return (0.54 - 0.46 * std::cos(2.0 * M_PI * i / 511.0)) * s;
  };
  double norm = 0;
  for (int n = 384; n <= 511; ++n) norm = std::max(norm, w(n - 384) + w(n - 256) + w(n - 128) + w(n));
  for (int k : {0, 1, 17, 64, 100, 127}) {
    const int16_t* t = dspResamplerTaps(k);
    for (int j = 0; j < 4; ++j) {
      long ref = std::lround(w(511 - k - 384 + 128 * j) / norm * 32767.0);
      if (ref < -32767) ref = -32768;
      EXPECT_EQ(t[j], ref) << "phase " << k << " tap " << j;
    }
  }
}

TEST_F(SoundLibHw, RenderedVoicesMatchReferences) {
  // DC gain: a constant sample through the resampler, full volume, centre pan and the envelope's
  // full level comes out scaled by the pan gain (0.7079 at the centre) and the filter's gain.
  {
    std::vector<int16_t> dc(4000, 10000);
    const auto data = Pcm16Be(dc);
    StartVoice(0, Pcm16Info(data, 4000));
    Frame();
    const auto out = Frame();
    const int16_t* taps = dspResamplerTaps(0);
    const int64_t dcGain = (int64_t{taps[0]} + taps[1] + taps[2] + taps[3]) * 10000 >> 15;
    const int32_t target = g_dspVoices[0].targetVolume[0];
    const int64_t gain = ((int64_t{target} << 17) * 0x7fff) >> 32;
    EXPECT_NEAR(out[100], (dcGain * gain) >> 15, 1);
    EXPECT_EQ(out[100], out[101]);
    dspVoiceUnlink(0);
  }
  // A 1 kHz sine played at pitch 0x1000 keeps its frequency: 2 zero crossings per cycle.
  {
    const auto sine = Sine(32000, 1000.0, 12000.0);
    const auto data = Pcm16Be(sine);
    StartVoice(1, Pcm16Info(data, 32000));
    std::vector<int16_t> left;
    for (int f = 0; f < 40; ++f) {
      const auto out = Frame();
      for (int i = 0; i < 160; ++i) left.push_back(out[2 * i]);
    }
    int crossings = 0;
    for (size_t i = 1600; i + 1 < left.size(); ++i) crossings += (left[i] < 0) != (left[i + 1] < 0);
    const double seconds = (left.size() - 1601) / 32000.0;
    EXPECT_NEAR(crossings / 2.0 / seconds, 1000.0, 5.0);
    dspVoiceUnlink(1);
  }
}

TEST(SoundLibDecode, ReferenceDecodes) {
  // ADPCM, one frame, header scale 4, no coefficients: y = nibble << 4.
  const uint8_t adpcm[8] = {0x04, 0x12, 0x7F, 0x8E, 0x00, 0x00, 0x00, 0x00};
  std::vector<uint8_t> info(40, 0);
  info[2] = 0x04;
  DspSampleInfo s;
  s.data = adpcm;
  s.adpcm = info.data();
  s.length = 14;
  s.format = 0;
  int32_t out[20];
  dspDecodeSample(s, out, 20);
  const int expected[6] = {1 << 4, 2 << 4, 7 << 4, -1 << 4, -8 << 4, -2 << 4};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], expected[i]) << i;
  for (int i = 14; i < 20; ++i) EXPECT_EQ(out[i], 0) << "past the end is zero-filled";

  // A loop seam: samples 0..5, loop start 2, loop length 4 -> 0 1 2 3 4 5 2 3 4 5 2 ...
  const auto pcm = Pcm16Be({0, 100, 200, 300, 400, 500, 600, 700});
  DspSampleInfo loop = Pcm16Info(pcm, 8);
  loop.loopStart = 2;
  loop.loopLength = 4;
  dspDecodeSample(loop, out, 12);
  const int seam[12] = {0, 100, 200, 300, 400, 500, 200, 300, 400, 500, 200, 300};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], seam[i]) << i;

  // A loop reaching past the length ends at the length.
  loop.loopStart = 5;
  loop.loopLength = 100;
  dspDecodeSample(loop, out, 12);
  const int clipped[12] = {0, 100, 200, 300, 400, 500, 600, 700, 500, 600, 700, 500};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], clipped[i]) << i;

  // ADPCM loop: the context comes back from the information record at the seam.
  std::vector<uint8_t> two(16, 0);
  two[0] = 0x00;  // scale 0
  two[1] = 0x11;  // 1, 1
  std::vector<uint8_t> loopInfo(40, 0);
  loopInfo[8] = 0x00;
  loopInfo[9] = 0x08;  // c1 = 0x0800 (native little-endian): y = nibble + hist1
  loopInfo[3] = 0x00;
  DspSampleInfo a;
  a.data = two.data();
  a.adpcm = loopInfo.data();
  a.length = 2;
  a.loopStart = 0;
  a.loopLength = 2;
  a.format = 0;
  dspDecodeSample(a, out, 6);
  const int running[6] = {1, 2, 1, 2, 1, 2};  // hist restarts at 0 every loop
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], running[i]) << i;
}

TEST_F(SoundLibHw, EnvelopeStopAndStartTimings) {
  const auto data = Pcm16Be(std::vector<int16_t>(64000, 8000));
  struct Case {
    const char* name;
    uint16_t params[4];  // attack, decay, sustain (1/4096), release
    int stopAfterFrames; // -1 key-off-free
    bool keyOff;
    int framesToEnd;     // frames rendered until the voice is reported ended (inclusive)
  };
  const Case cases[] = {
      {"attack 0, decay 0, sustain 0 ends at once", {0, 0, 0, 0}, -1, false, 1},
      {"stop fades over 10 ms (two frames)", {0, 0, 4096, 0}, 1, false, 3},
      {"key-off follows the 20 ms release", {0, 0, 4096, 20}, 1, true, 5},
      {"attack 5 then decay 5 to sustain 0 ends after 10 ms", {5, 5, 0, 0}, -1, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ended.clear();
    StartVoice(0, Pcm16Info(data, 64000));
    dspVoiceSetEnvelope(0, c.params, 0);
    int frames = 0;
    while (ended.empty() && frames < 50) {
      if (frames == c.stopAfterFrames) c.keyOff ? dspVoiceKeyOff(0) : dspVoiceStop(0);
      Frame();
      ++frames;
    }
    EXPECT_EQ(frames, c.framesToEnd);
    dspVoiceUnlink(0);
  }
}

TEST_F(SoundLibHw, StopRampIsLinearOverTenMilliseconds) {
  const auto data = Pcm16Be(std::vector<int16_t>(64000, 16000));
  StartVoice(0, Pcm16Info(data, 64000));
  Frame();
  const auto before = Frame();
  dspVoiceStop(0);
  const auto fade = Frame();
  // The level drops by a tenth of full scale each millisecond: sub-frame k starts at (10 - k)/10.
  for (int k = 0; k < 5; ++k) {
    const double expected = before[0] * (10 - k) / 10.0;
    EXPECT_NEAR(fade[2 * 32 * k], expected, std::fabs(before[0]) * 0.01 + 2) << "sub-frame " << k;
  }
  EXPECT_TRUE(ended.empty());
  Frame();
  EXPECT_EQ(ended.size(), 1u);
}

TEST_F(SoundLibHw, VoiceStartedInSubFrameThreeSoundsFromSampleNinetySix) {
  const auto data = Pcm16Be(std::vector<int16_t>(4000, 8000));
  g_dspSubFrame = 3;
  StartVoice(0, Pcm16Info(data, 4000));
  g_dspSubFrame = 0;
  const auto out = Frame();
  for (int i = 0; i < 96; ++i) ASSERT_EQ(out[2 * i], 0) << i;
  // The resampler's history fills over the first samples; by the end it plays.
  EXPECT_GT(out[2 * 159], 1000);
}

TEST_F(SoundLibHw, TwoMasterStudiosSaturate) {
  // Full-scale main buses in two master studios: the accumulators saturate, the output clamps.
  mxActivateStudio(1, true, 0);
  for (int s = 0; s < 2; ++s) {
    for (int i = 0; i < 480; ++i) g_dspStudios[s].buffers[2 + 0][i] = 0;
  }
  auto fill = [](uint8_t reason, void* data, void* user) {
    auto* b = static_cast<DspAuxBuffers*>(data);
    const int32_t v = *static_cast<int32_t*>(user);
    for (int i = 0; i < 160; ++i) b->left[i] = b->right[i] = v, b->surround[i] = 0;
  };
  int32_t high = INT32_MAX, low = INT32_MIN;
  mxSetAuxProcessing(0, fill, &high, 255, 0, nullptr, nullptr, 255, 0);
  mxSetAuxProcessing(1, fill, &high, 255, 0, nullptr, nullptr, 255, 0);
  auto out = Frame();
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[1], 32767);
  mxSetAuxProcessing(0, fill, &low, 255, 0, nullptr, nullptr, 255, 0);
  mxSetAuxProcessing(1, fill, &low, 255, 0, nullptr, nullptr, 255, 0);
  out = Frame();
  EXPECT_EQ(out[0], -32768);
}

TEST_F(SoundLibHw, SurroundGoesToBothSidesAtSeventyPercent) {
  auto fill = [](uint8_t, void* data, void*) {
    auto* b = static_cast<DspAuxBuffers*>(data);
    for (int i = 0; i < 160; ++i) b->left[i] = b->right[i] = 0, b->surround[i] = 10000;
  };
  mxSetAuxProcessing(0, fill, nullptr, 255, 0, nullptr, nullptr, 255, 0);
  const auto out = Frame();
  EXPECT_EQ(out[0], (10000 * 11585) >> 14);
  EXPECT_EQ(out[1], (10000 * 11585) >> 14);
}

// ---- Hardware voice controls --------------------------------------------------------------------

TEST_F(SoundLibHw, VoiceControlsRecordPerSubFrame) {
  DspSampleInfo none;
  dspVoiceStart(0, 1, none, true, 0, 5, false, false);
  g_dspSubFrame = 2;
  dspVoiceSetPitch(0, 0x1000);
  dspVoiceSetPitch(0, 0x1000);  // the same pitch again: nothing
  EXPECT_EQ(g_dspVoices[0].changeWords[2], kDspChangePitch);
  g_dspSubFrame = 3;
  dspVoiceSetPitch(0, 0x1000);
  EXPECT_EQ(g_dspVoices[0].changeWords[3], 0u);
  dspVoiceSetPitch(0, 0x9000);
  EXPECT_EQ(g_dspVoices[0].subFramePitch[3], 0x3fffu << 4);
  // A restart keeps only the stop bits of the sub-frames so far, gathered into sub-frame 0.
  dspVoiceStop(0);
  dspVoiceStart(0, 1, none, true, 0, 5, false, false);
  EXPECT_EQ(g_dspVoices[0].changeWords[0], kDspChangeStop);
  EXPECT_EQ(g_dspVoices[0].changeWords[3], 0u);
  EXPECT_EQ(g_dspVoices[0].lastPitchSlot, 0xFF);
  g_dspSubFrame = 0;
  // A stop in sub-frame 0 of a starting voice is honoured.
  dspVoiceAssignStudio(0, 0);
  dspVoiceStop(0);
  EXPECT_EQ(g_dspVoices[0].stopAtStart, 1);
  dspVoiceSetVolumes(99, 0, 1.0f, 0, 0, 0, 0);  // out of range: ignored
}

TEST_F(SoundLibHw, StopInSubFrameZeroOfAStartingVoiceEndsIt) {
  const auto data = Pcm16Be(std::vector<int16_t>(64000, 8000));
  StartVoice(0, Pcm16Info(data, 64000));
  dspVoiceStop(0);
  Frame();
  Frame();
  Frame();
  EXPECT_EQ(ended.size(), 1u);
}

TEST_F(SoundLibHw, MutedSampleStillAdvancesAndEnds) {
  const auto data = Pcm16Be(std::vector<int16_t>(480, 8000));
  dspSetSampleMuted(7, true);
  StartVoice(0, Pcm16Info(data, 480));
  const auto out = Frame();
  for (int16_t s : out) ASSERT_EQ(s, 0);
  Frame();
  Frame();
  Frame();
  EXPECT_EQ(ended.size(), 1u);
}

TEST_F(SoundLibHw, MuteListAndActiveVoiceList) {
  // The 65th mute is refused; unmuting moves the last entry into the freed place.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(dspSetSampleMuted(static_cast<uint16_t>(1000 + i), true), i);
  EXPECT_EQ(dspSetSampleMuted(2000, true), 64);
  EXPECT_FALSE(dspIsSampleMuted(2000));
  EXPECT_EQ(dspSetSampleMuted(1000, true), 64) << "already listed: the count";
  EXPECT_EQ(dspSetSampleMuted(1000, false), 0) << "its former index";
  uint32_t ids[70];
  EXPECT_EQ(dspGetMutedSamples(ids, 70), 63);
  EXPECT_EQ(ids[0], 1063u);
  ClearMusyXSampleMutes();
  EXPECT_EQ(dspGetMutedSamples(ids, 70), 0);

  const auto data = Pcm16Be(std::vector<int16_t>(4000, 8000));
  DspSampleInfo info = Pcm16Info(data, 4000);
  info.loopLength = 100;
  info.loopStart = 10;
  StartVoice(2, info);
  Frame();
  DspActiveVoiceItem items[4];
  ASSERT_EQ(dspVoiceListActive(items, 4), 1);
  EXPECT_EQ(items[0].sampleId, 7);
  EXPECT_EQ(items[0].loops, 1);
  EXPECT_EQ(items[0].pitch, 0x10000u);
  EXPECT_GT(items[0].level, 0);
  EXPECT_EQ(items[0].mainLeft, static_cast<uint16_t>(g_dspVoices[2].targetVolume[0]));
  EXPECT_EQ(dspVoiceListActive(items, 0), 0);
  EXPECT_EQ(dspVoiceListActive(nullptr, 4), 0);
  EXPECT_EQ(dspVoiceGetPosition(2), g_dspVoices[2].position);
  EXPECT_GT(dspVoiceGetPosition(2), 0u);
}

TEST(SoundLibEnvelope, TableAndPhaseReferences) {
  EXPECT_EQ(dspDecibelToAmplitude(0), 32767);
  EXPECT_EQ(dspDecibelToAmplitude(43), 2757);
  EXPECT_EQ(dspDecibelToAmplitude(181), 0);
  EXPECT_EQ(dspDecibelToAmplitude(193), 0);
  const struct {
    int i, db;
  } toDb[] = {{0, 193}, {1023, 0}, {333, 20}, {444, 15}, {559, 11}, {886, 3}, {994, 1}};
  for (auto c : toDb) EXPECT_EQ(dspAmplitudeToDecibel(c.i), c.db) << c.i;

  // Decibel decay of 60,000 ms: the product needs 64 bits.
  DspEnvelope env;
  env.mode = 1;
  env.attack = 0;
  env.decay = 60000;
  env.sustain = 0;
  EXPECT_FALSE(dspEnvelopeStart(env));
  EXPECT_EQ(env.phase, 2);
  EXPECT_EQ(env.stepsLeft, 60000u);
  // Decibel release from full level with time 0 finishes at once.
  DspEnvelope full;
  full.mode = 1;
  full.sustain = 193;
  EXPECT_FALSE(dspEnvelopeStart(full));
  EXPECT_TRUE(dspEnvelopeRelease(full, 0));
  // Linear attack of 4 ms reaches full level in 4 steps with a per-sample delta of 1/32 per step.
  DspEnvelope lin;
  lin.attack = 4;
  lin.sustain = 0x7fff;
  dspEnvelopeStart(lin);
  const auto s0 = dspEnvelopeStep(lin);
  EXPECT_EQ(s0.level, 0);
  EXPECT_EQ(s0.perSampleDelta, (0x7fff0000 / 4) / (1 << 21));
  dspEnvelopeStep(lin);
  dspEnvelopeStep(lin);
  dspEnvelopeStep(lin);
  EXPECT_EQ(lin.phase, 3);
}

// ---- Bad sample records -------------------------------------------------------------------------

TEST_F(SoundLibHw, SampleRecordsAtAndPastTheirLimitsNeverReadOutside) {
  // Each record sits on a buffer exactly as long as its length says; ASan catches an overread.
  std::vector<uint8_t> pcm(2 * 28, 0x10);
  std::vector<uint8_t> adpcm(16, 0x11);
  std::vector<uint8_t> info(40 + 6 * 2, 0);
  struct Case {
    const char* name;
    uint8_t format;
    uint32_t length, start, loopStart, loopLength;
  };
  const Case cases[] = {
      {"start at the length", 2, 28, 28, 0, 0},
      {"start far past the length", 2, 28, 0xFFFFFFF0u, 0, 0},
      {"start past, loop valid", 2, 28, 1000, 4, 8},
      {"loop start at the length", 2, 28, 0, 28, 4},
      {"loop length huge", 2, 28, 0, 3, 0xFFFFFFFFu},
      {"loop start huge", 3, 28, 0, 0xFFFFFFF0u, 0x20},
      {"length zero", 2, 0, 0, 0, 0},
      {"format 1 start at the end", 1, 28, 28, 0, 0},
      {"format 1 start far past", 1, 28, 0xFFFFFFFFu, 0, 0},
      {"format 1 start rounds past", 1, 27, 15, 0, 0},
      {"format 0 length zero, no info", 0, 0, 0, 0, 0},
      {"format 7 decodes silence", 7, 28, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool isAdpcm = c.format <= 1;
    const size_t bytes = isAdpcm ? (c.length + 13) / 14 * 8 : (c.format == 3 ? c.length : 2 * size_t{c.length});
    std::vector<uint8_t> exact(isAdpcm ? adpcm.begin() : pcm.begin(), (isAdpcm ? adpcm.begin() : pcm.begin()) + bytes);
    std::vector<uint8_t> ctx(40 + 6 * ((c.length + 13) / 14), 0);
    DspSampleInfo s;
    s.data = exact.data();
    s.adpcm = c.format == 1 ? ctx.data() : nullptr;
    s.format = c.format;
    s.length = c.length;
    s.startOffset = c.start;
    s.loopStart = c.loopStart;
    s.loopLength = c.loopLength;
    ended.clear();
    StartVoice(0, s, 0x3fff);
    for (int f = 0; f < 8; ++f) Frame();
    int32_t out[600];
    dspDecodeSample(s, out, 600);
    const bool loops = c.loopLength && c.loopStart < c.length;
    if (!loops && s.data) {
      EXPECT_EQ(ended.size(), 1u);
    }
    dspVoiceUnlink(0);
  }
}

// ---- Studios ------------------------------------------------------------------------------------

struct Recorder {
  int calls = 0;
  int32_t firstLeft = 0;
};
void Record(uint8_t reason, void* data, void* user) {
  auto* r = static_cast<Recorder*>(user);
  if (reason != 0) return;
  ++r->calls;
  r->firstLeft = static_cast<DspAuxBuffers*>(data)->left[0];
}

TEST_F(SoundLibHw, StudioEdgeCases) {
  const auto data = Pcm16Be(std::vector<int16_t>(64000, 8000));
  {
    SCOPED_TRACE("an input is heard one frame late");
    mxActivateStudio(1, false, 0);
    StartVoice(0, Pcm16Info(data, 64000), 0x1000, 1);
    static const DspStudioInputDesc in{127, 0, 0, 1};
    ASSERT_TRUE(mxAddStudioInput(0, &in));
    auto first = Frame();
    EXPECT_EQ(first[300], 0);
    auto second = Frame();
    EXPECT_NE(second[300], 0);
    EXPECT_TRUE(mxRemoveStudioInput(0, &in));
    EXPECT_FALSE(mxRemoveStudioInput(0, &in));
    mxDeactivateStudio(1);
    EXPECT_FALSE(dspVoiceIsActive(0)) << "deactivating a studio stops its voices";
  }
  {
    SCOPED_TRACE("type 1 never calls aux B and mixes it straight out");
    mxActivateStudio(2, true, 1);
    Recorder a, b;
    mxSetAuxProcessing(2, Record, &a, 255, 0, Record, &b, 255, 0);
    dspVoiceStart(1, 7, Pcm16Info(data, 64000), true, 0, 1, false, true);
    dspVoiceSetPitch(1, 0x1000);
    dspVoiceAssignStudio(1, 2);
    // Surround pan fully back: no front, all into the rear pair carried on aux B.
    dspVoiceSetVolumes(1, 1, 1.0f, 0x400000, 0x7F0000, 0.0f, 0.0f);
    Frame();
    const auto out = Frame();
    EXPECT_EQ(b.calls, 0);
    EXPECT_EQ(a.calls, 2);
    EXPECT_NE(out[300], 0);
    mxDeactivateStudio(2);
  }
  {
    SCOPED_TRACE("inputs: seven fit, the eighth is refused, removal keeps the order");
    static DspStudioInputDesc ins[8];
    for (int i = 0; i < 8; ++i) ins[i] = DspStudioInputDesc{127, 1, 1, static_cast<uint8_t>(i % 4)};
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(mxAddStudioInput(3, &ins[i]));
    EXPECT_FALSE(mxAddStudioInput(3, &ins[7]));
    EXPECT_EQ(g_dspStudios[3].inputs[0].volume, 32766);
    EXPECT_EQ(g_dspStudios[3].inputs[0].auxAVolume, (1 << 8) | (1 << 1));
    EXPECT_TRUE(mxRemoveStudioInput(3, &ins[1]));
    EXPECT_EQ(g_dspStudios[3].inputs[0].desc, &ins[0]);
    EXPECT_EQ(g_dspStudios[3].inputs[1].desc, &ins[2]);
  }
  {
    SCOPED_TRACE("studio 0 cannot be deactivated or demoted");
    mxDeactivateStudio(0);
    mxSetStudioMaster(0, false);
    EXPECT_TRUE(dspStudioIsActive(0));
    EXPECT_EQ(g_dspStudios[0].isMaster, 1);
  }
}

TEST_F(SoundLibHw, AuxProcessorsGetThePreviousFramesBuffer) {
  // The aux A buffer handed over is the one filled two aux steps ago: (index + 2) mod 3.
  Recorder r;
  mxSetAuxProcessing(0, Record, &r, 255, 0, nullptr, nullptr, 255, 0);
  for (int f = 0; f < 3; ++f) {
    const int32_t* expected = g_dspStudios[0].buffers[2 + (g_dspAuxIndex + 2) % 3];
    g_dspStudios[0].buffers[2 + (g_dspAuxIndex + 2) % 3][0] = 1234 + f;
    Frame();
    EXPECT_EQ(r.firstLeft, 1234 + f) << (expected != nullptr);
  }
}

// ---- Effects ------------------------------------------------------------------------------------

TEST(SoundLibFx, DelayChorusAndReverbEdges) {
  struct DelayCase {
    uint32_t ms;
    bool ok;
    uint32_t blocks;
  };
  for (DelayCase c : {DelayCase{10, true, 1}, DelayCase{40, true, 7}, DelayCase{5, false, 0}, DelayCase{0, false, 0}}) {
    DelayEffect d;
    for (int ch = 0; ch < 3; ++ch) d.delayMs[ch] = c.ms, d.feedbackPercent[ch] = 100, d.outputPercent[ch] = 100;
    EXPECT_EQ(mxDelaySetUp(&d), c.ok) << c.ms;
    if (c.ok) {
      EXPECT_EQ(d.blocks[0], c.blocks) << c.ms;
    }
    // A refused delay leaves the bus as it is.
    std::vector<int32_t> bus(480, 77);
    DspAuxBuffers b{bus.data(), bus.data() + 160, bus.data() + 320};
    mxDelayProcess(0, &b, &d);
    if (!c.ok) {
      EXPECT_EQ(bus[5], 77);
    }
    if (c.ok && c.blocks == 1) {
      // 10 ms is one block: the input returns one frame later, and feedback 100 % keeps it.
      std::vector<int32_t> again(480, 0);
      DspAuxBuffers b2{again.data(), again.data() + 160, again.data() + 320};
      mxDelayProcess(0, &b2, &d);
      EXPECT_EQ(again[5], 77);
    }
    mxDelayRelease(&d);
  }
  {
    // Feedback on a full-scale ring: products need 64 bits and saturate.
    DelayEffect d;
    for (int ch = 0; ch < 3; ++ch) d.delayMs[ch] = 10, d.feedbackPercent[ch] = 200, d.outputPercent[ch] = 200;
    ASSERT_TRUE(mxDelaySetUp(&d));
    std::vector<int32_t> bus(480, INT32_MAX);
    DspAuxBuffers b{bus.data(), bus.data() + 160, bus.data() + 320};
    mxDelayProcess(0, &b, &d);
    mxDelayProcess(0, &b, &d);
    EXPECT_EQ(bus[0], INT32_MAX);
    mxDelayRelease(&d);
  }
  {
    ChorusEffect c;
    c.periodMs = 4;
    EXPECT_FALSE(mxChorusSetUp(&c)) << "a period under 5 ms is refused";
    c.periodMs = 500;
    c.baseDelay = 5;
    c.variation = 0;
    ASSERT_TRUE(mxChorusSetUp(&c));
    EXPECT_EQ(c.step, 0);
    EXPECT_EQ(c.readIndex, (160u + 320u - 160u) % 480u);
    mxChorusRelease(&c);
    const float* r0 = ChorusInterpolationRow(0);
    const float* r127 = ChorusInterpolationRow(127);
    EXPECT_FLOAT_EQ(r0[1], 26287 / 32768.0f);
    EXPECT_FLOAT_EQ(r127[0], -32 / 32768.0f);
    for (int row = 0; row < 128; ++row) {
      const float* r = ChorusInterpolationRow(row);
      EXPECT_NEAR(r[0] + r[1] + r[2] + r[3], 1.0f, 0.001f) << row;
    }
  }
  {
    ReverbState s;
    EXPECT_FALSE(CreateStandardReverb(&s, 0.5f, 0.005f, 0.5f, 0.5f, 0.0f));
    EXPECT_FALSE(CreateStandardReverb(&s, 0.5f, 1.0f, 0.5f, 0.5f, 0.2f));
    ASSERT_TRUE(CreateStandardReverb(&s, 0.5f, 1.0f, 0.0f, 0.5f, 0.0f));
    std::vector<int32_t> bus(480, 1000);
    RunStandardReverb(bus.data(), &s);
    EXPECT_EQ(bus[17], 600) << "mix 0 gives x0.6";
    EXPECT_FALSE(ModifyStandardReverb(&s, 2.0f, 1.0f, 0.0f, 0.5f, 0.0f));
    EXPECT_NE(s.channels[0].comb[0].buffer, nullptr) << "a refused change keeps the reverb";
    FreeStandardReverb(&s);

    ReverbState h;
    ASSERT_TRUE(CreateHighReverb(&h, 0.0f, 1.0f, 0.0f, 0.5f, 0.1f, 1.0f));
    EXPECT_EQ(h.preDelayLength, 3200u);
    std::vector<int32_t> l(160, 1000), r(160, 3000), su(160, 0);
    RunHighReverb(l.data(), r.data(), su.data(), &h);
    EXPECT_EQ(l[3], 1200) << "crosstalk 1 feeds both sides the average, times 0.6";
    EXPECT_EQ(r[3], 1200);
    FreeHighReverb(&h);
  }
}

TEST(SoundLibFx, ReverbUpdateRebuildsUnderTheLock) {
  dspLockCreate();
  dspUnlock();
  ReverbHiRecord rec;
  rec.coloration = 0.5f;
  rec.time = 2.0f;
  rec.mix = 0.5f;
  rec.damping = 0.5f;
  rec.preDelay = 0.01f;
  rec.crosstalk = 0.2f;
  ASSERT_TRUE(mxReverbHiSetUp(&rec));
  rec.time = 3.0f;
  EXPECT_TRUE(mxReverbHiUpdate(&rec));
  EXPECT_EQ(rec.tempDisable, 0);
  std::vector<int32_t> bus(480, 500);
  DspAuxBuffers b{bus.data(), bus.data() + 160, bus.data() + 320};
  mxReverbHiProcess(0, &b, &rec);
  mxReverbHiRelease(&rec);
  mxReverbHiProcess(0, &b, &rec);  // released: nothing runs
  dspLockDestroy();
}

// ---- Registries and sample slots ----------------------------------------------------------------

TEST(SoundLibRegistry, InsertRemoveLookupAndLimits) {
  dspLockCreate();
  dspUnlock();
  ResetRegistries();
  int data[8];
  // Ids 63 and 64 fall into two buckets; removing one bucket's entry leaves the other intact.
  EXPECT_EQ(RegisterMacro(64, &data[0]), 1);
  EXPECT_EQ(RegisterMacro(63, &data[1]), 1);
  EXPECT_EQ(RegisterMacro(65, &data[2]), 1);
  EXPECT_EQ(RegisterMacro(63, &data[3]), 0) << "a second group's copy counts up";
  EXPECT_EQ(FindMacro(63), &data[1]);
  EXPECT_EQ(FindMacro(64), &data[0]);
  EXPECT_EQ(FindMacro(65), &data[2]);
  EXPECT_EQ(UnregisterMacro(63), 0);
  EXPECT_EQ(UnregisterMacro(63), 1);
  EXPECT_EQ(FindMacro(63), nullptr);
  EXPECT_EQ(FindMacro(65), &data[2]);
  EXPECT_EQ(UnregisterMacro(64), 1);
  EXPECT_EQ(FindMacro(65), &data[2]);
  // The macro registry refuses the 2,049th entry like the others.
  ResetRegistries();
  for (uint32_t i = 0; i < kMacroCapacity; ++i) ASSERT_EQ(RegisterMacro(static_cast<uint16_t>(i * 7 % 0x4000), &data[0]), 1) << i;
  EXPECT_EQ(RegisterMacro(0x3FFF, &data[1]), 0);
  EXPECT_EQ(RegisteredMacroCount(), kMacroCapacity);
  EXPECT_EQ(FindMacro(0x3FFF), nullptr);
  for (uint32_t i = 0; i < kMacroCapacity; i += 97) EXPECT_EQ(FindMacro(static_cast<uint16_t>(i * 7 % 0x4000)), &data[0]);

  struct Sorted {
    const char* name;
    int (*reg)(uint16_t, const void*);
    int (*unreg)(uint16_t);
    const void* (*find)(uint16_t);
    uint32_t capacity;
  };
  const Sorted kinds[] = {{"keymaps", RegisterKeymap, UnregisterKeymap, FindKeymap, kKeymapCapacity},
                          {"tables", [](uint16_t id, const void* d) { return RegisterTable(id, d); }, UnregisterTable,
                           [](uint16_t id) { return FindTable(id); }, kTableCapacity}};
  for (const Sorted& k : kinds) {
    SCOPED_TRACE(k.name);
    for (uint32_t i = 0; i < k.capacity; ++i) ASSERT_EQ(k.reg(static_cast<uint16_t>(k.capacity - i), &data[i % 8]), 1);
    EXPECT_EQ(k.reg(0xFFF0, &data[0]), 0);
    EXPECT_EQ(k.find(1), &data[(k.capacity - 1) % 8]);
    EXPECT_EQ(k.unreg(1), 1);
    EXPECT_EQ(k.find(1), nullptr);
    EXPECT_EQ(k.unreg(1), 0);
  }
  uint16_t entries = 0;
  EXPECT_EQ(RegisterLayer(0x8005, &data[4], 3), 1);
  EXPECT_EQ(FindLayer(0x8005, &entries), &data[4]);
  EXPECT_EQ(entries, 3);

  uint8_t effects[2 * 10] = {};
  effects[0] = 5;
  effects[10] = 9;
  EXPECT_EQ(RegisterEffectTable(3, effects, 2), 1);
  EXPECT_EQ(effects[9], 31);
  EXPECT_EQ(FindEffect(9), &effects[10]);
  EXPECT_EQ(FindEffect(6), nullptr);
  dspLockDestroy();
}

TEST(SoundLibRegistry, SampleDirectories) {
  dspLockCreate();
  dspUnlock();
  ResetRegistries();
  std::vector<uint8_t> samples(64, 0);
  SampleDirEntry dir[3] = {};
  dir[0].id = 10;
  dir[0].typeLength = (2u << 24) | 28;
  dir[0].address = reinterpret_cast<uintptr_t>(samples.data());
  dir[0].loopStart = 4;
  dir[0].loopLength = 8;
  dir[1].id = 12;
  dir[1].typeLength = (0u << 24) | 14;
  dir[2].id = 0xFFFF;
  ASSERT_TRUE(RegisterSampleDirectory(dir, samples.data()));
  EXPECT_TRUE(RegisterSampleDirectory(dir, samples.data())) << "already registered";
  DspSampleInfo info;
  EXPECT_EQ(FindSample(10, &info), 0xFFFFFFFFu) << "not loaded: not found";
  dir[0].refCount = 1;
  EXPECT_FALSE(UnregisterSampleDirectory(dir)) << "a loaded sample keeps the directory";
  EXPECT_EQ(FindSample(10, &info), 0u);
  EXPECT_EQ(info.length, 28u);
  EXPECT_EQ(info.format, 2);
  EXPECT_EQ(info.loopStart, 4u);
  EXPECT_EQ(info.data, samples.data());
  EXPECT_EQ(info.adpcm, nullptr);
  EXPECT_TRUE(ReleaseSample(10));
  EXPECT_FALSE(ReleaseSample(10));
  EXPECT_TRUE(UnregisterSampleDirectory(dir));
  EXPECT_FALSE(UnregisterSampleDirectory(dir));
  dspLockDestroy();
}

TEST(SoundLibSampleMemory, SlotsAndStreamRequests) {
  FreeAllSampleMemory();
  uint32_t size = 0;
  const struct {
    uint32_t request;
    uint32_t expectedSize;
    bool ok;
  } cases[] = {{1, 32, true}, {32, 32, true}, {33, 64, true}, {0, 0, false}, {0xFFFFFFE1u, 0, false}};
  for (auto c : cases) {
    const uint8_t slot = AllocSampleMemory(c.request);
    EXPECT_EQ(slot != 255, c.ok) << c.request;
    if (slot != 255) {
      EXPECT_NE(GetSampleMemory(slot, &size), nullptr);
      EXPECT_EQ(size, c.expectedSize);
    }
  }
  FreeAllSampleMemory();
  for (int i = 0; i < 64; ++i) ASSERT_EQ(AllocSampleMemory(16), i);
  EXPECT_EQ(AllocSampleMemory(16), 255);
  FreeSampleMemory(5);
  EXPECT_EQ(AllocSampleMemory(16), 5);
  EXPECT_EQ(GetSampleMemory(64, &size), nullptr);
  EXPECT_EQ(size, 0u);
  FreeSampleMemory(200);
  FreeAllSampleMemory();
  ResetStreamSlots();
  EXPECT_EQ(RequestStreamBuffer(3), 0xFFFFFFFFu);
}

// ---- Math helpers -------------------------------------------------------------------------------

TEST(SoundLibMath, Helpers) {
  EXPECT_EQ(SampleRatio(64, 0xFFFFFFFFu), 2822u);
  EXPECT_EQ(SampleRatio(76, (64u << 24) | 32000), 8192u);
  EXPECT_EQ(SampleRatio(52, (64u << 24) | 32000), 2048u);
  EXPECT_EQ(PitchStep((64u << 24) | 32000, 64u << 16), 4096u << 16);
  const struct {
    uint32_t phase;
    int16_t value;
  } sine[] = {{0, 0}, {1024, 4095}, {2048, 0}, {3072, -4095}, {4096, 0}, {1023, 4095}};
  for (auto c : sine) EXPECT_EQ(SineLookup(c.phase), c.value) << c.phase;
  SeedRandom(1);
  EXPECT_EQ(Random16(), 0xA8351D63u >> 6);

  float g[9];
  ComputePanGains(1, g, 1.0f, 64u << 16, 0, 0.0f, 0.0f, false, false);
  EXPECT_NEAR(g[0], 0.7079f, 1e-4);
  EXPECT_NEAR(g[1], 0.7079f, 1e-4);
  EXPECT_NEAR(g[2], 0.0f, 1e-6);
  ComputePanGains(1, g, 1.0f, 0x800000, 0, 0.0f, 0.0f, false, false);
  EXPECT_NEAR(g[0], 0.0f, 1e-6);
  EXPECT_NEAR(g[1], 0.0f, 1e-6);
  EXPECT_NEAR(g[2], 0.7079f, 1e-4);
  ComputePanGains(1, g, 1.0f, 1u << 16, 0, 0.0f, 0.0f, false, false);  // hard left
  EXPECT_NEAR(g[0], 1.0f, 1e-4);
  EXPECT_NEAR(g[1], 0.0f, 1e-6);
  ComputePanGains(0, g, 0.5f, 64u << 16, 0, 0.0f, 0.0f, false, false);
  EXPECT_NEAR(g[0], (6783 + 7018) / 2.0f / 32767.0f * 0.7079f, 1e-3);
  ComputePanGains(1, g, 1.0f, 1u << 16, 0, 0.0f, 1.0f, false, true);  // four speakers
  EXPECT_EQ(g[2], 0.0f);
  EXPECT_EQ(g[8], 0.0f);

  int16_t a, b;
  dspLowpassCoefficients(16000, &a, &b);
  EXPECT_EQ(b, static_cast<int16_t>(static_cast<int32_t>(-(std::sqrt(9.0 - 1.0) - 3.0) * 0x8000)));
  PortamentoState p{true, 25600, 0, 0};
  EXPECT_EQ(PortamentoStep(p, 25600, 256), 256);
  PortamentoState off{false, 25600, 0, 0};
  EXPECT_EQ(PortamentoStep(off, 9999, 256), 9999);
}

}  // namespace
