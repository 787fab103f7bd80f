// Speed of the sound library's frame mix: 64 looping ADPCM voices at the highest pitch, filter
// on, all nine channels, a high-quality reverb on three studios; against real time and against a
// bare loop mixing the same decoded samples into nine int32 channels. Then the renderer's ADPCM
// decode against a bare decode loop.

#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "musyx/musyx_fx.hpp"
#include "musyx/musyx_hw.hpp"

namespace {

// CPU time of this thread: the machine running the benchmark may be shared, and the goal is a
// share of one core.
struct Clock {
  using time_point = double;
  static double now() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
  }
};
constexpr int kVoices = 64;
constexpr int kFrames = 2000;  // 10 s of output
constexpr uint32_t kSampleLength = 14 * 2000;

double Seconds(double a, double b) { return b - a; }

struct Adpcm {
  std::vector<uint8_t> data;
  std::vector<uint8_t> info;
  DspSampleInfo sample;
};

Adpcm MakeAdpcm(uint32_t seed) {
  Adpcm a;
  std::mt19937 rng(seed);
  a.data.resize(kSampleLength / 14 * 8);
  for (size_t i = 0; i < a.data.size(); ++i) a.data[i] = static_cast<uint8_t>(rng());
  for (size_t f = 0; f < a.data.size(); f += 8) a.data[f] = static_cast<uint8_t>((rng() % 8) << 4 | (rng() % 12));
  a.info.assign(40, 0);
  const int16_t coefficients[16] = {0, 0, 2048, 0, 3600, -1600, 3000, -1100, 1800, 200, 2600, -500, 1000, 800, 3900, -1900};
  std::memcpy(a.info.data() + 8, coefficients, sizeof coefficients);
  a.sample.data = a.data.data();
  a.sample.adpcm = a.info.data();
  a.sample.length = kSampleLength;
  a.sample.loopStart = 0;
  a.sample.loopLength = kSampleLength;
  a.sample.format = 0;
  return a;
}

// The plain decoder the renderer's decode is compared with.
void BareDecode(const Adpcm& a, int32_t* out, uint32_t count) {
  int32_t h1 = 0, h2 = 0;
  for (uint32_t d = 0; d < count; ++d) {
    const uint32_t p = d % kSampleLength;
    if (p == 0) h1 = h2 = 0;
    const uint8_t* f = a.data.data() + (p / 14) * 8;
    const uint8_t header = f[0];
    int16_t c1, c2;
    std::memcpy(&c1, a.info.data() + 8 + ((header >> 4) & 7) * 4, 2);
    std::memcpy(&c2, a.info.data() + 10 + ((header >> 4) & 7) * 4, 2);
    const uint32_t o = p % 14;
    int32_t n = (o & 1) ? (f[1 + o / 2] & 15) : (f[1 + o / 2] >> 4);
    if (n >= 8) n -= 16;
    int64_t y = ((int64_t{n} << (header & 15)) * 2048 + int64_t{c1} * h1 + int64_t{c2} * h2 + 1024) >> 11;
    y = y > 32767 ? 32767 : (y < -32768 ? -32768 : y);
    h2 = h1;
    h1 = static_cast<int32_t>(y);
    out[d] = h1;
  }
}

}  // namespace

int main() {
  std::vector<Adpcm> samples;
  for (int v = 0; v < kVoices; ++v) samples.push_back(MakeAdpcm(v + 1));

  dspLockCreate();
  dspUnlock();
  dspBuildResamplerTable();
  if (!dspTablesInit(kVoices, 3, 0)) return 1;
  ReverbHiRecord reverbs[3];
  for (int s = 0; s < 3; ++s) {
    if (s > 0) mxActivateStudio(static_cast<uint8_t>(s), true, 0);
    reverbs[s].coloration = 0.5f;
    reverbs[s].time = 2.0f;
    reverbs[s].mix = 0.6f;
    reverbs[s].damping = 0.4f;
    reverbs[s].preDelay = 0.02f;
    reverbs[s].crosstalk = 0.3f;
    mxReverbHiSetUp(&reverbs[s]);
    mxSetAuxProcessing(static_cast<uint8_t>(s), mxReverbHiProcess, &reverbs[s], 255, 0, nullptr, nullptr, 255, 0);
  }
  int16_t a, b;
  dspLowpassCoefficients(8000, &a, &b);
  for (uint32_t v = 0; v < kVoices; ++v) {
    dspVoiceStart(v, static_cast<uint16_t>(v), samples[v].sample, true, 0, v, false, false);
    dspVoiceSetPitch(v, 0x3fff);
    dspVoiceSetFilter(v, true, a, b);
    dspVoiceSetVolumes(v, 1, 0.8f, (20 + v) << 16, 30 << 16, 0.5f, 0.4f);
    dspVoiceAssignStudio(v, static_cast<uint8_t>(v % 3));
  }
  std::vector<int16_t> out(320);
  const auto t0 = Clock::now();
  for (int f = 0; f < kFrames; ++f) {
    dspMixFrame(out.data());
    g_dspMainIndex ^= 1;
    g_dspAuxIndex = static_cast<uint8_t>((g_dspAuxIndex + 1) % 3);
    for (uint32_t v = 0; v < kVoices; ++v) std::memset(g_dspVoices[v].changeWords, 0, sizeof g_dspVoices[v].changeWords);
  }
  const double mix = Seconds(t0, Clock::now());
  const double audio = kFrames * 0.005;

  // Baseline: the same decoded samples at the same step, mixed into nine int32 channels.
  const uint32_t consumed = static_cast<uint32_t>(kFrames) * 160 * 4 + 16;
  std::vector<std::vector<int32_t>> decoded(kVoices, std::vector<int32_t>(consumed));
  for (int v = 0; v < kVoices; ++v) BareDecode(samples[v], decoded[v].data(), consumed);
  std::vector<int32_t> channels(9 * 160);
  const int32_t gains[9] = {20000, 18000, 4000, 9000, 8000, 2000, 7000, 6000, 1500};
  int64_t sink = 0;
  const auto t1 = Clock::now();
  for (int f = 0; f < kFrames; ++f) {
    std::memset(channels.data(), 0, channels.size() * sizeof(int32_t));
    for (int v = 0; v < kVoices; ++v) {
      const int32_t* src = decoded[v].data() + static_cast<size_t>(f) * 160 * 4;
      for (int c = 0; c < 9; ++c) {
        int32_t* dst = channels.data() + c * 160;
        for (int i = 0; i < 160; ++i) dst[i] += static_cast<int32_t>((int64_t{src[i * 4]} * gains[c]) >> 15);
      }
    }
    sink += channels[f % channels.size()];
  }
  const double bare = Seconds(t1, Clock::now());

  // Decode: the renderer's decoder against the bare loop, 64 x 64,000 samples.
  constexpr uint32_t kDecode = 64000;
  std::vector<int32_t> buf(kDecode);
  const auto t2 = Clock::now();
  for (int v = 0; v < kVoices; ++v) dspDecodeSample(samples[v].sample, buf.data(), kDecode);
  const double ours = Seconds(t2, Clock::now());
  sink += buf[123];
  const auto t3 = Clock::now();
  for (int v = 0; v < kVoices; ++v) BareDecode(samples[v], buf.data(), kDecode);
  const double plain = Seconds(t3, Clock::now());
  sink += buf[321];

  std::printf("frame mix: %d voices, %.1f s of audio in %.3f s of CPU time: %.2f%% of one core (goal under 10%%)\n", kVoices, audio,
              mix, mix / audio * 100.0);
  std::printf("frame mix vs bare 9-channel mixing loop: %.2fx the time (%.3f s vs %.3f s)\n", mix / bare, mix, bare);
  std::printf("ADPCM decode vs bare decode loop: %.2fx the time (%.3f s vs %.3f s; goal within 3x)\n", ours / plain,
              ours, plain);
  std::printf("(checksum %lld)\n", static_cast<long long>(sink));
  for (auto& r : reverbs) mxReverbHiRelease(&r);
  dspTablesFree();
  dspLockDestroy();
  return 0;
}
