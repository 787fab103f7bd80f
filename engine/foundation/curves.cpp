// Cubic curve evaluators and the polynomial root solvers.
#include "engine/foundation/curves.hpp"

#include <cmath>
#include <utility>

namespace CMath {

CVector3f HermitePoint(const CVector3f& p0, const CVector3f& p1, const CVector3f& m0, const CVector3f& m1, float t) {
  if (t <= 0.0f) return p0;
  if (t >= 1.0f) return p1;
  const float t2 = t * t;
  const float t3 = t2 * t;
  const float h00 = 2.0f * t3 - 3.0f * t2 + 1.0f;
  const float h01 = 3.0f * t2 - 2.0f * t3;
  const float h10 = t3 - 2.0f * t2 + t;
  const float h11 = t3 - t2;
  return p0 * h00 + p1 * h01 + m0 * h10 + m1 * h11;
}

CVector3f HermiteDerivative(const CVector3f& p0, const CVector3f& p1, const CVector3f& m0, const CVector3f& m1,
                            float t) {
  const float t2 = t * t;
  return p0 * (6.0f * t2 - 6.0f * t) + p1 * (6.0f * t - 6.0f * t2) + m0 * (3.0f * t2 - 4.0f * t + 1.0f) +
         m1 * (3.0f * t2 - 2.0f * t);
}

namespace {

struct SWeights {
  float w0, w1, w2, w3;
};

SWeights CatmullRomWeights(float t) {
  const float t2 = t * t;
  const float t3 = t2 * t;
  return {-0.5f * t3 + t2 - 0.5f * t, 1.5f * t3 - 2.5f * t2 + 1.0f, -1.5f * t3 + 2.0f * t2 + 0.5f * t,
          0.5f * t3 - 0.5f * t2};
}

// Usable as a direction: finite and not zero.
CVector3f UsableOr(const CVector3f& v, const CVector3f& fallback) { return v.IsFiniteNonZero() ? v : fallback; }

constexpr CVector3f kFallbackDirection{0.0f, 1.0f, 0.0f};

CVector3f BisectorTangent(const CVector3f& along, const CVector3f& back) {
  CVector3f g = along.Normalized() - back.Normalized();
  if (g.IsFiniteNonZero()) {
    g.Normalize();
    return g;
  }
  return kFallbackDirection;
}

// The end tangents of the bisector segment, scaled by the chord length; false when the chord
// is not usable.
bool BisectorTangents(const CVector3f& p0, const CVector3f& p1, const CVector3f& p2, const CVector3f& p3,
                      CVector3f& m0, CVector3f& m1) {
  const CVector3f e = p2 - p1;
  if (!e.IsFiniteNonZero()) return false;
  const CVector3f a = UsableOr(p0 - p1, kFallbackDirection);
  const CVector3f g = BisectorTangent(e, a);
  const CVector3f h = UsableOr(p3 - p2, kFallbackDirection);
  const CVector3f k = BisectorTangent(h, p1 - p2);
  const float len = e.Magnitude();
  m0 = g * len;
  m1 = k * len;
  return true;
}

}  // namespace

CVector3f CatmullRomPoint(const CVector3f& p0, const CVector3f& p1, const CVector3f& p2, const CVector3f& p3,
                          float t) {
  if (t <= 0.0f) return p1;
  if (t >= 1.0f) return p2;
  const SWeights w = CatmullRomWeights(t);
  return p0 * w.w0 + p1 * w.w1 + p2 * w.w2 + p3 * w.w3;
}

float CatmullRomValue(float a, float b, float c, float d, float t) {
  if (t <= 0.0f) return b;
  if (t >= 1.0f) return c;
  const SWeights w = CatmullRomWeights(t);
  return a * w.w0 + b * w.w1 + c * w.w2 + d * w.w3;
}

CVector3f CatmullRomDerivative(const CVector3f& p0, const CVector3f& p1, const CVector3f& p2, const CVector3f& p3,
                               float t) {
  const float t2 = t * t;
  return (p0 * (-3.0f * t2 + 4.0f * t - 1.0f) + p1 * (9.0f * t2 - 10.0f * t) + p2 * (-9.0f * t2 + 8.0f * t + 1.0f) +
          p3 * (3.0f * t2 - 2.0f * t)) *
         0.5f;
}

CVector3f BezierPoint(const CVector3f& p0, const CVector3f& p1, const CVector3f& p2, const CVector3f& p3, float t) {
  const float s = 1.0f - t;
  const CVector3f a = p0 * s + p1 * t;
  const CVector3f b = p1 * s + p2 * t;
  const CVector3f c = p2 * s + p3 * t;
  const CVector3f d = a * s + b * t;
  const CVector3f e = b * s + c * t;
  return d * s + e * t;
}

CVector3f BezierDerivative(const CVector3f& p0, const CVector3f& p1, const CVector3f& p2, const CVector3f& p3,
                           float t) {
  const float t2 = t * t;
  return p0 * (-3.0f * t2 + 6.0f * t - 3.0f) + p1 * (9.0f * t2 - 12.0f * t + 3.0f) + p2 * (6.0f * t - 9.0f * t2) +
         p3 * (3.0f * t2);
}

CVector3f BSplinePoint(const CVector3f& p0, const CVector3f& p1, const CVector3f& p2, const CVector3f& p3, float t) {
  // The squares and cubes take t within [0, 1]; the linear terms take it as given.
  const float c = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  const float c2 = c * c;
  const float c3 = c2 * c;
  const float w0 = 1.0f - 3.0f * t + 3.0f * c2 - c3;
  const float w1 = 3.0f * c3 - 6.0f * c2 + 4.0f;
  const float w2 = 1.0f + 3.0f * t + 3.0f * c2 - 3.0f * c3;
  const float w3 = c3;
  return (p0 * w0 + p1 * w1 + p2 * w2 + p3 * w3) * 0.16666667f;
}

CVector3f BSplineDerivative(const CVector3f& p0, const CVector3f& p1, const CVector3f& p2, const CVector3f& p3,
                            float t) {
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  const float t2 = t * t;
  return (p0 * (-3.0f * t2 + 6.0f * t - 3.0f) + p1 * (9.0f * t2 - 12.0f * t) + p2 * (-9.0f * t2 + 6.0f * t + 3.0f) +
          p3 * (3.0f * t2)) *
         0.16666667f;
}

CVector3f BisectorHermitePoint(const CVector3f& p0, const CVector3f& p1, const CVector3f& p2, const CVector3f& p3,
                               float t) {
  if (t <= 0.0f) return p1;
  if (t >= 1.0f) return p2;
  CVector3f m0, m1;
  if (!BisectorTangents(p0, p1, p2, p3, m0, m1)) return p1;
  return HermitePoint(p1, p2, m0, m1, t);
}

CVector3f BisectorHermiteDerivative(const CVector3f& p0, const CVector3f& p1, const CVector3f& p2,
                                    const CVector3f& p3, float t) {
  CVector3f m0, m1;
  if (!BisectorTangents(p0, p1, p2, p3, m0, m1)) return p1;
  return HermiteDerivative(p1, p2, m0, m1, t);
}

bool SolveQuadratic(float a, float b, float c, float& r0, float& r1) {
  const float disc = b * b + (-4.0f * a) * c;
  if (!(std::fabs(a) >= kEpsilon) || !(disc >= kEpsilon)) return false;
  const float s = SqrtF(disc);
  r0 = (s - b) / (2.0f * a);
  r1 = (-b - s) / (2.0f * a);
  return true;
}

namespace {

double SignedCbrt(double v) { return v < 0.0 ? -std::pow(-v, 1.0 / 3.0) : std::pow(v, 1.0 / 3.0); }

}  // namespace

int SolveCubicD(double c0, double c1, double c2, double c3, double eps, double out[3]) {
  if (std::fabs(c3) <= eps) {
    if (std::fabs(c2) <= eps) {
      if (std::fabs(c1) >= eps) {
        out[0] = -c0 / c1;
        return 1;
      }
      return -1;
    }
    double disc = c1 * c1 - 4.0 * c0 * c2;
    if (std::fabs(disc) <= eps) disc = 0.0;
    if (disc < 0.0) return 0;
    if (disc > 0.0) {
      const double s = std::sqrt(disc);
      out[0] = (0.5 / c2) * (-c1 - s);
      out[1] = (0.5 / c2) * (s - c1);
      return 2;
    }
    out[0] = -c1 * (0.5 / c2);
    return 1;
  }
  const double a = c2 / c3;
  const double b = c1 / c3;
  const double c = c0 / c3;
  const double q = ((2.0 * a * a * a - 9.0 * a * b) * 0.037037037037037035 + c) * 0.5;
  const double f = a * 0.3333333333333333;
  const double p = a * f - b;
  double g = q * q - p * p * p / 27.0;
  if (std::fabs(g) <= eps) g = 0.0;
  if (g < 0.0) {
    const double h = std::sqrt(p / 3.0);
    const double theta = std::atan2(std::sqrt(-g), -q) / 3.0;
    const double ct = std::cos(theta);
    const double st = std::sin(theta) * 1.7320508075688772;
    out[0] = 2.0 * h * ct - f;
    out[1] = -h * (ct + st) - f;
    out[2] = h * (st - ct) - f;
    return 3;
  }
  if (g == 0.0) {
    const double h = SignedCbrt(-q);
    out[0] = 2.0 * h - f;
    out[1] = -h - f;
    return 2;
  }
  const double s = std::sqrt(g);
  out[0] = SignedCbrt(s - q) + SignedCbrt(-q - s) - f;
  return 1;
}

}  // namespace CMath

namespace {

float SignedCbrtF(float v) {
  const float r = std::pow(std::fabs(v), 0.33333334f);
  return v < 0.0f ? -r : r;
}

void SortPair(float* out, int i, int j) {
  if (out[j] < out[i]) std::swap(out[i], out[j]);
}

}  // namespace

int CCubicPolynomial::Roots(float out[3]) const {
  if (c3 == 0.0f) {
    if (c2 != 0.0f) {
      const float p = c1 * 0.5f / c2;
      const float q = p * p - c0 / c2;
      if (!(q >= 0.0f)) return 0;
      const float s = std::sqrt(q);
      out[0] = -p - s;
      out[1] = s - p;
      return 2;
    }
    if (c1 != 0.0f) {
      out[0] = -c0 / c1;
      return 1;
    }
    return 0;
  }
  const float a = c2 / (3.0f * c3);
  const float d = -0.5f * (2.0f * a * a * a - (c1 * a - c0) / c3);
  const float p = c1 / (3.0f * c3) - a * a;
  const float e = d * d + p * p * p;
  int count;
  if (e < 0.0f) {
    const float m = -(p * p * p);
    float c = d / std::sqrt(m);
    c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
    const float phi = std::acos(c);
    const float r = 2.0f * std::pow(m, 0.16666667f);
    out[0] = r * std::cos(phi / 3.0f) - a;
    out[1] = r * std::cos((phi + 6.2831855f) / 3.0f) - a;
    out[2] = r * std::cos((phi + 12.566371f) / 3.0f) - a;
    SortPair(out, 0, 1);
    SortPair(out, 1, 2);
    SortPair(out, 0, 1);
    count = 3;
  } else {
    const float s = std::sqrt(e);
    out[0] = SignedCbrtF(d + s) + SignedCbrtF(d - s) - a;
    count = 1;
  }
  for (int i = 0; i < count; ++i) {
    const float x = out[i];
    const float dx = (2.0f * c2 + 3.0f * x * c3) * x + c1;
    if (dx != 0.0f) out[i] = x - (((c3 * x + c2) * x + c1) * x + c0) / dx;
  }
  return count;
}

int CQuarticPolynomial::Roots(float out[4]) const {
  if (c4 == 0.0f) return CCubicPolynomial{c0, c1, c2, c3}.Roots(out);
  const float d = c3 / (4.0f * c4);
  const float b2 = c2 / c4;
  const float b1 = c1 / c4;
  const float b0 = c0 / c4;
  const float p = -6.0f * d * d + b2;
  const float q = 8.0f * d * d * d - 2.0f * d * b2 + b1;
  const float r = d * ((-3.0f * d * d + b2) * d - b1) + b0;
  float resolvent[3];
  const int n = CCubicPolynomial{4.0f * r * p - q * q, -8.0f * r, -4.0f * p, 8.0f}.Roots(resolvent);
  if (n == 0) return 0;
  const float y = resolvent[n - 1];
  const float f = 2.0f * y - p;
  const float m = std::sqrt(f);
  float g;
  if (m != 0.0f) {
    g = q / (2.0f * m);
  } else {
    if (y * y - r < 0.0f) return 0;
    g = std::sqrt(y * y - r);
  }
  int count = 0;
  const float u = 4.0f * (y + g) - f;
  if (u <= 0.0f) {
    const float s = std::sqrt(-u);
    out[count++] = (m - s) / 2.0f - d;
    out[count++] = (m + s) / 2.0f - d;
  }
  const float v = 4.0f * (y - g) - f;
  if (v <= 0.0f) {
    const float s = std::sqrt(-v);
    out[count++] = (-m - s) / 2.0f - d;
    out[count++] = (s - m) / 2.0f - d;
  }
  for (int i = 0; i < count; ++i) {
    const float x = out[i];
    const float dx = (2.0f * c2 + (3.0f * c3 + 4.0f * x * c4) * x) * x + c1;
    if (dx != 0.0f) out[i] = x - ((((c4 * x + c3) * x + c2) * x + c1) * x + c0) / dx;
  }
  if (count == 4) {
    SortPair(out, 0, 2);
    SortPair(out, 1, 3);
    SortPair(out, 0, 1);
    SortPair(out, 2, 3);
    SortPair(out, 1, 2);
  }
  return count;
}
