// Sample streams without a device: a ring refilled by its callback, rendered frame by frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "musyx/musyx_data.hpp"
#include "musyx/musyx_hw.hpp"
#include "musyx/musyx_stream.hpp"
#include "musyx/synth.hpp"
#include "tests/extern/ruvive/lib/musyx/musyx_test_support.hpp"

namespace {

struct Request {
  uint32_t firstOffset, firstCount, secondCount;
};

// The game's side: a ring of 16-bit big-endian samples continuing a ramp.
struct RampFeeder {
  std::vector<uint8_t> ring;
  int32_t next = 0;
  std::vector<Request> requests;
  bool tailOnly = false;  // a request that wraps gets only its part up to the ring's end

  explicit RampFeeder(uint32_t length) : ring(length * 2) { Write(ring.data(), length); }
  void Write(uint8_t* at, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i, ++next) {
      const auto v = static_cast<uint16_t>(static_cast<int16_t>(-16000 + next));
      at[i * 2] = static_cast<uint8_t>(v >> 8);
      at[i * 2 + 1] = static_cast<uint8_t>(v);
    }
  }
  static uint32_t Callback(void* first, uint32_t n1, void* second, uint32_t n2, void* user) {
    auto* self = static_cast<RampFeeder*>(user);
    if (!first) return 0;
    self->requests.push_back(
        {static_cast<uint32_t>((static_cast<uint8_t*>(first) - self->ring.data()) / 2), n1, second ? n2 : 0});
    self->Write(static_cast<uint8_t*>(first), n1);
    if (!second || self->tailOnly) return n1;
    self->Write(static_cast<uint8_t*>(second), n2);
    return n1 + n2;
  }
};

class StreamBench : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(StartBenchSynth(kVoices));
    dspStreamsInit();
  }
  void TearDown() override {
    FreeAllSampleMemory();
    StopBenchSynth();
  }

  // One library frame as the output runs it, its left channel appended to `left`.
  void Frame(std::vector<int16_t>* left = nullptr) {
    int16_t out[kDspFrameSamples * 2];
    dspMixFrame(out);
    for (int i = 0; left && i < kDspFrameSamples; ++i) left->push_back(out[i * 2]);
    g_dspMainIndex ^= 1;
    g_dspAuxIndex = static_cast<uint8_t>((g_dspAuxIndex + 1) % 3);
    for (uint32_t v = 0; v < g_dspVoiceCount; ++v) std::memset(g_dspVoices[v].changeWords, 0, sizeof g_dspVoices[v].changeWords);
    for (uint8_t k = 0; k < kDspSubFrames; ++k) {
      g_dspSubFrame = k;
      dspSynthTick(256);
    }
    g_dspSubFrame = 0;
    dspStreamsUpdate();
  }

  static uint32_t SlotsInUse() {
    uint32_t n = 0;
    for (uint32_t i = 0; i < kSampleMemorySlots; ++i) n += GetSampleMemory(i, nullptr) != nullptr;
    return n;
  }

  static constexpr uint32_t kVoices = 8;
};

TEST_F(StreamBench, ARefilledRingPlaysARampWithoutGapOrRepeat) {
  RampFeeder feeder(2048);
  const uint32_t id = mxStreamAlloc(100, feeder.ring.data(), 2048, 32000, 127, 64, 0, 0, 0, 0, 0,
                                    RampFeeder::Callback, &feeder, nullptr);
  ASSERT_NE(id, 0xFFFFFFFFu);
  std::vector<int16_t> left;
  for (int f = 0; f < 160; ++f) Frame(&left);  // 0.8 s, the ring turned over 12 times
  EXPECT_EQ(dspStreamState(id), 2);
  ASSERT_GT(feeder.requests.size(), 20u);
  // Each request starts where the one before ended.
  uint32_t expected = 0;
  for (const Request& r : feeder.requests) {
    EXPECT_EQ(r.firstOffset, expected);
    expected = (r.firstOffset + r.firstCount + r.secondCount) % 2048;
    if (r.secondCount) {
      EXPECT_EQ(r.firstOffset + r.firstCount, 2048u);
    }
  }
  // The output rises by one step a sample from its start to the end (left channel).
  size_t first = 0;
  while (first < left.size() && left[first] == 0) ++first;
  ASSERT_LT(first + 20000, left.size());
  std::vector<int> diffs;
  for (size_t i = first + 64; i + 1 < left.size(); ++i) diffs.push_back(left[i + 1] - left[i]);
  std::vector<int> sorted = diffs;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const int step = sorted[sorted.size() / 2];
  ASSERT_GT(step, 0);
  for (size_t i = 0; i < diffs.size(); ++i) {
    ASSERT_LE(std::abs(diffs[i] - step), 2) << "sample " << i << ": a gap or a repeat";
  }
  mxStreamFree(id);
  EXPECT_EQ(dspStreamState(id), 0);
}

TEST_F(StreamBench, AWrappingRequestDeliveringOnlyTheTailCopiesTheTail) {
  RampFeeder feeder(2048);
  feeder.tailOnly = true;
  const uint32_t id = mxStreamAlloc(100, feeder.ring.data(), 2048, 32000, 127, 64, 0, 0, 0, 0, 0,
                                    RampFeeder::Callback, &feeder, nullptr);
  size_t wrap = 0;
  for (int f = 0; f < 40 && wrap == 0; ++f) {
    Frame();
    for (size_t i = 0; i < feeder.requests.size(); ++i) {
      if (feeder.requests[i].secondCount) wrap = i + 1;
    }
  }
  ASSERT_NE(wrap, 0u);
  for (int f = 0; f < 8 && feeder.requests.size() == wrap; ++f) Frame();
  ASSERT_GT(feeder.requests.size(), wrap);
  EXPECT_EQ(feeder.requests[wrap].firstOffset, 0u) << "the tail was taken; the next request starts at the ring's start";
  mxStreamFree(id);
}

TEST_F(StreamBench, AllocationLimitsAndFailures) {
  RampFeeder feeder(256);
  std::vector<uint32_t> ids;
  // Voices run out first: the ninth start fails and gives its sample memory back.
  for (uint32_t i = 0; i < kVoices; ++i) {
    ids.push_back(mxStreamAlloc(10, feeder.ring.data(), 256, 32000, 127, 64, 0, 0, 0, 0, 0, RampFeeder::Callback,
                                &feeder, nullptr));
    ASSERT_NE(ids.back(), 0xFFFFFFFFu);
  }
  const uint32_t slots = SlotsInUse();
  EXPECT_EQ(mxStreamAlloc(10, feeder.ring.data(), 256, 32000, 127, 64, 0, 0, 0, 0, 0, RampFeeder::Callback, &feeder,
                          nullptr),
            0xFFFFFFFFu);
  EXPECT_EQ(SlotsInUse(), slots) << "the failed start freed its sample-memory slot";
  // Without starting, 64 streams fit; the 65th fails.
  for (uint32_t id : ids) mxStreamFree(id);
  ids.clear();
  for (uint32_t i = 0; i < kStreamSlots; ++i) {
    ids.push_back(mxStreamAlloc(10, feeder.ring.data(), 256, 32000, 127, 64, 0, 0, 0, 0, kStreamNoStart,
                                RampFeeder::Callback, &feeder, nullptr));
    ASSERT_NE(ids.back(), 0xFFFFFFFFu) << i;
  }
  EXPECT_EQ(mxStreamAlloc(10, feeder.ring.data(), 256, 32000, 127, 64, 0, 0, 0, 0, kStreamNoStart,
                          RampFeeder::Callback, &feeder, nullptr),
            0xFFFFFFFFu);
  for (uint32_t id : ids) EXPECT_EQ(dspStreamState(id), 3);
  for (uint32_t id : ids) mxStreamFree(id);
  EXPECT_EQ(SlotsInUse(), 0u);
}

TEST_F(StreamBench, AdpcmRequestsStopAtWholeFrames) {
  std::vector<uint8_t> ring(2048 / 14 * 8 + 8, 0);
  struct Seen {
    std::vector<uint32_t> counts;
  } seen;
  auto callback = [](void*, uint32_t n1, void*, uint32_t n2, void* user) -> uint32_t {
    static_cast<Seen*>(user)->counts.push_back(n1 + n2);
    return n1 + n2;
  };
  const uint32_t id = mxStreamAlloc(10, ring.data(), 2044, 32000, 127, 64, 0, 0, 0, 0, kStreamAdpcm, callback,
                                    &seen, nullptr);
  ASSERT_NE(id, 0xFFFFFFFFu);
  for (int f = 0; f < 20; ++f) Frame();
  ASSERT_FALSE(seen.counts.empty());
  for (uint32_t n : seen.counts) EXPECT_EQ(n % 14, 0u) << n;
  mxStreamFree(id);
}

}  // namespace
