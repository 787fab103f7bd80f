#include "engine/foundation/vector_math.hpp"

#include "engine/foundation/streams.hpp"

const CVector2f kZeroVector2f(0.0f, 0.0f);
const CVector3f kZeroVector3f(0.0f, 0.0f, 0.0f);

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

float ReduceAngle(float x) {
  if (std::fabs(x) > kPi) {
    const auto turns = static_cast<int>(x * 0.15915494f);
    x = x + static_cast<float>(turns) * -kTwoPi;
    if (x > kPi) x = x - kTwoPi;
    else if (x < -kPi) x = x + kTwoPi;
  }
  return x;
}

bool ComponentFinite(float v) { return (std::bit_cast<std::uint32_t>(v) & 0x7F800000u) != 0x7F800000u; }

template <typename V>
float AngleOf(const V& a, const V& b) {
  const float ma = a.Magnitude();
  const float mb = b.Magnitude();
  if (!(ma > kEpsilon) || !(mb > kEpsilon)) return 0.0f;
  float q = a.Dot(b) / (ma * mb);
  if (q < -1.0f) q = -1.0f;
  else if (q > 1.0f) q = 1.0f;
  return std::acos(q);
}

}  // namespace

float CMath::FastSinR(float x) {
  x = ReduceAngle(x);
  const float x2 = x * x;
  const float x3 = x2 * x;
  const float x5 = x3 * x2;
  const float x7 = x5 * x2;
  return 0.99980587f * x - 0.16621658f * x3 + 0.008087108f * x5 - 0.000152977f * x7;
}

float CMath::FastCosR(float x) {
  x = ReduceAngle(x);
  const float s = x * x;
  return 1.0f - 0.49998003f * s + 0.041620344f * s * s - 0.0013636103f * s * s * s + 2.0169435e-5f * s * s * s * s;
}

float CMath::FastAcosR(float x) {
  if (std::fabs(x) > 0.925f) return std::acos(x);
  const float x2 = x * x;
  const float x3 = x2 * x;
  const float x5 = x3 * x2;
  const float x7 = x5 * x2;
  return 1.5707964f - 0.9982272f * x - 0.20586604f * x3 + 0.114254236f * x5 - 0.29697824f * x7;
}

std::uint32_t CMath::HighestBitIndex(std::uint32_t n) {
  // Each halving step takes its decision from the sign of (limit - n).
  auto step = [&n](std::uint32_t limit, std::uint32_t shift) {
    const std::uint32_t s = static_cast<std::uint32_t>(static_cast<std::int32_t>(limit - n) >> 31) & shift;
    n >>= s;
    return s;
  };
  std::uint32_t r = step(0xFFFF, 16);
  n &= 0xFFFF;  // the later steps look at 16 bits
  r |= step(0xFF, 8);
  r |= step(0xF, 4);
  r |= step(0x3, 2);
  r |= step(0x1, 1);
  return r;
}

std::uint32_t CMath::FloorPowerOfTwo(std::uint32_t n) { return n == 0 ? 0 : 1u << HighestBitIndex(n); }

float CMath::CosineEase(float t, float power) {
  if (t < 0.0f) t = 0.0f;
  else if (t > 1.0f) t = 1.0f;
  const float base = (std::cos(t * kPi) + 1.0f) * 0.5f;
  return static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(power)));
}

float CMath::MotionProfile(float x, int mode, float accel, float decelStart, float from, float to, float peak) {
  auto clamp01 = [](float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; };
  x = clamp01(x);
  const float a = clamp01(accel);
  const float d = clamp01(decelStart);
  float r = x;
  if (mode == 1) {
    if (a >= x) r = peak * x * x / (2.0f * a);
    else if (x >= d) r = (a * peak * 0.5f + (d - a) * peak) - (((x - d) / (1.0f - d)) * peak * 0.5f - peak) * (x - d);
    else r = (x - a) * peak + a * 0.5f * peak;
  } else if (mode == 0) {
    const float A = 2.0f * a / kPi;
    const float D = 2.0f * (1.0f - d) / kPi;
    const float T = d + A - a + D;
    if (a >= x) r = A * (std::sin(x / a * 1.5707964f - 1.5707964f) + 1.0f) / T;
    else if (x >= d) r = (std::sin((x - d) / (1.0f - d) * 1.5707964f) * D + (d + A - a)) / T;
    else r = (A + x - a) / T;
  }
  const float lo = from - to >= 0.0f ? to : from;
  const float hi = from - to >= 0.0f ? from : to;
  return lo + clamp01(r) * (hi - lo);
}

float CeilF(float x) {
  const float f = std::floor(x);
  return f == x ? x : f + 1.0f;
}

float CVector2f::AngleBetween(const CVector2f& a, const CVector2f& b) { return AngleOf(a, b); }
float CVector3f::AngleBetween(const CVector3f& a, const CVector3f& b) { return AngleOf(a, b); }

CVector3f::CVector3f(CInputStream& in) {
  x = in.ReadFloat();
  y = in.ReadFloat();
  z = in.ReadFloat();
}

void CVector3f::Write(COutputStream& out) const {
  out.WriteFloat(x);
  out.WriteFloat(y);
  out.WriteFloat(z);
}

CVector3f CVector3f::NormalizedOrZero() const {
  if (x == 0.0f && y == 0.0f && z == 0.0f) return kZeroVector3f;
  return Normalized();
}

bool CVector3f::IsFinite() const { return ComponentFinite(x) && ComponentFinite(y) && ComponentFinite(z); }

bool CVector3f::IsFiniteNonZero() const {
  if (!IsFinite()) return false;
  return std::fabs(x) >= kEpsilon || std::fabs(y) >= kEpsilon || std::fabs(z) >= kEpsilon;
}

CVector3f CVector3f::RotateToward(const CVector3f& a, const CVector3f& b, float angle) {
  const CVector3f n = a.Cross(b).Normalized();
  return a * CMath::CosD(angle) + n.Cross(a) * CMath::SinD(angle);
}

bool Float4ApproxEquals(const float* a, const float* b, float eps) {
  for (int i = 0; i < 4; ++i)
    if (!(std::fabs(a[i] - b[i]) < eps)) return false;
  return true;
}

bool Float4Equals(const float* a, const float* b) {
  for (int i = 0; i < 4; ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}
