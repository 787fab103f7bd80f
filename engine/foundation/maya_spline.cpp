// Keyframed scalar curves: reading, lazy tangents, segment cubics, infinity modes and clamping.
#include "engine/foundation/maya_spline.hpp"

#include <algorithm>
#include <cmath>

#include "engine/foundation/basics.hpp"
#include "engine/foundation/streams.hpp"

namespace {

constexpr float kVerticalSlope = 5729578.0f;
constexpr float kClampedFlatDelta = 0.05f;
constexpr float kMinSpan = 1e-4f;

void FixUpTangent(CVector2f& v) {
  if (v.x < 0.0f) v.x = 0.0f;
  const float len = v.Magnitude();
  if (len != 0.0f) v = v / len;
  if (v.x == 0.0f && v.y != 0.0f) v = {1e-4f, v.y > 0.0f ? 572.95776f : -572.95776f};
}

}  // namespace

CMayaSplineKnot::CMayaSplineKnot(float t, float v, std::uint8_t in, std::uint8_t out, float inAngle, float outAngle)
    : time(t), value(v), inType(in), outType(out) {
  if (in == kTangentFixed) inTangent = {3.0f * CMath::CosD(inAngle), 3.0f * CMath::SinD(inAngle)};
  if (out == kTangentFixed) outTangent = {3.0f * CMath::CosD(outAngle), 3.0f * CMath::SinD(outAngle)};
}

void CMayaSplineKnot::GetTangents(const CMayaSplineKnot* prev, const CMayaSplineKnot* next, CVector2f& in,
                                  CVector2f& out) {
  if (dirty) {
    dirty = false;
    if (inType == kTangentClamped && prev) {
      const float dp = std::fabs(prev->value - value);
      const float dn = next ? std::fabs(next->value - value) : dp;
      if (dp <= kClampedFlatDelta || dn <= kClampedFlatDelta) inType = kTangentFlat;
    }
    switch (inType) {
      case kTangentLinear:
        inTangent = prev ? CVector2f(time - prev->time, value - prev->value) : CVector2f(1, 0);
        break;
      case kTangentStep:
        inTangent = {1, 0};
        break;
      case kTangentFlat:
        inTangent = prev ? CVector2f(time - prev->time, 0) : next ? CVector2f(next->time - time, 0) : CVector2f();
        break;
      default:
        break;
    }
    if (outType == kTangentClamped && next) {
      const float dn = std::fabs(next->value - value);
      const float dp = prev ? std::fabs(prev->value - value) : dn;
      if (dn <= kClampedFlatDelta || dp <= kClampedFlatDelta) outType = kTangentFlat;
    }
    switch (outType) {
      case kTangentLinear:
        outTangent = next ? CVector2f(next->time - time, next->value - value) : CVector2f(1, 0);
        break;
      case kTangentStep:
        outTangent = {1, 0};
        break;
      case kTangentFlat:
        outTangent = next ? CVector2f(next->time - time, 0) : prev ? CVector2f(time - prev->time, 0) : CVector2f();
        break;
      default:
        break;
    }
    const bool smoothIn = inType == kTangentSmooth || inType == kTangentClamped;
    const bool smoothOut = outType == kTangentSmooth || outType == kTangentClamped;
    if (smoothIn || smoothOut) {
      CVector2f a{1, 0};
      CVector2f b{1, 0};
      if (next && !prev) {
        a = b = {next->time - time, next->value - value};
      } else if (prev && !next) {
        a = b = {time - prev->time, value - prev->value};
      } else if (prev && next) {
        const float dt = next->time - prev->time;
        const float dv = next->value - prev->value;
        const float m = dt >= kMinSpan ? dv / dt : (dv > 0.0f ? kVerticalSlope : -kVerticalSlope);
        const float f = next->time - time;
        const float bk = time - prev->time;
        a = f >= kMinSpan ? CVector2f(f, f * m) : CVector2f(0, m);
        b = bk >= kMinSpan ? CVector2f(bk, bk * m) : CVector2f(0, m);
      }
      if (smoothIn) {
        inType = kTangentSmooth;
        inTangent = a;
      }
      if (smoothOut) {
        outType = kTangentSmooth;
        outTangent = b;
      }
    }
    FixUpTangent(inTangent);
    FixUpTangent(outTangent);
  }
  in = inTangent;
  out = outTangent;
}

CMayaSpline::CMayaSpline(CInputStream& in) {
  preInfinity_ = static_cast<std::int8_t>(in.ReadU8());
  postInfinity_ = static_cast<std::int8_t>(in.ReadU8());
  const std::uint32_t count = in.ReadU32();
  if ((count & 0x80000000u) == 0) {
    // Every knot takes at least ten bytes: the bytes left bound the count before anything is reserved.
    const std::uint32_t fits = in.Remaining() / kMinKnotBytes;
    if (count > fits) {
      PrintErrorLine("[anim] curve states %u knots but its data holds at most %u; reading those present", count, fits);
    }
    knots_.reserve(static_cast<std::int32_t>(std::min(count, fits)));
    for (std::uint32_t i = 0; i < count && in.Remaining() >= kMinKnotBytes; ++i) {
      CMayaSplineKnot k;
      k.time = in.ReadFloat();
      k.value = in.ReadFloat();
      k.inType = in.ReadU8();
      k.outType = in.ReadU8();
      if (k.inType == kTangentFixed) k.inTangent = {in.ReadFloat(), in.ReadFloat()};
      if (k.outType == kTangentFixed) k.outTangent = {in.ReadFloat(), in.ReadFloat()};
      if (in.Failed()) break;  // a record cut short by the end of the data
      knots_.push_back(k);
    }
  }
  clampMode_ = static_cast<std::int8_t>(in.ReadU8());
  clampMin_ = in.ReadFloat();
  clampMax_ = in.ReadFloat();
  ResetCache();
}

CMayaSpline::CMayaSpline(const rstl::vector<CMayaSplineKnot>& knots, std::int32_t clampMode, std::int32_t preInfinity,
                         std::int32_t postInfinity, float clampMin, float clampMax)
    : preInfinity_(preInfinity),
      postInfinity_(postInfinity),
      knots_(knots),
      clampMode_(clampMode),
      clampMin_(clampMin),
      clampMax_(clampMax) {
  std::sort(knots_.begin(), knots_.end(),
            [](const CMayaSplineKnot& a, const CMayaSplineKnot& b) { return a.time < b.time; });
  ResetCache();
}

CMayaSpline CMayaSpline::FromTwoPoints(float t0, float v0, float t1, float v1) {
  rstl::vector<CMayaSplineKnot> knots;
  knots.push_back(CMayaSplineKnot(t0, v0, kTangentSmooth, kTangentSmooth, 0, 0));
  knots.push_back(CMayaSplineKnot(t1, v1, kTangentSmooth, kTangentSmooth, 0, 0));
  return CMayaSpline(knots, kClampNone, kInfinityConstant, kInfinityConstant, -3.4028235e38f, 3.4028235e38f);
}

void CMayaSpline::ResetCache() {
  currentSegment_ = -1;
  cachedSegment_ = -1;
  cachedIsStep_ = false;
  cachedStart_ = 0.0f;
}

float CMayaSpline::GetMaximumTime() const { return knots_.empty() ? 0.0f : knots_[knots_.size() - 1].time; }

float CMayaSpline::GetDuration() const {
  return knots_.empty() ? 0.0f : knots_[knots_.size() - 1].time - knots_[0].time;
}

void CMayaSpline::KnotTangents(std::int32_t i, CVector2f& in, CVector2f& out) {
  const std::int32_t n = knots_.size();
  knots_[i].GetTangents(i > 0 ? &knots_[i - 1] : nullptr, i + 1 < n ? &knots_[i + 1] : nullptr, in, out);
}

CMayaSpline::SCubic CMayaSpline::SegmentCubic(std::int32_t i) {
  CVector2f in0, out0, in1, out1;
  KnotTangents(i, in0, out0);
  KnotTangents(i + 1, in1, out1);
  const CMayaSplineKnot& k0 = knots_[i];
  const CMayaSplineKnot& k1 = knots_[i + 1];
  const CVector2f p0{k0.time, k0.value};
  const CVector2f p1 = p0 + out0 / 3.0f;
  const CVector2f p3{k1.time, k1.value};
  const CVector2f p2 = p3 - in1 / 3.0f;
  const float dt = p3.x - p0.x;
  const float dv = p3.y - p0.y;
  const CVector2f s0 = p1 - p0;
  const CVector2f s1 = p3 - p2;
  const float m0 = s0.x == 0.0f ? kVerticalSlope : s0.y / s0.x;
  const float m1 = s1.x == 0.0f ? kVerticalSlope : s1.y / s1.x;
  SCubic c;
  c.a3 = (dt * m0 + m1 * dt - dv - dv) * (1.0f / (dt * dt)) / dt;
  c.a2 = (3.0f * dv - 2.0f * dt * m0 - dt * m1) / (dt * dt);
  c.a1 = m0;
  c.a0 = k0.value;
  return c;
}

float CMayaSpline::SegmentValue(std::int32_t i, float t) {
  if (i != cachedSegment_) {
    cachedSegment_ = i;
    cachedIsStep_ = knots_[i].outType == kTangentStep;
    if (!cachedIsStep_) {
      cached_ = SegmentCubic(i);
      cachedStart_ = knots_[i].time;
    }
  }
  if (cachedIsStep_) return knots_[i].value;
  const float u = t - cachedStart_;
  return ((cached_.a3 * u + cached_.a2) * u + cached_.a1) * u + cached_.a0;
}

float CMayaSpline::InfinityValue(float t, bool before) {
  const std::int32_t n = knots_.size();
  const float t0 = knots_[0].time;
  const float t1 = knots_[n - 1].time;
  const float v0 = knots_[0].value;
  const float v1 = knots_[n - 1].value;
  const std::int32_t mode = before ? preInfinity_ : postInfinity_;
  if (std::fabs(t1 - t0) < 1e-5f) return v0;
  if (mode == kInfinityLinear) {
    CVector2f in, out;
    if (before) {
      knots_[0].GetTangents(nullptr, n > 1 ? &knots_[1] : nullptr, in, out);
      return std::fabs(in.x) >= 1e-5f ? v0 - (t0 - t) * in.y / in.x : v0;
    }
    knots_[n - 1].GetTangents(n > 1 ? &knots_[n - 2] : nullptr, nullptr, in, out);
    return std::fabs(out.x) >= 1e-5f ? v1 + (t - t1) * out.y / out.x : v1;
  }
  if (mode != kInfinityCycle && mode != kInfinityCycleRelative && mode != kInfinityOscillate) {
    return before ? v0 : v1;  // Constant, and modes the data should not hold
  }
  const double base = t > t1 ? t1 : t0;
  const double r = (static_cast<double>(t) - base) / (static_cast<double>(t1) - t0);
  double whole;
  const double frac = std::modf(r, &whole);
  const double g = std::fabs(whole) + 1.0;
  const float h = static_cast<float>(std::fabs(frac) * (static_cast<double>(t1) - t0));
  float tp;
  if (mode == kInfinityOscillate) {
    const bool even = std::fabs(std::fmod(g, 2.0)) < 1e-5;
    tp = before == even ? t1 - h : t0 + h;
  } else {
    tp = before ? t1 - h : t0 + h;
  }
  // t' lies within the knots (up to rounding, or knots out of time order in the data): it is
  // evaluated on the segments directly, so that no second cycle can start.
  float v = ApplyClamp(SearchValue(tp));
  if (mode == kInfinityCycleRelative) {
    const float step = static_cast<float>(g) * (v1 - v0);
    v = before ? v - step : v + step;
  }
  return v;
}

float CMayaSpline::GetUnclampedValue(float t) {
  const std::int32_t n = knots_.size();
  if (n == 0) return 0.0f;
  if (t < knots_[0].time) return preInfinity_ == kInfinityConstant ? knots_[0].value : InfinityValue(t, true);
  if (t > knots_[n - 1].time) {
    return postInfinity_ == kInfinityConstant ? knots_[n - 1].value : InfinityValue(t, false);
  }
  return SearchValue(t);
}

float CMayaSpline::SearchValue(float t) {
  const std::int32_t n = knots_.size();
  const std::int32_t s = currentSegment_;
  if (s > 0 && s < n) {
    if (knots_[s - 1].time < t && t < knots_[s].time) return SegmentValue(s - 1, t);
    if (t == knots_[s - 1].time) return knots_[s - 1].value;
  }
  std::int32_t low = 0;
  std::int32_t high = n - 1;
  while (low <= high) {
    const std::int32_t mid = (low + high) / 2;
    if (t == knots_[mid].time) {
      currentSegment_ = mid;
      if (mid == 0) return knots_[0].value;
      return SegmentValue(mid - 1, t);
    }
    if (t < knots_[mid].time) {
      high = mid - 1;
    } else {
      low = mid + 1;
    }
  }
  // A NaN time compares with nothing and ends past the last knot; evaluate the last segment.
  const std::int32_t found = std::clamp(low, 1, std::max(1, n - 1));
  if (n < 2) return knots_[0].value;
  currentSegment_ = found;
  return SegmentValue(found - 1, t);
}

float CMayaSpline::ApplyClamp(float v) const {
  if (clampMode_ == kClampClamp) {
    if (v < clampMin_) return clampMin_;
    if (v > clampMax_) return clampMax_;
    return v;
  }
  if (clampMode_ == kClampWrap) {
    const float range = clampMax_ - clampMin_;
    if (range <= 0.0f) return clampMin_;
    // Truncation toward zero as a float: defined for any value, unlike a conversion to int.
    if (v > clampMax_ + 1.1920929e-7f) return v - (std::trunc((v - clampMax_) / range) + 1.0f) * range;
    if (v < clampMin_ - 1.1920929e-7f) return v + (std::fabs(std::trunc((v - clampMin_) / range)) + 1.0f) * range;
    return v;
  }
  return v;
}

float CMayaSpline::GetValue(float t) { return ApplyClamp(GetUnclampedValue(t)); }
