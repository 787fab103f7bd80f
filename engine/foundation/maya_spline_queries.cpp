// The inverse queries of a keyframed curve: the times of a value, flat segments, filters of time
// lists that keep the times where the curve moves, and turning points.
#include <algorithm>
#include <cmath>

#include "engine/foundation/curves.hpp"
#include "engine/foundation/maya_spline.hpp"

namespace {

constexpr float kSnap = 0.002f;
constexpr float kFlat = 1e-5f;

template <int N>
void SortTimes(SCurveTimes<N>& list) {
  std::sort(list.times, list.times + list.count);
}

}  // namespace

void CMayaSpline::FindValueInSegment(float x, std::int32_t i, SCurveTimes<3>& list) {
  const CMayaSplineKnot& k0 = knots_[i];
  const CMayaSplineKnot& k1 = knots_[i + 1];
  if (k0.outType == kTangentStep) {
    if (std::fabs(k0.value - x) < kSnap) {
      list.Add(k0.time);
      list.Add(k1.time);
    }
    SortTimes(list);
    return;
  }
  const SCubic c = SegmentCubic(i);
  double roots[3];
  int n = CMath::SolveCubicD(static_cast<double>(c.a0) - x, c.a1, c.a2, c.a3, 1.1920929e-7, roots);
  if (n == -1) {
    if (!(std::fabs(k0.value - x) < kSnap)) return;
    roots[0] = 0.0;
    roots[1] = static_cast<double>(k1.time) - k0.time;
    n = 2;
  }
  for (int r = 0; r < n; ++r) {
    float t = k0.time + static_cast<float>(roots[r]);
    if (std::fabs(t - k0.time) < kSnap) t = k0.time;
    if (std::fabs(t - k1.time) < kSnap) t = k1.time;
    if (k0.time <= t && t <= k1.time) list.Add(t);
  }
  SortTimes(list);
}

SCurveTimes<8> CMayaSpline::FindValueTimes(float x) {
  SCurveTimes<8> all;
  for (std::int32_t i = 0; i + 1 < knots_.size(); ++i) {
    SCurveTimes<3> seg;
    FindValueInSegment(x, i, seg);
    for (int k = 0; k < seg.count; ++k) all.Add(seg.times[k]);
  }
  SCurveTimes<8> kept;
  for (int k = 0; k < all.count; ++k) {
    if (kept.count == 0 || std::fabs(all.times[k] - kept.times[kept.count - 1]) >= kSnap) kept.Add(all.times[k]);
  }
  return kept;
}

float CMayaSpline::FindFirstValueTime(float x) {
  for (std::int32_t i = 0; i + 1 < knots_.size(); ++i) {
    SCurveTimes<3> seg;
    FindValueInSegment(x, i, seg);
    if (seg.count > 0) return seg.times[0];
  }
  return -1.0f;
}

float CMayaSpline::FindLastValueTime(float x) {
  for (std::int32_t i = knots_.size() - 2; i >= 0; --i) {
    SCurveTimes<3> seg;
    FindValueInSegment(x, i, seg);
    if (seg.count > 0) return seg.times[seg.count - 1];
  }
  return -1.0f;
}

bool CMayaSpline::IsSegmentConstant(std::int32_t i) {
  if (i < 0 || i > knots_.size() - 2) return false;
  CVector2f in0, t0, t1, out1;
  KnotTangents(i, in0, t0);
  KnotTangents(i + 1, t1, out1);
  const float v0 = knots_[i].value;
  const float v1 = knots_[i + 1].value;
  // The curve is read as a 0-to-1 fraction: a slope that would leave [0, 1] counts as flat.
  if (std::fabs(v0) < kFlat && t0.y < 0.0f) t0.y = 0.0f;
  if (std::fabs(v0 - 1.0f) < kFlat && t0.y > 0.0f) t0.y = 0.0f;
  if (std::fabs(v1) < kFlat && t1.y > 0.0f) t1.y = 0.0f;
  if (std::fabs(v1 - 1.0f) < kFlat && t1.y < 0.0f) t1.y = 0.0f;
  if (knots_[i].outType == kTangentStep) return true;
  return std::fabs(v0 - v1) < kFlat && std::fabs(t0.y) < kFlat && std::fabs(t1.y) < kFlat;
}

SCurveTimes<8> CMayaSpline::KeepMovingTimesForward(const SCurveTimes<8>& times) {
  SCurveTimes<8> out;
  if (knots_.size() < 2) return out;
  for (int k = 0; k < times.count; ++k) {
    const float t = times.times[k];
    for (std::int32_t i = 0; i + 1 < knots_.size(); ++i) {
      const float start = knots_[i].time;
      const float end = knots_[i + 1].time;
      if (std::fabs(t - start) < kSnap) {
        out.Add(t);
        if (!IsSegmentConstant(i)) break;
      } else if (std::fabs(t - end) < kSnap || (start <= t && t <= end)) {
        if (!IsSegmentConstant(i)) out.Add(t);
        break;
      }
    }
  }
  return out;
}

SCurveTimes<8> CMayaSpline::KeepMovingTimesBackward(const SCurveTimes<8>& times) {
  SCurveTimes<8> out;
  if (knots_.size() < 2) return out;
  for (int k = 0; k < times.count; ++k) {
    const float t = times.times[k];
    for (std::int32_t i = knots_.size() - 2; i >= 0; --i) {
      const float start = knots_[i].time;
      const float end = knots_[i + 1].time;
      const bool nearEnd = std::fabs(t - end) < kSnap;
      if (!(std::fabs(t - start) < kSnap || nearEnd || (start <= t && t <= end))) continue;
      if (!IsSegmentConstant(i)) {
        out.Add(t);
        break;
      }
      if (!nearEnd) break;
      out.Add(t);
    }
  }
  return out;
}

void CMayaSpline::FindSegmentExtremes(std::int32_t i, SCurveExtremes& list) {
  const CMayaSplineKnot& k0 = knots_[i];
  const CMayaSplineKnot& k1 = knots_[i + 1];
  if (k0.outType == kTangentLinear) {
    list.Add(k0.time, k0.value);
    list.Add(k1.time, k1.value);
  } else if (k0.outType == kTangentStep) {
    list.Add(k0.time, k0.value);
    list.Add(k1.time, k0.value);
  } else {
    const SCubic c = SegmentCubic(i);
    float r[2];
    if (CMath::SolveQuadratic(3.0f * c.a3, 2.0f * c.a2, c.a1, r[0], r[1])) {
      for (float u : r) {
        float t = u + k0.time;
        if (std::fabs(u) < kSnap) t = k0.time;
        if (std::fabs(t - k1.time) < kSnap) t = k1.time;
        const float start = knots_[i].time;
        const float end = knots_[i + 1].time;
        if (start <= t && t <= end) list.Add(t, GetValue(t));
      }
    }
  }
  std::sort(list.pairs, list.pairs + list.count, [](const SCurveExtremes::SPair& a, const SCurveExtremes::SPair& b) {
    return a.time < b.time || (a.time == b.time && a.value < b.value);
  });
}

SCurveExtremes::SPair CMayaSpline::FindMaxAbsValue() {
  SCurveExtremes::SPair best{0.0f, 0.0f};
  for (std::int32_t i = 0; i + 1 < knots_.size(); ++i) {
    SCurveExtremes list;
    FindSegmentExtremes(i, list);
    for (int k = 0; k < list.count; ++k) {
      if (std::fabs(list.pairs[k].value) > best.value) best = {list.pairs[k].time, std::fabs(list.pairs[k].value)};
    }
  }
  return best;
}
