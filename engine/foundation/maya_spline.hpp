#pragma once
// The keyframed scalar curve of script data: knots with in and out tangents, one cubic per
// segment, infinity modes before and after the knots and a clamp or wrap of the value; and the
// inverse queries motion controllers ask of it.
#include <cstdint>

#include "engine/foundation/rstl/vector.hpp"
#include "engine/foundation/vector_math.hpp"

class CInputStream;

enum ETangentType : std::uint8_t { kTangentLinear = 0, kTangentFlat, kTangentSmooth, kTangentStep, kTangentClamped, kTangentFixed };
enum EInfinityType : std::int32_t { kInfinityConstant = 0, kInfinityLinear, kInfinityCycle, kInfinityCycleRelative, kInfinityOscillate };
enum EClampMode : std::int32_t { kClampNone = 0, kClampClamp, kClampWrap };

struct CMayaSplineKnot {
  float time = 0.0f;
  float value = 0.0f;
  std::uint8_t inType = kTangentLinear;
  std::uint8_t outType = kTangentLinear;
  bool dirty = true;
  CVector2f inTangent;
  CVector2f outTangent;

  CMayaSplineKnot() = default;
  // A Fixed side gets the tangent (3 cos angle, 3 sin angle); the others start at zero.
  CMayaSplineKnot(float t, float v, std::uint8_t in, std::uint8_t out, float inAngle, float outAngle);
  // The tangents, computed first (and kept) when the knot is dirty; either neighbour may be null.
  void GetTangents(const CMayaSplineKnot* prev, const CMayaSplineKnot* next, CVector2f& in, CVector2f& out);
};

// A fixed-capacity list of curve times; adding to a full list does nothing.
template <int N>
struct SCurveTimes {
  std::int32_t count = 0;
  float times[N] = {};
  void Add(float t) {
    if (count < N) times[count++] = t;
  }
};

struct SCurveExtremes {
  struct SPair {
    float time;
    float value;
  };
  std::int32_t count = 0;
  SPair pairs[8] = {};
  void Add(float t, float v) {
    if (count < 8) pairs[count++] = {t, v};
  }
};

class CMayaSpline {
 public:
  // The smallest knot record on disk: time, value and the two tangent types.
  static constexpr std::uint32_t kMinKnotBytes = 10;

  CMayaSpline() = default;
  // The disk form; a knot count beyond what the bytes left can hold reads only the knots present.
  explicit CMayaSpline(CInputStream& in);
  CMayaSpline(const rstl::vector<CMayaSplineKnot>& knots, std::int32_t clampMode, std::int32_t preInfinity,
              std::int32_t postInfinity, float clampMin, float clampMax);
  // A straight ramp through two smooth knots, constant outside.
  static CMayaSpline FromTwoPoints(float t0, float v0, float t1, float v1);

  float GetValue(float t);
  const rstl::vector<CMayaSplineKnot>& GetKnots() const { return knots_; }
  std::int32_t GetKnotCount() const { return knots_.size(); }
  float GetMaximumTime() const;
  float GetDuration() const;
  void ReserveKnots(std::int32_t n) { knots_.reserve(n); }
  void SetPreInfinity(std::int32_t mode) { preInfinity_ = mode; }
  void SetPostInfinity(std::int32_t mode) { postInfinity_ = mode; }
  std::int32_t GetClampMode() const { return clampMode_; }
  float GetClampMin() const { return clampMin_; }
  float GetClampMax() const { return clampMax_; }

  // Inverse queries.
  void FindValueInSegment(float x, std::int32_t segment, SCurveTimes<3>& list);
  SCurveTimes<8> FindValueTimes(float x);
  float FindFirstValueTime(float x);
  float FindLastValueTime(float x);
  bool IsSegmentConstant(std::int32_t segment);
  SCurveTimes<8> KeepMovingTimesForward(const SCurveTimes<8>& times);
  SCurveTimes<8> KeepMovingTimesBackward(const SCurveTimes<8>& times);
  void FindSegmentExtremes(std::int32_t segment, SCurveExtremes& list);
  SCurveExtremes::SPair FindMaxAbsValue();

 private:
  struct SCubic {
    float a3, a2, a1, a0;
  };
  void ResetCache();
  float GetUnclampedValue(float t);
  // The value on the segments, found by the remembered segment or a binary search.
  float SearchValue(float t);
  float ApplyClamp(float v) const;
  float InfinityValue(float t, bool before);
  float SegmentValue(std::int32_t segment, float t);
  SCubic SegmentCubic(std::int32_t segment);
  void KnotTangents(std::int32_t i, CVector2f& in, CVector2f& out);

  std::int32_t preInfinity_ = kInfinityConstant;
  std::int32_t postInfinity_ = kInfinityConstant;
  rstl::vector<CMayaSplineKnot> knots_;
  std::int32_t clampMode_ = kClampNone;
  float clampMin_ = 0.0f;
  float clampMax_ = 0.0f;
  std::int32_t currentSegment_ = -1;
  std::int32_t cachedSegment_ = -1;
  bool cachedIsStep_ = false;
  float cachedStart_ = 0.0f;
  SCubic cached_{};
};
