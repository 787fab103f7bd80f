// Timed position and target paths with blended orientations, and the camera path's curves.
#include "engine/foundation/path_spline.hpp"

#include <algorithm>

CSpline::CSpline(float duration, std::uint32_t flags, const CMayaSpline& positionTime, const CMayaSpline& targetTime,
                 std::int32_t positionKind, std::int32_t targetKind)
    : positionPath_(false, duration, positionKind),
      positionTime_(positionTime),
      targetPath_(false, duration, targetKind),
      targetTime_(targetTime),
      duration_(duration),
      flags_(flags) {
  if (flags & kPositionClosed) positionPath_.SetClosed(true);
  if (flags & kTargetClosed) targetPath_.SetClosed(true);
}

void CSpline::Initialize(const rstl::vector<CVector3f>& positions, const rstl::vector<CQuaternion>& orientations,
                         const rstl::vector<CVector3f>& targets) {
  positionPath_.SetPoints(positions);
  targetPath_.SetPoints(targets);
  orientations_.clear();
  orientations_.reserve(orientations.size());
  for (const CQuaternion& q : orientations) orientations_.push_back(q);
}

CVector3f CSpline::GetPositionAtTime(float t) {
  if (positionPath_.GetControlPointCount() == 0) return kZeroVector3f;
  return positionPath_.GetPointAtTime(duration_ * positionTime_.GetValue(t));
}

CVector3f CSpline::GetPositionAtDistance(float d) const {
  if (positionPath_.GetKnotCount() == 0) return kZeroVector3f;
  return positionPath_.GetPointAtDistance(d);
}

CVector3f CSpline::GetTargetAtTime(float t) {
  const float at = duration_ * ((flags_ & kTargetTimedByPosition) ? positionTime_ : targetTime_).GetValue(t);
  if ((flags_ & kTargetFromPosition) && positionPath_.GetKnotCount() > 0) return positionPath_.GetPointAtTime(at);
  if (targetPath_.GetKnotCount() > 0) return targetPath_.GetPointAtTime(at);
  return kZeroVector3f;
}

CVector3f CSpline::GetTargetAtDistance(float d) const {
  if ((flags_ & kTargetFromPosition) && positionPath_.GetKnotCount() > 0) return positionPath_.GetPointAtDistance(d);
  if (targetPath_.GetKnotCount() > 0) return targetPath_.GetPointAtDistance(d);
  return kZeroVector3f;
}

CQuaternion CSpline::OrientationAt(std::int32_t knot) const {
  if (knot < 0 || knot >= orientations_.size()) return CQuaternion();
  return orientations_[knot];
}

CQuaternion CSpline::Blend(std::int32_t i, float at, float (CMotionSpline::*mark)(std::int32_t) const,
                           float span) const {
  const std::int32_t j = positionPath_.WrapKnotIndex(i + 1);
  const float mi = (positionPath_.*mark)(i);
  const float d = j < i ? span - mi + (positionPath_.*mark)(j) : (positionPath_.*mark)(j) - mi;
  if (!(d >= 0.01f)) return OrientationAt(i);
  const float s = std::clamp((at - mi) / d, 0.0f, 1.0f);
  CQuaternion q0 = OrientationAt(i);
  const CQuaternion q1 = OrientationAt(j);
  if (q1.Dot(q0) < 0.0f) q0 = {-q0.w, -q0.v};
  return CQuaternion::Slerp(q0, q1, s);
}

CQuaternion CSpline::GetOrientationAtTime(float t) {
  const std::int32_t k = positionPath_.GetKnotCount();
  if (k == 0) return CQuaternion();
  if (k == 1) return OrientationAt(0);
  const float at = positionTime_.GetValue(t) * duration_;
  return Blend(positionPath_.FindSegmentByTime(at), at, &CMotionSpline::GetTimeAtPoint, duration_);
}

CQuaternion CSpline::GetOrientationAtDistance(float d) const {
  const std::int32_t k = positionPath_.GetKnotCount();
  if (k == 0) return CQuaternion();
  if (k == 1) return OrientationAt(0);
  return Blend(positionPath_.FindSegmentByDistance(d), d, &CMotionSpline::GetLengthAtPoint,
               positionPath_.GetTotalLength());
}

CGameCameraSpline::CGameCameraSpline(float duration, std::uint32_t flags, const CMayaSpline& positionTime,
                                     const CMayaSpline& targetTime, const CMayaSpline& fov, const CMayaSpline& roll,
                                     std::int32_t positionKind, std::int32_t targetKind)
    : CSpline(duration, flags, positionTime, targetTime, positionKind, targetKind), fov_(fov), roll_(roll) {}

float CGameCameraSpline::GetFovAtDistance(float d) {
  float total = 0.0f;
  if (GetTargetPath().GetControlPointCount() > 0) {
    total = GetTargetPath().GetTotalLength();
  } else if (GetPositionPath().GetControlPointCount() > 0) {
    total = GetPositionPath().GetTotalLength();
  } else {
    return fov_.GetValue(0.0f);
  }
  return fov_.GetValue(d / total * GetDuration());
}
