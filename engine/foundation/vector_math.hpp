#pragma once
// The engine's vector value types and scalar helpers. The world's axes are X right, Y forward,
// Z up. Arithmetic is single precision unless a type says otherwise; division by a scalar is a
// multiplication by its reciprocal.
#include <bit>
#include <cmath>
#include <cstdint>

class CInputStream;
class COutputStream;

// The smallest magnitude a vector may have before it counts as zero (2^-23).
inline constexpr float kEpsilon = std::bit_cast<float>(0x34000000u);
// The smallest squared magnitude that can be normalised.
inline constexpr float kNormalizeMinMagSquared = std::bit_cast<float>(0x10FD87B5u);

namespace CMath {
inline float SqrtF(float x) { return std::sqrt(x); }
inline double SqrtD(double x) { return std::sqrt(x); }
inline float InvSqrtF(float x) { return static_cast<float>(1.0 / SqrtD(static_cast<double>(x))); }
// Sine and cosine in double precision, rounded to float.
inline float SinD(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
inline float CosD(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }
float FastSinR(float x);
float FastCosR(float x);
float FastAcosR(float x);
std::uint32_t HighestBitIndex(std::uint32_t n);
std::uint32_t FloorPowerOfTwo(std::uint32_t n);
float CosineEase(float t, float power);
float MotionProfile(float x, int mode, float accel, float decelStart, float from, float to, float peak);
}  // namespace CMath

float CeilF(float x);

struct CVector2f {
  float x = 0.0f;
  float y = 0.0f;

  constexpr CVector2f() = default;
  constexpr CVector2f(float ax, float ay) : x(ax), y(ay) {}
  float MagSquared() const { return x * x + y * y; }
  float Magnitude() const { return CMath::SqrtF(MagSquared()); }
  CVector2f Normalized() const { return *this * (1.0f / Magnitude()); }
  void Normalize() { *this = Normalized(); }
  float Dot(const CVector2f& o) const { return x * o.x + y * o.y; }
  static float AngleBetween(const CVector2f& a, const CVector2f& b);
  static bool ApproxEquals(const CVector2f& a, const CVector2f& b, float eps) {
    return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps;
  }

  CVector2f operator+(const CVector2f& o) const { return {x + o.x, y + o.y}; }
  CVector2f operator-(const CVector2f& o) const { return {x - o.x, y - o.y}; }
  CVector2f operator*(float s) const { return {x * s, y * s}; }
  CVector2f operator/(float s) const { return *this * (1.0f / s); }
  CVector2f& operator+=(const CVector2f& o) { return *this = *this + o; }
  CVector2f& operator-=(const CVector2f& o) { return *this = *this - o; }
  CVector2f& operator*=(float s) { return *this = *this * s; }
  CVector2f& operator/=(float s) { return *this = *this / s; }
  bool operator==(const CVector2f& o) const { return x == o.x && y == o.y; }
};
inline CVector2f operator*(float s, const CVector2f& v) { return v * s; }
extern const CVector2f kZeroVector2f;

struct CVector2i {
  std::int32_t x = 0;
  std::int32_t y = 0;
  constexpr CVector2i() = default;
  constexpr CVector2i(std::int32_t ax, std::int32_t ay) : x(ax), y(ay) {}
  CVector2i operator+(const CVector2i& o) const { return {x + o.x, y + o.y}; }
  CVector2i operator-(const CVector2i& o) const { return {x - o.x, y - o.y}; }
  CVector2i operator*(std::int32_t s) const { return {x * s, y * s}; }
  CVector2i operator/(std::int32_t s) const { return {x / s, y / s}; }
  bool operator==(const CVector2i& o) const { return x == o.x && y == o.y; }
};

struct CVector3f {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  constexpr CVector3f() = default;
  constexpr CVector3f(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
  // Three big-endian floats.
  explicit CVector3f(CInputStream& in);
  void Write(COutputStream& out) const;

  float MagSquared() const { return x * x + y * y + z * z; }
  float Magnitude() const { return CMath::SqrtF(MagSquared()); }
  // The reciprocal magnitude is taken in double precision, so tiny vectors normalise too.
  CVector3f Normalized() const {
    const double m = CMath::SqrtD(static_cast<double>(x) * x + static_cast<double>(y) * y + static_cast<double>(z) * z);
    return *this * static_cast<float>(1.0 / m);
  }
  void Normalize() { *this = Normalized(); }
  CVector3f NormalizedOrZero() const;
  bool IsFinite() const;
  bool IsNormalizable() const { return IsFinite() && MagSquared() >= kNormalizeMinMagSquared; }
  bool IsFiniteNonZero() const;
  float Dot(const CVector3f& o) const { return x * o.x + y * o.y + z * o.z; }
  CVector3f Cross(const CVector3f& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
  static float AngleBetween(const CVector3f& a, const CVector3f& b);
  static bool ApproxEquals(const CVector3f& a, const CVector3f& b, float eps) {
    return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps && std::fabs(a.z - b.z) < eps;
  }
  static bool IsWithin(const CVector3f& a, const CVector3f& b, float eps) {
    return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps;
  }
  static CVector3f RotateToward(const CVector3f& a, const CVector3f& b, float angle);

  CVector3f operator+(const CVector3f& o) const { return {x + o.x, y + o.y, z + o.z}; }
  CVector3f operator-(const CVector3f& o) const { return {x - o.x, y - o.y, z - o.z}; }
  CVector3f operator-() const { return {-x, -y, -z}; }
  CVector3f operator*(float s) const { return {x * s, y * s, z * s}; }
  CVector3f operator/(float s) const { return *this * (1.0f / s); }
  CVector3f& operator+=(const CVector3f& o) { return *this = *this + o; }
  CVector3f& operator-=(const CVector3f& o) { return *this = *this - o; }
  CVector3f& operator*=(float s) { return *this = *this * s; }
  CVector3f& operator/=(float s) { return *this = *this / s; }
  bool operator==(const CVector3f& o) const { return x == o.x && y == o.y && z == o.z; }
  float operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
};
static_assert(sizeof(CVector3f) == 12);
inline CVector3f operator*(float s, const CVector3f& v) { return v * s; }
inline float Dot(const CVector3f& a, const CVector3f& b) { return a.Dot(b); }
inline CVector3f Cross(const CVector3f& a, const CVector3f& b) { return a.Cross(b); }
extern const CVector3f kZeroVector3f;

// A point of a triangle from its barycentric weights.
inline CVector3f BarycentricPoint(const CVector3f& p0, const CVector3f& p1, const CVector3f& p2, const CVector3f& w) {
  return p0 * w.x + p1 * w.y + p2 * w.z;
}

struct CVector3i {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  constexpr CVector3i() = default;
  constexpr CVector3i(std::int32_t ax, std::int32_t ay, std::int32_t az) : x(ax), y(ay), z(az) {}
  bool operator==(const CVector3i& o) const { return x == o.x && y == o.y && z == o.z; }
};

struct CVector3d {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  constexpr CVector3d() = default;
  constexpr CVector3d(double ax, double ay, double az) : x(ax), y(ay), z(az) {}
  explicit constexpr CVector3d(const CVector3f& v) : x(v.x), y(v.y), z(v.z) {}
  double MagSquared() const { return x * x + y * y + z * z; }
  double Magnitude() const { return CMath::SqrtD(MagSquared()); }
  CVector3d Normalized() const { return (1.0 / Magnitude()) * *this; }
  CVector3f AsFloat() const { return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)}; }
  double Dot(const CVector3d& o) const { return x * o.x + y * o.y + z * o.z; }
  CVector3d Cross(const CVector3d& o) const { return {y * o.z - o.y * z, z * o.x - o.z * x, x * o.y - o.x * y}; }
  CVector3d operator+(const CVector3d& o) const { return {x + o.x, y + o.y, z + o.z}; }
  CVector3d operator-(const CVector3d& o) const { return {x - o.x, y - o.y, z - o.z}; }
  CVector3d operator-() const { return {-x, -y, -z}; }
  friend CVector3d operator*(double s, const CVector3d& v) { return {s * v.x, s * v.y, s * v.z}; }
};

// Two vectors and a flags byte; the scan display's constant tables are built from these.
struct SVectorPairFlags {
  CVector3f first;
  CVector3f second;
  std::uint8_t flags = 0;
  SVectorPairFlags(float ax, float ay, float az, float bx, float by, float bz, bool flag0, bool flag1)
      : first(ax, ay, az), second(bx, by, bz) {
    flags = static_cast<std::uint8_t>((flags & ~3u) | (flag0 ? 1u : 0u) | (flag1 ? 2u : 0u));
  }
};

bool Float4ApproxEquals(const float* a, const float* b, float eps);
bool Float4Equals(const float* a, const float* b);
