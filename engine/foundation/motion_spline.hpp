#pragma once
// A 3-D path through a list of points, parameterised by distance travelled along it and, through
// a fixed duration, by time: five curve kinds, open or closed into a loop, over a table of
// cumulative arc lengths filled when the points are set.
#include <cstdint>

#include "engine/foundation/matrix.hpp"
#include "engine/foundation/rstl/vector.hpp"
#include "engine/foundation/vector_math.hpp"

enum EMotionSplineKind : std::int32_t {
  kMotionCatmullRom = 0,
  kMotionBSpline = 1,
  kMotionLinear = 2,
  kMotionBezier = 3,
  kMotionBisectorHermite = 4,
};

class CMotionSpline {
 public:
  struct SSegmentPoints {
    CVector3f p[4];
  };

  CMotionSpline(bool closed, float duration, std::int32_t kind);
  virtual ~CMotionSpline() = default;
  CMotionSpline(const CMotionSpline&) = default;
  CMotionSpline& operator=(const CMotionSpline&) = default;

  float SetPoints(const rstl::vector<CVector3f>& points);
  CVector3f GetControlPoint(std::int32_t i) const;
  void SetControlPoint(std::int32_t i, const CVector3f& p, bool recompute);
  CVector3f GetKnotPosition(std::int32_t i) const;
  void SetKnotPosition(std::int32_t i, const CVector3f& p, bool recompute);
  void SetPoint(std::int32_t i, const CVector3f& p, bool recompute);
  std::int32_t WrapControlIndex(std::int32_t i) const { return WrapIndex(i, controlPoints_.size()); }
  std::int32_t WrapKnotIndex(std::int32_t i) const { return WrapIndex(i, knotPositions_.size()); }
  void Translate(const CVector3f& offset);
  void RotateAbout(const CQuaternion& rotation, const CVector3f& pivot);

  float UpdateLengths();
  float GetLengthAtPoint(std::int32_t i) const;
  float GetTimeAtPoint(std::int32_t i) const { return GetLengthAtPoint(i) / totalLength_ * duration_; }
  std::int32_t FindSegmentByDistance(float d) const;
  std::int32_t FindSegmentByTime(float t) const { return FindSegmentByDistance(DistanceAtTime(t)); }
  // The distance reduced into the path: clamped on an open path, wrapped on a closed one.
  float ClampDistance(float d) const;
  CVector3f GetPointAtDistance(float d) const;
  CVector3f GetPointAtTime(float t) const { return GetPointAtDistance(DistanceAtTime(t)); }
  CVector3f GetDirectionAtDistance(float d) const;
  CVector3f GetDirectionAtTime(float t) const;
  float FindNearestDistance(const CVector3f& point, float hint) const;
  CVector3f EvaluateSegment(std::int32_t i, float t) const;
  SSegmentPoints GetSegmentControlPoints(std::int32_t i) const;
  float ParameterAtDistance(float d, std::int32_t i) const;
  // The length of a cubic Bezier by subdivision until chord and polygon agree.
  static float BezierLength(const CVector3f& p0, const CVector3f& p1, const CVector3f& p2, const CVector3f& p3);

  float GetTotalLength() const { return totalLength_; }
  float GetDuration() const { return duration_; }
  bool IsClosed() const { return closed_; }
  void SetClosed(bool closed) { closed_ = closed; }
  std::int32_t GetKind() const { return kind_; }
  std::int32_t GetControlPointCount() const { return controlPoints_.size(); }
  std::int32_t GetKnotCount() const { return knotPositions_.size(); }

 private:
  std::int32_t WrapIndex(std::int32_t i, std::int32_t n) const;
  float DistanceAtTime(float t) const;
  float SegmentLength(std::int32_t i) const;
  CVector3f EvaluateKind(const SSegmentPoints& s, float t) const;
  float NearestOnSegments(const CVector3f& point, float hint, const rstl::vector<std::int32_t>& knots,
                          const rstl::vector<float>& dists) const;

  rstl::vector<CVector3f> controlPoints_;
  rstl::vector<CVector3f> knotPositions_;
  rstl::vector<float> knotDistances_;
  float totalLength_ = 0.0f;
  float duration_ = 0.0f;
  bool closed_ = false;
  std::int32_t kind_ = kMotionCatmullRom;
};
