// Motion paths: points, arc-length tables, distance and time queries, nearest distance.
#include "engine/foundation/motion_spline.hpp"

#include <algorithm>
#include <cmath>

#include "engine/foundation/curves.hpp"

namespace {

constexpr float kSnap = 0.001f;
constexpr CVector3f kForward{0.0f, 1.0f, 0.0f};
// Halvings of a Bezier segment: finite control points converge long before this.
constexpr int kMaxBezierDepth = 16;

float Clamp01(float t) { return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t); }

CVector3f CatmullRomSpeedVector(const CVector3f& p0, const CVector3f& p1, const CVector3f& p2, const CVector3f& p3,
                                float t) {
  return (p2 - p0) * 0.5f + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * t +
         (-p0 + p1 * 3.0f - p2 * 3.0f + p3) * (1.5f * t * t);
}

float BezierLengthAt(const CVector3f& p0, const CVector3f& p1, const CVector3f& p2, const CVector3f& p3, int depth) {
  const float chord = (p3 - p0).Magnitude();
  const float polygon = (p1 - p0).Magnitude() + (p2 - p1).Magnitude() + (p3 - p2).Magnitude();
  const float gap = chord - polygon;
  if (gap * gap < 0.1f || depth >= kMaxBezierDepth) return (chord + polygon) / 2.0f;
  const CVector3f a = (p0 + p1) * 0.5f;
  const CVector3f b = (p1 + p2) * 0.5f;
  const CVector3f c = (p2 + p3) * 0.5f;
  const CVector3f d = (a + b) * 0.5f;
  const CVector3f e = (b + c) * 0.5f;
  const CVector3f mid = (d + e) * 0.5f;
  return BezierLengthAt(p0, a, d, mid, depth + 1) + BezierLengthAt(mid, e, c, p3, depth + 1);
}

}  // namespace

CMotionSpline::CMotionSpline(bool closed, float duration, std::int32_t kind)
    : duration_(duration), closed_(closed), kind_(kind) {}

std::int32_t CMotionSpline::WrapIndex(std::int32_t i, std::int32_t n) const {
  if (n <= 0) return 0;
  const auto u = static_cast<std::uint32_t>(i);
  const auto un = static_cast<std::uint32_t>(n);
  return static_cast<std::int32_t>(closed_ ? u % un : std::min(u, un - 1));
}

float CMotionSpline::SetPoints(const rstl::vector<CVector3f>& points) {
  const std::int32_t n = points.size();
  controlPoints_.clear();
  controlPoints_.reserve(n);
  knotPositions_.clear();
  const bool passesThrough = kind_ == kMotionCatmullRom || kind_ == kMotionLinear || kind_ == kMotionBisectorHermite;
  if (n == 2 || passesThrough) {
    knotPositions_.reserve(n);
    for (const CVector3f& p : points) {
      controlPoints_.push_back(p);
      knotPositions_.push_back(p);
    }
  } else if (kind_ == kMotionBSpline || kind_ == kMotionBezier) {
    for (const CVector3f& p : points) controlPoints_.push_back(p);
    knotPositions_.reserve(n);
    for (std::int32_t j = 0; j < n; ++j) knotPositions_.push_back(EvaluateSegment(j, 0.0f));
  }
  return UpdateLengths();
}

CVector3f CMotionSpline::GetControlPoint(std::int32_t i) const {
  if (controlPoints_.empty()) return kZeroVector3f;
  return controlPoints_[WrapControlIndex(i)];
}

void CMotionSpline::SetControlPoint(std::int32_t i, const CVector3f& p, bool recompute) {
  if (controlPoints_.empty()) return;
  controlPoints_[WrapControlIndex(i)] = p;
  if (recompute) UpdateLengths();
}

CVector3f CMotionSpline::GetKnotPosition(std::int32_t i) const {
  if (knotPositions_.empty()) return kZeroVector3f;
  return knotPositions_[WrapKnotIndex(i)];
}

void CMotionSpline::SetKnotPosition(std::int32_t i, const CVector3f& p, bool recompute) {
  if (knotPositions_.empty()) return;
  knotPositions_[WrapKnotIndex(i)] = p;
  if (recompute) UpdateLengths();
}

void CMotionSpline::SetPoint(std::int32_t i, const CVector3f& p, bool recompute) {
  SetKnotPosition(i, p, false);
  SetControlPoint(i, p, recompute);
}

void CMotionSpline::Translate(const CVector3f& offset) {
  for (CVector3f& p : knotPositions_) p += offset;
  for (CVector3f& p : controlPoints_) p += offset;
}

void CMotionSpline::RotateAbout(const CQuaternion& rotation, const CVector3f& pivot) {
  for (CVector3f& p : knotPositions_) p = pivot + rotation.Transform(p - pivot);
  for (CVector3f& p : controlPoints_) p = pivot + rotation.Transform(p - pivot);
}

CMotionSpline::SSegmentPoints CMotionSpline::GetSegmentControlPoints(std::int32_t i) const {
  const std::int32_t n = controlPoints_.size();
  const rstl::vector<CVector3f>& P = controlPoints_;
  SSegmentPoints s;
  if (n == 0) return s;
  if (n == 1) {
    s.p[0] = s.p[1] = s.p[2] = s.p[3] = P[0];
    return s;
  }
  if (n == 2) {
    s.p[0] = s.p[1] = P[0];
    s.p[2] = s.p[3] = P[1];
    return s;
  }
  const bool bezier = kind_ == kMotionBezier;
  const std::int32_t first = bezier ? i : i - 1;
  for (int k = 0; k < 4; ++k) {
    const std::int32_t j = first + k;
    if (j < 0) {
      s.p[k] = bezier ? P[0] : closed_ ? P[((j % n) + n) % n] : P[0] * 2.0f - P[1];
    } else if (j >= n) {
      if (closed_) {
        s.p[k] = bezier ? P[0] : P[j % n];
      } else {
        s.p[k] = bezier ? P[n - 1] : P[n - 1] * 2.0f - P[n - 2];
      }
    } else {
      s.p[k] = P[j];
    }
  }
  return s;
}

CVector3f CMotionSpline::EvaluateKind(const SSegmentPoints& s, float t) const {
  switch (kind_) {
    case kMotionCatmullRom:
      return CMath::CatmullRomPoint(s.p[0], s.p[1], s.p[2], s.p[3], t);
    case kMotionBSpline:
      return CMath::BSplinePoint(s.p[0], s.p[1], s.p[2], s.p[3], t);
    case kMotionLinear:
      return s.p[1] + (s.p[2] - s.p[1]) * t;
    case kMotionBezier:
      return CMath::BezierPoint(s.p[0], s.p[1], s.p[2], s.p[3], t);
    case kMotionBisectorHermite:
      return CMath::BisectorHermitePoint(s.p[0], s.p[1], s.p[2], s.p[3], t);
    default:
      return kZeroVector3f;
  }
}

CVector3f CMotionSpline::EvaluateSegment(std::int32_t i, float t) const {
  const std::int32_t n = controlPoints_.size();
  if (n == 0) return kZeroVector3f;
  i = std::clamp(i, 0, n - 1);
  t = Clamp01(t);
  if (n == 2) {
    const CVector3f& from = controlPoints_[i];
    return from + (controlPoints_[1 - i] - from) * t;
  }
  if (n == 1) return controlPoints_[0];
  return EvaluateKind(GetSegmentControlPoints(kind_ == kMotionBezier ? i / 3 * 3 : i), t);
}

float CMotionSpline::BezierLength(const CVector3f& p0, const CVector3f& p1, const CVector3f& p2, const CVector3f& p3) {
  return BezierLengthAt(p0, p1, p2, p3, 0);
}

float CMotionSpline::SegmentLength(std::int32_t i) const {
  static constexpr float kNodes[5] = {0.5f, 0.23076534f, 0.76923466f, 0.046910077f, 0.95308995f};
  static constexpr float kWeights[5] = {0.5688889f, 0.47862867f, 0.47862867f, 0.23692688f, 0.23692688f};
  const SSegmentPoints s = GetSegmentControlPoints(i);
  if (kind_ == kMotionBisectorHermite && !(s.p[2] - s.p[1]).IsFiniteNonZero()) return 0.0f;
  float sum = 0.0f;
  for (int k = 0; k < 5; ++k) {
    const float t = kNodes[k];
    CVector3f v;
    if (kind_ == kMotionCatmullRom) {
      v = CatmullRomSpeedVector(s.p[0], s.p[1], s.p[2], s.p[3], t);
    } else if (kind_ == kMotionBSpline) {
      v = CMath::BSplineDerivative(s.p[0], s.p[1], s.p[2], s.p[3], t);
    } else {
      v = CMath::BisectorHermiteDerivative(s.p[0], s.p[1], s.p[2], s.p[3], t);
    }
    sum += kWeights[k] * v.Magnitude();
  }
  return sum * 0.5f;
}

float CMotionSpline::UpdateLengths() {
  const std::int32_t n = controlPoints_.size();
  const rstl::vector<CVector3f>& P = controlPoints_;
  knotDistances_.clear();
  knotDistances_.reserve(n);
  float sum = 0.0f;
  if (n == 1) {
    knotDistances_.push_back(0.0f);
  } else if (n == 2) {
    const float len = (P[1] - P[0]).Magnitude();
    knotDistances_.push_back(0.0f);
    knotDistances_.push_back(len);
    sum = closed_ ? len * 2.0f : len;
  } else if (n > 2 && kind_ == kMotionBezier) {
    rstl::vector<float> starts;
    for (std::int32_t a = 0; a < n - 1; a += 3) {
      starts.push_back(sum);
      const SSegmentPoints s = GetSegmentControlPoints(a);
      sum += BezierLength(s.p[0], s.p[1], s.p[2], s.p[3]);
    }
    for (std::int32_t j = 0; j < n - 1; ++j) knotDistances_.push_back(starts[j / 3]);
    knotDistances_.push_back(sum);
  } else if (n > 2) {
    for (std::int32_t i = 0; i < n - 1; ++i) {
      knotDistances_.push_back(sum);
      sum += kind_ == kMotionLinear ? (P[i + 1] - P[i]).Magnitude() : SegmentLength(i);
    }
    knotDistances_.push_back(sum);
    if (closed_) sum += kind_ == kMotionLinear ? (P[0] - P[n - 1]).Magnitude() : SegmentLength(n - 1);
  }
  totalLength_ = sum;
  return sum;
}

float CMotionSpline::GetLengthAtPoint(std::int32_t i) const {
  if (knotDistances_.empty()) return 0.0f;
  return knotDistances_[WrapIndex(i, knotDistances_.size())];
}

std::int32_t CMotionSpline::FindSegmentByDistance(float d) const {
  const std::int32_t m = knotDistances_.size();
  if (m == 0) return 0;
  std::int32_t low = 0;
  std::int32_t high = m - 1;
  while (low <= high) {
    const std::int32_t mid = (low + high) / 2;
    const float dm = knotDistances_[mid];
    if (std::fabs(d - dm) < kSnap) return mid;
    if (d < dm) {
      high = mid - 1;
    } else if (d > dm) {
      low = mid + 1;
    } else {
      break;  // NaN compares with nothing
    }
  }
  if (d >= totalLength_) return closed_ ? 0 : m - 1;
  if (d <= 0.0f) return 0;
  return std::clamp(low - 1, 0, m - 1);
}

float CMotionSpline::ClampDistance(float d) const {
  if (std::fabs(d) < kSnap) return 0.0f;
  if (!closed_) return std::clamp(d, 0.0f, totalLength_);
  if (std::fabs(d - totalLength_) < kSnap) return 0.0f;
  // One remainder in place of repeated subtraction: ends for a total of 0 and for distances so
  // large that subtracting the total changes nothing.
  if (!(totalLength_ > 0.0f) || !std::isfinite(d) || !std::isfinite(totalLength_)) return 0.0f;
  float r = std::fmod(d, totalLength_);
  if (r < 0.0f) r += totalLength_;
  if (r >= totalLength_) r = 0.0f;
  return r;
}

float CMotionSpline::DistanceAtTime(float t) const {
  if (std::fabs(duration_) < 1e-5f) return 0.0f;
  float r = t / duration_;
  if (std::fabs(r) > 1.0f) r = r > 0.0f ? 1.0f : -1.0f;
  return r * totalLength_;
}

float CMotionSpline::ParameterAtDistance(float d, std::int32_t i) const {
  float s = GetLengthAtPoint(i);
  CVector3f prev = EvaluateSegment(i, 0.0f);
  float t = 0.0f;
  for (int k = 0; k < 10; ++k) {
    t = std::clamp(t + 0.1f, -1.0f, 1.0f);
    const CVector3f pt = EvaluateSegment(i, t);
    const float step = (pt - prev).Magnitude();
    const float next = s + step;
    if (d <= next || std::fabs(next - d) < kSnap) {
      if (std::fabs(step) < 1e-5f) return t - 0.1f;
      return (t - 0.1f) + Clamp01((d - s) / step) * 0.1f;
    }
    s = next;
    prev = pt;
  }
  if (i == 0 && d >= totalLength_ && kind_ != kMotionBezier) return 0.0f;
  return 1.0f;
}

CVector3f CMotionSpline::GetPointAtDistance(float d) const {
  const std::int32_t k = knotPositions_.size();
  if (k == 0) return kZeroVector3f;
  if (k == 1) return knotPositions_[0];
  if (std::fabs(d) < kSnap) d = 0.0f;
  if (std::fabs(d - totalLength_) < kSnap) d = totalLength_;
  std::int32_t i = FindSegmentByDistance(d);
  if (k == 2) {
    CVector3f p0 = GetControlPoint(0);
    CVector3f p1 = GetControlPoint(1);
    float t;
    if (!closed_) {
      t = d / totalLength_;
    } else {
      const float h = totalLength_ / 2.0f;
      if (d > GetLengthAtPoint(1)) {
        std::swap(p0, p1);
        if (d > h) d -= h;
      }
      t = d / h;
    }
    return p0 + (p1 - p0) * Clamp01(t);
  }
  if (kind_ == kMotionBezier) i = i / 3 * 3;
  return EvaluateKind(GetSegmentControlPoints(i), ParameterAtDistance(d, i));
}

CVector3f CMotionSpline::GetDirectionAtDistance(float d) const {
  if (std::fabs(d) < kSnap) d = 0.0f;
  if (std::fabs(d - totalLength_) < kSnap) d = totalLength_;
  std::int32_t i = FindSegmentByDistance(d);
  if (kind_ == kMotionBezier) i = i / 3 * 3;
  CVector3f dir;
  if (controlPoints_.size() == 2) {
    dir = controlPoints_[1] - controlPoints_[0];
    if (closed_ && d > totalLength_ / 2.0f) dir = -dir;
  } else {
    const float t = ParameterAtDistance(d, i);
    const SSegmentPoints s = GetSegmentControlPoints(i);
    switch (kind_) {
      case kMotionCatmullRom:
        dir = CMath::CatmullRomDerivative(s.p[0], s.p[1], s.p[2], s.p[3], t);
        break;
      case kMotionBSpline:
        dir = CMath::BSplineDerivative(s.p[0], s.p[1], s.p[2], s.p[3], t);
        break;
      case kMotionLinear:
        dir = s.p[2] - s.p[1];
        break;
      case kMotionBezier:
        return CMath::BezierDerivative(s.p[0], s.p[1], s.p[2], s.p[3], t);
      case kMotionBisectorHermite:
        dir = CMath::BisectorHermiteDerivative(s.p[0], s.p[1], s.p[2], s.p[3], t);
        break;
      default:
        break;
    }
  }
  return dir.IsFiniteNonZero() ? dir.Normalized() : kForward;
}

CVector3f CMotionSpline::GetDirectionAtTime(float t) const {
  const float r = std::fabs(duration_) < 1e-5f ? 0.0f : Clamp01(t / duration_);
  return GetDirectionAtDistance(r * totalLength_);
}

float CMotionSpline::FindNearestDistance(const CVector3f& point, float hint) const {
  const std::int32_t k = knotPositions_.size();
  if (k < 2) return 0.0f;
  if (k == 2) {
    const CVector3f u = knotPositions_[1] - knotPositions_[0];
    if (!u.IsNormalizable()) return 0.0f;
    return (point - knotPositions_[0]).Dot(u.Normalized());
  }
  rstl::vector<std::int32_t> knots;
  rstl::vector<float> dists;
  if (kind_ == kMotionBezier) {
    for (std::int32_t a = 0; a < k; a += 3) {
      knots.push_back(a);
      dists.push_back(knotDistances_[a]);
    }
    if (closed_) {
      knots.push_back(0);
      dists.push_back(totalLength_);
    }
    dists[dists.size() - 1] = totalLength_;
  } else {
    for (std::int32_t a = 0; a < k; ++a) {
      knots.push_back(a);
      dists.push_back(knotDistances_[a]);
    }
  }
  return NearestOnSegments(point, hint, knots, dists);
}

float CMotionSpline::NearestOnSegments(const CVector3f& point, float hint, const rstl::vector<std::int32_t>& knots,
                                       const rstl::vector<float>& dists) const {
  const std::int32_t m = knots.size();
  if (m < 2) return 0.0f;
  auto at = [&](std::int32_t j) { return knotPositions_[knots[j]]; };
  const bool wrapSegment = closed_ && kind_ != kMotionBezier;
  const std::int32_t segments = wrapSegment ? m : m - 1;
  float bestErr = 10000.0f;
  float bestGap = 10000.0f;
  float bestD = -1.0f;
  for (std::int32_t j = 0; j < segments; ++j) {
    const bool closing = j == m - 1;
    const CVector3f ki = at(j);
    const CVector3f ki1 = at(closing ? 0 : j + 1);
    CVector3f prev;
    if (j > 0) {
      prev = at(j - 1);
    } else {
      prev = closed_ ? at(m - 1) : at(0) * 2.0f - at(1);
    }
    CVector3f next;
    if (j + 2 < m) {
      next = at(j + 2);
    } else if (closed_) {
      next = at((j + 2) % m);
    } else {
      next = at(m - 1) * 2.0f - at(m - 2);
    }
    CVector3f a = (ki1 - ki) + (ki - prev);
    if (a.IsNormalizable()) a.Normalize();
    CVector3f b = (ki - ki1) + (ki1 - next);
    if (b.IsNormalizable()) b.Normalize();
    const CVector3f u = (ki1 - ki).Normalized();
    const float ca = std::clamp(a.Dot(u), -1.0f, 1.0f);
    const float cb = std::clamp(b.Dot(-u), -1.0f, 1.0f);
    const float da = a.Dot(point - ki) / ca;
    const float db = b.Dot(point - ki1) / cb;
    float s = da / std::fabs(da + db);
    if (!closed_ && j == 0 && s < 0.0f) s = 0.0f;
    if (!closed_ && j == segments - 1 && s > 1.0f) s = 1.0f;
    if (std::fabs(s) < kSnap) s = 0.0f;
    if (std::fabs(s - 1.0f) < kSnap) s = 1.0f;
    if (!(s >= 0.0f && s <= 1.0f)) continue;
    const float d0 = dists[j];
    const float d1 = closing ? totalLength_ : dists[j + 1];
    const float dist = d0 + s * (d1 - d0);
    const CVector3f diff = point - GetPointAtDistance(dist);
    const float err = diff.IsNormalizable() ? diff.Magnitude() : 0.0f;
    float gap = std::fabs(dist - hint);
    if (closed_) gap = std::min(gap, totalLength_ - gap);
    if (std::fabs(err - bestErr) < kSnap) {
      if (gap < bestGap) {
        bestErr = err;
        bestGap = gap;
        bestD = dist;
      }
    } else if (err < bestErr) {
      bestErr = err;
      bestGap = gap;
      bestD = dist;
    }
  }
  return bestD < 0.0f ? 0.0f : bestD;
}
