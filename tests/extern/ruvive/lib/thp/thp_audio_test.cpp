#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "tests/fixtures/thp_adpcm.hpp"
#include "thp/thp.hpp"

using namespace fixtures;

namespace {

ThpAudioChannel channel(const std::vector<AdpcmFrame>& frames, int16_t h1 = 0, int16_t h2 = 0,
                        AdpcmCoefs coefs = adpcm_default_coefs()) {
  ThpAudioChannel c;
  c.coefs = coefs;
  c.hist1 = h1;
  c.hist2 = h2;
  c.data = adpcm_frames(frames);
  return c;
}

AdpcmFrame frame(uint8_t pair, uint8_t scale, std::initializer_list<int8_t> nibbles) {
  AdpcmFrame f;
  f.pair = pair;
  f.scale = scale;
  std::copy(nibbles.begin(), nibbles.end(), f.nibbles.begin());
  return f;
}

std::vector<AdpcmFrame> random_frames(std::mt19937& rng, size_t count) {
  std::vector<AdpcmFrame> frames(count);
  for (AdpcmFrame& f : frames) {
    f.pair = uint8_t(rng() % 8);
    f.scale = uint8_t(rng() % 16);
    for (int8_t& n : f.nibbles) n = int8_t(int(rng() % 16) - 8);
  }
  return frames;
}

}  // namespace

TEST(ThpAudio, MatchesTheReferenceForBothLayouts) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 40; ++round) {
    AdpcmCoefs coefs0, coefs1;
    for (int16_t& c : coefs0) c = int16_t(rng());
    for (int16_t& c : coefs1) c = int16_t(rng() % 8192 - 4096);
    const uint32_t n = 1 + rng() % 200;
    const size_t frames = (n + 13) / 14;
    ThpAudioChannel a = channel(random_frames(rng, frames), int16_t(rng()), int16_t(rng()), coefs0);
    ThpAudioChannel b = channel(random_frames(rng, frames), int16_t(rng()), int16_t(rng()), coefs1);
    const std::vector<uint8_t> component = build_thp_audio(n, a, &b);
    const std::vector<int16_t> ra = adpcm_reference_decode(a, n), rb = adpcm_reference_decode(b, n);

    std::vector<int16_t> out(2 * n, 0x5555);
    ASSERT_EQ(THPDecodeAudio(out.data(), component.data(), THP_AUDIO_INTERLEAVED), n);
    for (uint32_t i = 0; i < n; ++i) {
      ASSERT_EQ(out[2 * i + 1], ra[i]) << "channel 0 goes to the odd positions, sample " << i;
      ASSERT_EQ(out[2 * i], rb[i]) << "channel 1 goes to the even positions, sample " << i;
    }
    ASSERT_EQ(ruvive_thp_decode_audio(out.data(), out.size(), component.data(), component.size(), THP_AUDIO_PLANAR), n);
    for (uint32_t i = 0; i < n; ++i) {
      ASSERT_EQ(out[n + i], ra[i]);
      ASSERT_EQ(out[i], rb[i]);
    }
  }
}

TEST(ThpAudio, PredictionSaturatesInsteadOfWrapping) {
  AdpcmCoefs coefs{};
  coefs[0] = 4096;  // pair 0: c1 = 2.0
  coefs[2] = 4096;  // pair 1: c1 = 2.0
  ThpAudioChannel up = channel({frame(0, 15, {7, 7, 7}), frame(0, 15, {})}, 32767, 0, coefs);
  ThpAudioChannel down = channel({frame(1, 15, {-8, -8, -8})}, -32768, 0, coefs);
  std::vector<int16_t> out(6);
  ASSERT_EQ(ruvive_thp_decode_audio(out.data(), out.size(), build_thp_audio(3, up, nullptr).data(), 200, 0), 3u);
  EXPECT_EQ(out[1], 32767);
  EXPECT_EQ(out[3], 32767);
  EXPECT_EQ(out[5], 32767);
  ASSERT_EQ(ruvive_thp_decode_audio(out.data(), out.size(), build_thp_audio(3, down, nullptr).data(), 200, 0), 3u);
  EXPECT_EQ(out[1], -32768);
  EXPECT_EQ(out[5], -32768);
}

TEST(ThpAudio, SingleChannelIsCopiedToBothSides) {
  std::mt19937 rng(7);
  const uint32_t n = 30;
  ThpAudioChannel a = channel(random_frames(rng, 3), 100, -50);
  const std::vector<uint8_t> component = build_thp_audio(n, a, nullptr);
  std::vector<int16_t> out(2 * n);
  ASSERT_EQ(THPDecodeAudio(out.data(), component.data(), 0), n);
  const std::vector<int16_t> ref = adpcm_reference_decode(a, n);
  for (uint32_t i = 0; i < n; ++i) {
    EXPECT_EQ(out[2 * i], out[2 * i + 1]);
    EXPECT_EQ(out[2 * i + 1], ref[i]);
  }
  ASSERT_EQ(THPDecodeAudio(out.data(), component.data(), 1), n);
  for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(out[i], out[n + i]);
}

TEST(ThpAudio, FifteenSamplesReadTwoHeaders) {
  // Frame 0 predicts nothing (pair 0 = silence) with scale 0; frame 1 uses scale 4.
  ThpAudioChannel a = channel({frame(0, 0, {1, 2, 3, 4, 5, 6, 7, -1, -2, -3, -4, -5, -6, -7}), frame(0, 4, {3})});
  std::vector<int16_t> out(30);
  ASSERT_EQ(THPDecodeAudio(out.data(), build_thp_audio(15, a, nullptr).data(), 1), 15u);
  EXPECT_EQ(out[15 + 0], 1);
  EXPECT_EQ(out[15 + 13], -7);
  EXPECT_EQ(out[15 + 14], 3 << 4);
}

TEST(ThpAudio, EncodedSineRoundTrips) {
  std::vector<int16_t> pcm(700);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(12000 * std::sin(i * 0.05));
  ThpAudioChannel c = adpcm_encode(pcm, adpcm_default_coefs());
  const std::vector<uint8_t> component = build_thp_audio(uint32_t(pcm.size()), c, nullptr);
  std::vector<int16_t> out(2 * pcm.size());
  ASSERT_EQ(ruvive_thp_decode_audio(out.data(), out.size(), component.data(), component.size(), 1), pcm.size());
  for (size_t i = 0; i < pcm.size(); ++i) EXPECT_NEAR(out[pcm.size() + i], pcm[i], 200) << i;
}

TEST(ThpAudio, SizesAreCheckedBeforeAnythingIsWritten) {
  std::mt19937 rng(3);
  const uint32_t n = 28;  // two full frames, 16 bytes per channel
  ThpAudioChannel a = channel(random_frames(rng, 2)), b = channel(random_frames(rng, 2));
  const std::vector<uint8_t> component = build_thp_audio(n, a, &b);
  ASSERT_EQ(component.size(), 80u + 32);
  std::vector<int16_t> out(2 * n + 4, 0x1234);

  EXPECT_EQ(ruvive_thp_decode_audio(out.data(), 2 * n - 1, component.data(), component.size(), 0), 0u);
  EXPECT_EQ(ruvive_thp_decode_audio(out.data(), out.size(), component.data(), component.size() - 1, 0), 0u);
  EXPECT_EQ(ruvive_thp_decode_audio(out.data(), out.size(), component.data(), 79, 0), 0u);
  for (int16_t s : out) ASSERT_EQ(s, 0x1234);

  // A sample count far beyond the data, and a channel offset beyond the component.
  std::vector<uint8_t> huge = component;
  huge[4] = 0x7F;
  EXPECT_EQ(ruvive_thp_decode_audio(out.data(), out.size(), huge.data(), huge.size(), 0), 0u);
  std::vector<uint8_t> far = component;
  far[0] = 0xFF;
  EXPECT_EQ(ruvive_thp_decode_audio(out.data(), out.size(), far.data(), far.size(), 0), 0u);
  for (int16_t s : out) ASSERT_EQ(s, 0x1234);

  // A partial last frame needs only the bytes its samples use: 15 samples = 8 + 1 + 1 bytes.
  ThpAudioChannel c = channel(random_frames(rng, 2));
  std::vector<uint8_t> partial = build_thp_audio(15, c, nullptr);
  EXPECT_EQ(ruvive_thp_decode_audio(out.data(), out.size(), partial.data(), 80 + 10, 0), 15u);
  EXPECT_EQ(ruvive_thp_decode_audio(out.data(), out.size(), partial.data(), 80 + 9, 0), 0u);
}

TEST(ThpAudio, NothingToDecode) {
  ThpAudioChannel a = channel({frame(0, 0, {})});
  std::vector<int16_t> out(4, 9);
  EXPECT_EQ(THPDecodeAudio(out.data(), build_thp_audio(0, a, nullptr).data(), 0), 0u);
  EXPECT_EQ(out, std::vector<int16_t>(4, 9));
  EXPECT_EQ(THPDecodeAudio(nullptr, build_thp_audio(1, a, nullptr).data(), 0), 0u);
  EXPECT_EQ(THPDecodeAudio(out.data(), nullptr, 0), 0u);
  EXPECT_EQ(THPInitDecoder(), 1);
}
