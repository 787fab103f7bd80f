#include "musyx/synth_math.hpp"

#include <cmath>

#include "musyx/musyx_hw.hpp"

namespace {

constexpr uint16_t kLibraryCurve[129] = {
    0,     1,     5,     13,    23,    37,    54,    73,    96,    122,   151,   183,   218,   257,   299,   344,   392,
    444,   498,   557,   618,   683,   751,   823,   898,   977,   1059,  1145,  1234,  1326,  1423,  1523,  1626,  1733,
    1844,  1959,  2077,  2199,  2325,  2455,  2588,  2725,  2866,  3012,  3161,  3314,  3471,  3632,  3797,  3966,  4140,
    4317,  4499,  4685,  4875,  5070,  5268,  5472,  5679,  5891,  6108,  6328,  6554,  6783,  7018,  7257,  7501,  7749,
    8002,  8260,  8522,  8790,  9062,  9339,  9622,  9909,  10201, 10498, 10800, 11108, 11420, 11738, 12061, 12389, 12723,
    13062, 13406, 13756, 14111, 14472, 14839, 15211, 15589, 15972, 16361, 16757, 17157, 17564, 17977, 18396, 18821, 19252,
    19689, 20132, 20582, 21037, 21500, 21968, 22443, 22925, 23413, 23908, 24409, 24917, 25432, 25954, 26482, 27018, 27560,
    28109, 28666, 29230, 29800, 30379, 30965, 31557, 32158, 32767, 32767};

struct Tables {
  float up[128];
  float down[128];
  float squared[129];
  float library[129];
  int16_t sine[1024];
  Tables() {
    for (int k = 0; k < 128; ++k) {
      up[k] = static_cast<float>(std::exp2(k / 12.0));
      down[k] = static_cast<float>(std::exp2(-k / 12.0));
    }
    for (int i = 0; i < 129; ++i) squared[i] = static_cast<float>((i / 127.0) * (i / 127.0));
    squared[127] = squared[128] = 1.0f;
    for (int i = 0; i < 129; ++i) library[i] = kLibraryCurve[i] / 32767.0f;
    for (int i = 0; i < 1024; ++i) sine[i] = static_cast<int16_t>(std::trunc(4096.0 * std::sin(2.0 * M_PI * i / 4096.0)));
  }
};
const Tables& T() {
  static const Tables t;
  return t;
}

constexpr float kFront[4] = {0.0f, 0.7079f, 1.0f, 1.0f};
constexpr float kRear[4] = {0.575f, 0.7079f, 1.0f, 1.0f};

// Linear interpolation in a table at x (integer part the index, fraction the weight).
float Lerp(const float* table, int size, float x) {
  if (x <= 0.0f) return table[0];
  int i = static_cast<int>(x);
  if (i >= size - 1) return table[size - 1];
  const float f = x - static_cast<float>(i);
  return table[i] + (table[i + 1] - table[i]) * f;
}

float CurveAt(const float* curve, float level) { return Lerp(curve, 129, level * 127.0f); }

uint32_t g_seed = 1;  // guarded by the library lock

}  // namespace

uint32_t SampleRatio(uint8_t key, uint32_t sampleInfo) {
  uint32_t root = 64, rate = 22050;
  if (sampleInfo != 0xFFFFFFFFu) {
    root = sampleInfo >> 24;
    rate = sampleInfo & 0xFFFFFF;
  }
  float x = static_cast<float>(rate);
  if (key > root) x *= T().up[(key - root) & 127];
  else if (key < root) x *= T().down[(root - key) & 127];
  return static_cast<uint32_t>(static_cast<int32_t>(x * 4096.0f / static_cast<float>(kDspSampleRate)));
}

uint32_t NextSemitone(uint32_t ratio) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<float>(ratio & 0xFFFF) * 1.0594631f));
}

uint32_t PitchStep(uint32_t sampleInfo, uint32_t pitch) {
  const uint32_t r = SampleRatio(static_cast<uint8_t>((pitch >> 16) & 0x7F), sampleInfo);
  uint32_t result = r << 16;
  const uint32_t frac = pitch & 0xFFFF;
  if (frac != 0) result += frac * ((NextSemitone(r & 0xFFFF) & 0xFFFF) - (r & 0xFFFF));
  return result;
}

int32_t PortamentoStep(PortamentoState& v, int32_t target, uint32_t elapsedUnits) {
  if (!v.enabled || v.time <= v.elapsed || v.time - v.elapsed <= 255) return target;
  const int32_t before = v.current;
  const int64_t remaining = static_cast<int64_t>((v.time - v.elapsed) >> 8);
  const int64_t next = before + static_cast<int64_t>(elapsedUnits) * ((target - before) >> 8) / remaining;
  const bool shortOf = before <= target ? next < target : next > target;
  if (shortOf) {
    v.current = static_cast<int32_t>(next);
    v.elapsed += elapsedUnits;
    return v.current;
  }
  v.current = target;
  v.elapsed = v.time;
  return target;
}

void ComputePanGains(uint8_t curve, float gains[9], float level, uint32_t pan, uint32_t surroundPan, float auxA,
                     float auxB, bool narrow, bool fourSpeaker) {
  const float* table = curve ? T().squared : T().library;
  const float vol = CurveAt(table, level);
  constexpr float kPanScale = 2.0f / static_cast<float>(0x7E0000);
  const bool centreSurround = pan == 0x800000;
  const float p = centreSurround ? 0.0f : static_cast<float>(pan > 0x10000 ? pan - 0x10000 : 0) * kPanScale;
  const float s = centreSurround ? 2.0f : static_cast<float>(surroundPan > 0x10000 ? surroundPan - 0x10000 : 0) * kPanScale;
  const float pn = narrow ? (p - 1.0f) * 0.76604f + 1.0f : p;
  auto bus = [&](float v, float* out) {
    out[0] = v * Lerp(kFront, 4, 2.0f - pn) * Lerp(kFront, 4, 2.0f - s);
    out[1] = v * Lerp(kFront, 4, pn) * Lerp(kFront, 4, 2.0f - s);
    out[2] = v * Lerp(kFront, 4, s) * 0.7079f;
  };
  bus(vol, gains);
  bus(CurveAt(table, auxA), gains + 3);
  if (!fourSpeaker) {
    bus(CurveAt(table, auxB), gains + 6);
    return;
  }
  gains[2] = 0.0f;
  gains[6] = vol * Lerp(kFront, 4, s) * Lerp(kRear, 4, 2.0f - p);
  gains[7] = vol * Lerp(kFront, 4, s) * Lerp(kRear, 4, p);
  gains[8] = 0.0f;
}

uint32_t Random16() {
  g_seed *= 0xA8351D63u;
  return g_seed >> 6;
}
void SeedRandom(uint32_t seed) { g_seed = seed; }

int16_t SineLookup(uint32_t phase) {
  const uint32_t i = phase & 0xFFF;
  const int16_t* t = T().sine;
  if (i < 1024) return t[i];
  if (i < 2048) return t[1023 - (i & 0x3FF)];
  if (i < 3072) return static_cast<int16_t>(-t[i & 0x3FF]);
  return static_cast<int16_t>(-t[1023 - (i & 0x3FF)]);
}

MxVec3 TransformPoint(const float m[12], const MxVec3& p) {
  return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[9], m[3] * p.x + m[4] * p.y + m[5] * p.z + m[10],
          m[6] * p.x + m[7] * p.y + m[8] * p.z + m[11]};
}

float Normalize(MxVec3& v) {
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (len != 0.0f) {
    v.x /= len;
    v.y /= len;
    v.z /= len;
  }
  return len;
}

MxVec3 Cross(const MxVec3& a, const MxVec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void InvertTransform(float out[12], const float m[12]) {
  const float c00 = m[4] * m[8] - m[5] * m[7], c01 = m[5] * m[6] - m[3] * m[8], c02 = m[3] * m[7] - m[4] * m[6];
  const float det = m[0] * c00 + m[1] * c01 + m[2] * c02;
  const float inv = det != 0.0f ? 1.0f / det : 0.0f;
  float r[9] = {c00 * inv,
                (m[2] * m[7] - m[1] * m[8]) * inv,
                (m[1] * m[5] - m[2] * m[4]) * inv,
                c01 * inv,
                (m[0] * m[8] - m[2] * m[6]) * inv,
                (m[2] * m[3] - m[0] * m[5]) * inv,
                c02 * inv,
                (m[1] * m[6] - m[0] * m[7]) * inv,
                (m[0] * m[4] - m[1] * m[3]) * inv};
  const float tx = m[9], ty = m[10], tz = m[11];
  for (int i = 0; i < 9; ++i) out[i] = r[i];
  out[9] = -(r[0] * tx + r[1] * ty + r[2] * tz);
  out[10] = -(r[3] * tx + r[4] * ty + r[5] * tz);
  out[11] = -(r[6] * tx + r[7] * ty + r[8] * tz);
}

float SquareRoot(float x) { return std::sqrt(x); }
float Cosine(float x) { return std::cos(x); }
