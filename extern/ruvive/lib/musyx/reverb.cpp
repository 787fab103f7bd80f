// The standard and high-quality reverbs, and the library's set-up, update and release calls
// around them.

#include <cmath>
#include <cstring>

#include "musyx/musyx_fx.hpp"

namespace {

constexpr uint32_t kAllpassLengths[2] = {435, 151};
constexpr uint32_t kHighThirdAllpass[3] = {49, 75, 69};
constexpr uint32_t kCombLengths[3] = {1791, 2001, 2335};

bool CreateLine(ReverbDelayLine& line, uint32_t n) {
  line = ReverbDelayLine();
  line.buffer = static_cast<float*>(AllocSynthMemory(n * sizeof(float)));
  if (!line.buffer) return false;
  std::memset(line.buffer, 0, n * sizeof(float));
  line.length = n;
  line.read = 2;
  return true;
}

void FreeLine(ReverbDelayLine& line) {
  FreeSynthMemory(line.buffer);
  line = ReverbDelayLine();
}

inline void Write(ReverbDelayLine& l, float x) {
  l.buffer[l.write] = x;
  if (++l.write == l.length) l.write = 0;
}
inline float Read(ReverbDelayLine& l) {
  l.last = l.buffer[l.read];
  if (++l.read == l.length) l.read = 0;
  return l.last;
}

bool InRange(float x, float lo, float hi) { return x >= lo && x <= hi; }

bool ValidParameters(float coloration, float time, float mix, float damping, float preDelay) {
  return InRange(coloration, 0.0f, 1.0f) && InRange(time, 0.01f, 10.0f) && InRange(mix, 0.0f, 1.0f) &&
         InRange(damping, 0.0f, 1.0f) && InRange(preDelay, 0.0f, 0.1f);
}

void FreeAll(ReverbState& s) {
  for (ReverbChannel& ch : s.channels) {
    for (auto& l : ch.allpass) FreeLine(l);
    for (auto& l : ch.comb) FreeLine(l);
    FreeSynthMemory(ch.preDelay);
    ch.preDelay = nullptr;
  }
}

bool Create(ReverbState* state, bool high, float coloration, float time, float mix, float damping, float preDelay,
            float crosstalk) {
  if (!ValidParameters(coloration, time, mix, damping, preDelay)) return false;
  if (high && !InRange(crosstalk, 0.0f, 1.0f)) return false;
  ReverbState s;
  s.high = high;
  s.coloration = coloration;
  s.mix = mix;
  s.crosstalk = high ? crosstalk : 0.0f;
  s.damping = 1.0f - (std::fmax(damping, 0.05f) * 0.8f + 0.05f);
  const float t = time * 32000.0f;
  s.combGain[0] = std::pow(10.0f, -5367.0f / t);
  s.combGain[1] = std::pow(10.0f, -5997.0f / t);
  s.combGain[2] = std::pow(10.0f, -6999.0f / t);
  s.preDelayLength = static_cast<uint32_t>(static_cast<int32_t>(preDelay * 32000.0f));
  bool ok = true;
  for (int c = 0; c < 3 && ok; ++c) {
    ReverbChannel& ch = s.channels[c];
    ok = CreateLine(ch.allpass[0], kAllpassLengths[0]) && CreateLine(ch.allpass[1], kAllpassLengths[1]) &&
         CreateLine(ch.comb[0], kCombLengths[0]) && CreateLine(ch.comb[1], kCombLengths[1]);
    if (ok && high) ok = CreateLine(ch.comb[2], kCombLengths[2]) && CreateLine(ch.allpass[2], kHighThirdAllpass[c]);
    if (ok && s.preDelayLength) {
      ch.preDelay = static_cast<int32_t*>(AllocSynthMemory(s.preDelayLength * sizeof(int32_t)));
      ok = ch.preDelay != nullptr;
      if (ok) std::memset(ch.preDelay, 0, s.preDelayLength * sizeof(int32_t));
    }
  }
  if (!ok) {
    FreeAll(s);
    return false;
  }
  *state = s;
  return true;
}

void RunChannel(ReverbState& s, ReverbChannel& ch, int32_t* samples) {
  const float a = s.coloration, d = s.damping, w = 0.6f * s.mix;
  const int combs = s.high ? 3 : 2;
  for (int i = 0; i < kDspFrameSamples; ++i) {
    const float x = static_cast<float>(samples[i]);
    float y = x;
    if (s.preDelayLength) {
      y = static_cast<float>(ch.preDelay[ch.preDelayPos]);
      ch.preDelay[ch.preDelayPos] = samples[i];
      if (++ch.preDelayPos == s.preDelayLength) ch.preDelayPos = 0;
    }
    for (int j = 0; j < combs; ++j) Write(ch.comb[j], s.combGain[j] * ch.comb[j].last + y);
    float sum = 0.0f;
    for (int j = 0; j < combs; ++j) sum += Read(ch.comb[j]);
    const float p = ch.allpass[0].last;
    const float w1 = a * p + sum;
    Write(ch.allpass[0], w1);
    Read(ch.allpass[0]);
    float o = p - a * w1;
    ReverbDelayLine* last = &ch.allpass[1];
    if (s.high) {
      const float p2 = ch.allpass[1].last;
      const float w2 = o + a * p2;
      Write(ch.allpass[1], w2);
      Read(ch.allpass[1]);
      o = p2 - a * w2;
      last = &ch.allpass[2];
    }
    ch.lowpass = d * ch.lowpass + 0.3f * o;
    const float p3 = last->last;
    const float w3 = a * p3 + ch.lowpass;
    Write(*last, w3);
    Read(*last);
    const float o3 = p3 - a * w3;
    samples[i] = static_cast<int32_t>(x * (0.6f - w) + o3 * w);
  }
}

bool LinesReady(const ReverbState& s) {
  for (const ReverbChannel& ch : s.channels) {
    if (!ch.allpass[0].buffer || !ch.allpass[1].buffer || !ch.comb[0].buffer || !ch.comb[1].buffer) return false;
    if (s.high && (!ch.allpass[2].buffer || !ch.comb[2].buffer)) return false;
  }
  return true;
}

}  // namespace

bool CreateStandardReverb(ReverbState* state, float coloration, float time, float mix, float damping, float preDelay) {
  return Create(state, false, coloration, time, mix, damping, preDelay, 0.0f);
}

bool CreateHighReverb(ReverbState* state, float coloration, float time, float mix, float damping, float preDelay,
                      float crosstalk) {
  return Create(state, true, coloration, time, mix, damping, preDelay, crosstalk);
}

bool ModifyStandardReverb(ReverbState* state, float coloration, float time, float mix, float damping, float preDelay) {
  if (!ValidParameters(coloration, time, mix, damping, preDelay)) return false;
  FreeAll(*state);
  return Create(state, false, coloration, time, mix, damping, preDelay, 0.0f);
}

bool ModifyHighReverb(ReverbState* state, float coloration, float time, float mix, float damping, float preDelay,
                      float crosstalk) {
  if (!ValidParameters(coloration, time, mix, damping, preDelay) || !InRange(crosstalk, 0.0f, 1.0f)) return false;
  FreeAll(*state);
  return Create(state, true, coloration, time, mix, damping, preDelay, crosstalk);
}

void FreeStandardReverb(ReverbState* state) { FreeAll(*state); }
void FreeHighReverb(ReverbState* state) { FreeAll(*state); }

void RunStandardReverb(int32_t* buffer, ReverbState* state) {
  if (!LinesReady(*state)) return;
  for (int c = 0; c < 3; ++c) RunChannel(*state, state->channels[c], buffer + c * kDspFrameSamples);
}

void RunHighReverb(int32_t* left, int32_t* right, int32_t* surround, ReverbState* state) {
  if (!LinesReady(*state)) return;
  const float c = state->crosstalk;
  if (c != 0.0f) {
    const float keep = 1.0f - c / 2.0f, cross = c / 2.0f;
    for (int i = 0; i < kDspFrameSamples; ++i) {
      const float l = static_cast<float>(left[i]), r = static_cast<float>(right[i]);
      left[i] = static_cast<int32_t>(l * keep + r * cross);
      right[i] = static_cast<int32_t>(l * cross + r * keep);
    }
  }
  RunChannel(*state, state->channels[0], left);
  RunChannel(*state, state->channels[1], right);
  RunChannel(*state, state->channels[2], surround);
}

// ---- Library calls ------------------------------------------------------------------------------
// Updates rebuild the lines the audio thread runs, so they hold the library lock throughout.

bool mxReverbStdSetUp(ReverbStdRecord* r) {
  DspLockGuard lock;
  r->tempDisable = 0;
  return CreateStandardReverb(&r->state, r->coloration, r->time, r->mix, r->damping, r->preDelay);
}

bool mxReverbStdUpdate(ReverbStdRecord* r) {
  DspLockGuard lock;
  r->tempDisable = 1;
  const bool ok = ModifyStandardReverb(&r->state, r->coloration, r->time, r->mix, r->damping, r->preDelay);
  r->tempDisable = 0;
  return ok;
}

bool mxReverbStdRelease(ReverbStdRecord* r) {
  DspLockGuard lock;
  FreeStandardReverb(&r->state);
  return true;
}

void mxReverbStdProcess(uint8_t reason, void* data, void* user) {
  auto* r = static_cast<ReverbStdRecord*>(user);
  if (reason != 0 || r->tempDisable) return;
  auto* b = static_cast<DspAuxBuffers*>(data);
  if (!LinesReady(r->state)) return;
  RunChannel(r->state, r->state.channels[0], b->left);
  RunChannel(r->state, r->state.channels[1], b->right);
  RunChannel(r->state, r->state.channels[2], b->surround);
}

bool mxReverbHiSetUp(ReverbHiRecord* r) {
  DspLockGuard lock;
  r->tempDisable = 0;
  return CreateHighReverb(&r->state, r->coloration, r->time, r->mix, r->damping, r->preDelay, r->crosstalk);
}

bool mxReverbHiUpdate(ReverbHiRecord* r) {
  DspLockGuard lock;
  r->tempDisable = 1;
  const bool ok = ModifyHighReverb(&r->state, r->coloration, r->time, r->mix, r->damping, r->preDelay, r->crosstalk);
  r->tempDisable = 0;
  return ok;
}

bool mxReverbHiRelease(ReverbHiRecord* r) {
  DspLockGuard lock;
  FreeHighReverb(&r->state);
  return true;
}

void mxReverbHiProcess(uint8_t reason, void* data, void* user) {
  auto* r = static_cast<ReverbHiRecord*>(user);
  if (reason != 0 || r->tempDisable) return;
  auto* b = static_cast<DspAuxBuffers*>(data);
  RunHighReverb(b->left, b->right, b->surround, &r->state);
}
