// The library's chorus and delay aux effects.

#include <cstring>
#include <iterator>

#include "musyx/musyx_fx.hpp"

namespace {

constexpr uint32_t kRingLength = 480;

inline int32_t Sat32(int64_t x) {
  return x > INT32_MAX ? INT32_MAX : (x < INT32_MIN ? INT32_MIN : static_cast<int32_t>(x));
}

// The interpolator: a symmetric 4-tap low-pass over 128 phases. The anchor rows are fixed;
// the rows between them are interpolated and renormalised to a sum of 1.
struct ChorusTable {
  float rows[128][4];
  ChorusTable() {
    struct Anchor {
      int row;
      float taps[4];
    };
    constexpr Anchor kAnchors[] = {{0, {3195, 26287, 3329, -32}},
                                   {1, {3064, 26281, 3467, -34}},
                                   {32, {371, 23462, 9135, -209}},
                                   {63, {-332, 16848, 16603, -336}}};
    for (size_t a = 0; a + 1 < std::size(kAnchors); ++a) {
      const Anchor& lo = kAnchors[a];
      const Anchor& hi = kAnchors[a + 1];
      for (int r = lo.row; r <= hi.row; ++r) {
        const float t = static_cast<float>(r - lo.row) / static_cast<float>(hi.row - lo.row);
        float q[4], sum = 0.0f;
        for (int j = 0; j < 4; ++j) {
          q[j] = lo.taps[j] + (hi.taps[j] - lo.taps[j]) * t;
          sum += q[j];
        }
        const bool anchor = r == lo.row || r == hi.row;
        for (int j = 0; j < 4; ++j) rows[r][j] = anchor ? q[j] / 32768.0f : q[j] / sum;
      }
    }
    for (int r = 64; r < 128; ++r) {
      for (int j = 0; j < 4; ++j) rows[r][j] = rows[127 - r][3 - j];
    }
  }
};
const ChorusTable& Table() {
  static const ChorusTable t;
  return t;
}

void ApplyChorusParameters(ChorusEffect& c) {
  c.readFraction = 0;
  c.readIndex = (c.writeBlock * 160u + 320u - c.baseDelay * 32u) % kRingLength;
  const uint32_t count = c.periodMs / 5 + 1;
  c.period = count & ~1u;
  c.countdown = count >> 1;
  c.step = static_cast<int32_t>(c.variation * 65536u / ((count >> 1) * 10u));
}

}  // namespace

const float* ChorusInterpolationRow(int row) { return Table().rows[row & 127]; }

bool mxChorusSetUp(ChorusEffect* chorus) {
  // A period under 5 ms gives no frames between reversals (a zero divisor): refused.
  if (chorus->periodMs < 5) return false;
  auto* ring = static_cast<int32_t*>(AllocSynthMemory(9 * 160 * sizeof(int32_t)));
  if (!ring) return false;
  std::memset(ring, 0, 9 * 160 * sizeof(int32_t));
  for (int i = 0; i < 9; ++i) chorus->blocks[i] = ring + 160 * i;
  chorus->writeBlock = 1;
  std::memset(chorus->memory, 0, sizeof chorus->memory);
  Table();
  ApplyChorusParameters(*chorus);
  return true;
}

bool mxChorusRelease(ChorusEffect* chorus) {
  FreeSynthMemory(chorus->blocks[0]);
  std::memset(chorus->blocks, 0, sizeof chorus->blocks);
  return true;
}

void mxChorusProcess(uint8_t reason, void* data, void* user) {
  auto* c = static_cast<ChorusEffect*>(user);
  if (reason != 0 || !c->blocks[0]) return;
  auto* bufs = static_cast<DspAuxBuffers*>(data);
  int32_t* channels[3] = {bufs->left, bufs->right, bufs->surround};
  c->writeBlock = static_cast<uint8_t>((c->writeBlock + 1) % 3);
  for (int ch = 0; ch < 3; ++ch) std::memcpy(c->blocks[3 * ch + c->writeBlock], channels[ch], 160 * sizeof(int32_t));
  const int32_t step = c->step;
  const uint32_t increment = static_cast<uint32_t>(step) << 16;
  const bool slow = step >= -65536 && step <= -1;
  const bool fast = step >= 0 && step <= 65535;
  if (c->countdown-- == 1) {
    c->countdown = c->period;
    c->step = -c->step;
  }
  if (!slow && !fast) return;
  uint32_t phase = c->readFraction, index = c->readIndex;
  for (int ch = 0; ch < 3; ++ch) {
    const int32_t* ring = c->blocks[3 * ch];
    int32_t* y = c->memory[ch];
    phase = c->readFraction;
    index = c->readIndex;
    auto advance = [&] {
      y[0] = y[1];
      y[1] = y[2];
      y[2] = ring[index];
      index = index + 1 == kRingLength ? 0 : index + 1;
    };
    for (int i = 0; i < 160; ++i) {
      const float* r = Table().rows[(phase >> 9) & 127];
      channels[ch][i] = static_cast<int32_t>(r[0] * static_cast<float>(y[0]) + r[1] * static_cast<float>(y[1]) +
                                             r[2] * static_cast<float>(y[2]) + r[3] * static_cast<float>(ring[index]));
      const uint32_t before = phase;
      phase += increment;
      const bool carry = phase < before;
      if (fast) advance();
      if (carry) advance();
    }
  }
  c->readFraction = phase;
  c->readIndex = index;
}

bool mxDelaySetUp(DelayEffect* delay) {
  mxDelayRelease(delay);
  for (int ch = 0; ch < 3; ++ch) {
    // 5 ms or less is no whole block of delay: refused, and the bus passes through unchanged.
    const uint64_t blocks = delay->delayMs[ch] ? (uint64_t{delay->delayMs[ch]} * 32 - 1) / 160 : 0;
    if (blocks == 0 || blocks > 0xFFFFFF) return false;
  }
  for (int ch = 0; ch < 3; ++ch) {
    delay->blocks[ch] = (delay->delayMs[ch] * 32 - 1) / 160;
    delay->currentBlock[ch] = 0;
    delay->feedbackQ7[ch] = static_cast<uint32_t>(uint64_t{delay->feedbackPercent[ch]} * 128 / 100);
    delay->outputQ7[ch] = static_cast<uint32_t>(uint64_t{delay->outputPercent[ch]} * 128 / 100);
    const size_t bytes = size_t{delay->blocks[ch]} * 160 * sizeof(int32_t);
    delay->rings[ch] = static_cast<int32_t*>(AllocSynthMemory(bytes));
    if (!delay->rings[ch]) {
      for (auto& ring : delay->rings) {
        FreeSynthMemory(ring);
        ring = nullptr;
      }
      return false;
    }
    std::memset(delay->rings[ch], 0, bytes);
  }
  return true;
}

bool mxDelayRelease(DelayEffect* delay) {
  for (auto& ring : delay->rings) {
    FreeSynthMemory(ring);
    ring = nullptr;
  }
  return true;
}

void mxDelayProcess(uint8_t reason, void* data, void* user) {
  auto* delay = static_cast<DelayEffect*>(user);
  if (reason != 0) return;
  auto* bufs = static_cast<DspAuxBuffers*>(data);
  int32_t* channels[3] = {bufs->left, bufs->right, bufs->surround};
  for (int ch = 0; ch < 3; ++ch) {
    if (!delay->rings[ch] || delay->blocks[ch] == 0) continue;
    int32_t* d = delay->rings[ch] + size_t{delay->currentBlock[ch]} * 160;
    int32_t* x = channels[ch];
    const int64_t fb = delay->feedbackQ7[ch], out = delay->outputQ7[ch];
    for (int i = 0; i < 160; ++i) {
      const int64_t old = d[i];
      d[i] = Sat32(((old * fb) >> 7) + x[i]);
      x[i] = Sat32((old * out) >> 7);
    }
    delay->currentBlock[ch] = (delay->currentBlock[ch] + 1) % delay->blocks[ch];
  }
}
