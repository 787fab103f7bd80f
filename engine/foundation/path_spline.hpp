#pragma once
// Timed paths: a position path and a target path, each driven through time by its own curve, with
// one orientation per position point to blend between; and the scripted camera's path, which adds
// field-of-view and roll curves.
#include <cstdint>

#include "engine/foundation/matrix.hpp"
#include "engine/foundation/maya_spline.hpp"
#include "engine/foundation/motion_spline.hpp"
#include "engine/foundation/rstl/vector.hpp"

class CSpline {
 public:
  enum EFlags : std::uint32_t {
    kPositionClosed = 1,
    kTargetClosed = 2,
    kTargetTimedByPosition = 4,
    kTargetFromPosition = 8,
  };

  CSpline(float duration, std::uint32_t flags, const CMayaSpline& positionTime, const CMayaSpline& targetTime,
          std::int32_t positionKind, std::int32_t targetKind);
  virtual ~CSpline() = default;

  void Initialize(const rstl::vector<CVector3f>& positions, const rstl::vector<CQuaternion>& orientations,
                  const rstl::vector<CVector3f>& targets);
  float GetDuration() const { return duration_; }
  float GetPositionPathLength() const { return positionPath_.GetTotalLength(); }
  CMotionSpline& GetPositionPath() { return positionPath_; }
  CMotionSpline& GetTargetPath() { return targetPath_; }
  CMayaSpline& GetPositionTimeCurve() { return positionTime_; }
  CMayaSpline& GetTargetTimeCurve() { return targetTime_; }
  std::int32_t GetPositionKnotCount() const { return positionPath_.GetKnotCount(); }
  std::int32_t GetTargetKnotCount() const { return targetPath_.GetKnotCount(); }

  CVector3f GetPositionAtTime(float t);
  CVector3f GetPositionAtDistance(float d) const;
  CVector3f GetTargetAtTime(float t);
  CVector3f GetTargetAtDistance(float d) const;
  CQuaternion GetOrientationAtTime(float t);
  CQuaternion GetOrientationAtDistance(float d) const;
  float FindNearestPositionDistance(const CVector3f& point, float hint) const {
    return positionPath_.FindNearestDistance(point, hint);
  }
  float ClampPositionDistance(float d) const { return positionPath_.ClampDistance(d); }

 private:
  // The orientation of a knot; a list shorter than the path gives the identity past its end.
  CQuaternion OrientationAt(std::int32_t knot) const;
  CQuaternion Blend(std::int32_t i, float at, float (CMotionSpline::*mark)(std::int32_t) const, float span) const;

  CMotionSpline positionPath_;
  CMayaSpline positionTime_;
  CMotionSpline targetPath_;
  CMayaSpline targetTime_;
  rstl::vector<CQuaternion> orientations_;
  float duration_;
  std::uint32_t flags_;
};

class CGameCameraSpline : public CSpline {
 public:
  CGameCameraSpline(float duration, std::uint32_t flags, const CMayaSpline& positionTime,
                    const CMayaSpline& targetTime, const CMayaSpline& fov, const CMayaSpline& roll,
                    std::int32_t positionKind, std::int32_t targetKind);

  float GetFovAtTime(float t) { return fov_.GetValue(t); }
  float GetFovAtDistance(float d);
  float GetRollAtTime(float t) { return roll_.GetValue(t); }

 private:
  CMayaSpline fov_;
  CMayaSpline roll_;
};
