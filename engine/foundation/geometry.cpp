// Boxes, planes, spheres, lines, cylinders, quads, triangles and the view frustum.
#include "engine/foundation/geometry.hpp"

#include <cmath>

#include "engine/foundation/streams.hpp"

CPlane::CPlane(const CVector3f& a, const CVector3f& b, const CVector3f& c)
    : normal((b - a).Cross(c - a).NormalizedOrZero()), d(normal.Dot(a)) {}

CPlane::CPlane(CInputStream& in) : normal(in), d(in.ReadFloat()) { normal.Normalize(); }

CVector3f CPlane::ClosestPoint(const CVector3f& p) const { return p - normal * (normal.Dot(p) - d); }

float CPlane::SegmentIntersection(const CVector3f& p0, const CVector3f& p1) const {
  const float t = -(normal.Dot(p0) - d) / normal.Dot(p1 - p0);
  if (t <= 0.0f) return 0.0f;
  if (t > 1.0f) return 1.0f;
  return t;
}

CAABox::CAABox(CInputStream& in) : min(in), max(in) {}

bool CAABox::Intersects(const CAABox& o) const {
  if (o.min.x > max.x || min.x > o.max.x) return false;
  if (o.min.y > max.y || min.y > o.max.y) return false;
  if (o.min.z > max.z || min.z > o.max.z) return false;
  return true;
}

bool CAABox::IsContainedIn(const CAABox& o) const {
  return min.x >= o.min.x && min.y >= o.min.y && min.z >= o.min.z && o.max.x >= max.x && o.max.y >= max.y &&
         o.max.z >= max.z;
}

bool CAABox::PointInside(const CVector3f& p) const {
  return min.x <= p.x && p.x <= max.x && min.y <= p.y && p.y <= max.y && min.z <= p.z && p.z <= max.z;
}

void CAABox::ExpandToInclude(const CVector3f& p) {
  if (p.x < min.x) min.x = p.x;
  if (p.x > max.x) max.x = p.x;
  if (p.y < min.y) min.y = p.y;
  if (p.y > max.y) max.y = p.y;
  if (p.z < min.z) min.z = p.z;
  if (p.z > max.z) max.z = p.z;
}

namespace {

float ClampAxis(float p, float lo, float hi) {
  if (p < lo) return lo;
  if (p > hi) return hi;
  return p;
}

}  // namespace

CVector3f CAABox::ClosestPointTo(const CVector3f& p) const {
  return {ClampAxis(p.x, min.x, max.x), ClampAxis(p.y, min.y, max.y), ClampAxis(p.z, min.z, max.z)};
}

CVector3f CAABox::GetPoint(int i) const {
  return {(i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z};
}

CAABox::SEdge CAABox::GetEdgeCorners(int edge) {
  static constexpr SEdge kEdges[12] = {{4, 0}, {0, 1}, {1, 5}, {5, 4}, {7, 3}, {3, 2},
                                       {2, 6}, {6, 7}, {4, 6}, {0, 2}, {1, 3}, {5, 7}};
  if (edge < 1 || edge > 11) return kEdges[0];
  return kEdges[edge];
}

CPlanarQuad CAABox::GetFaceQuad(int face) const {
  const CVector3f& a = min;
  const CVector3f& b = max;
  switch (face) {
    case 1:
      return {{b.x, b.y, b.z}, {a.x, b.y, b.z}, {a.x, b.y, a.z}, {b.x, b.y, a.z}};
    case 2:
      return {{a.x, b.y, b.z}, {a.x, a.y, b.z}, {a.x, a.y, a.z}, {a.x, b.y, a.z}};
    case 3:
      return {{b.x, a.y, b.z}, {b.x, b.y, b.z}, {b.x, b.y, a.z}, {b.x, a.y, a.z}};
    case 4:
      return {{a.x, b.y, b.z}, {b.x, b.y, b.z}, {b.x, a.y, b.z}, {a.x, a.y, b.z}};
    case 5:
      return {{a.x, a.y, a.z}, {b.x, a.y, a.z}, {b.x, b.y, a.z}, {a.x, b.y, a.z}};
    default:
      return {{a.x, a.y, b.z}, {b.x, a.y, b.z}, {b.x, a.y, a.z}, {a.x, a.y, a.z}};
  }
}

CTriangle CAABox::GetFaceTriangle(int face, int k) const {
  const CPlanarQuad q = GetFaceQuad(face);
  return {q.corners[k & 3], q.corners[(k + 1) & 3], q.corners[(k + 2) & 3]};
}

CVector3f CAABox::SupportPointMax(const CVector3f& v) const {
  return {v.x >= 0.0f ? max.x : min.x, v.y >= 0.0f ? max.y : min.y, v.z >= 0.0f ? max.z : min.z};
}

CVector3f CAABox::SupportPointMin(const CVector3f& v) const {
  return {v.x >= 0.0f ? min.x : max.x, v.y >= 0.0f ? min.y : max.y, v.z >= 0.0f ? min.z : max.z};
}

bool CAABox::IsPartlyBehindPlane(const CPlane& plane) const {
  return plane.normal.Dot(SupportPointMin(plane.normal)) < plane.d;
}

CAABox CAABox::TransformedBounds(const CTransform4f& xf) const {
  if (&xf == &kIdentityTransform) return *this;
  float lo[3];
  float hi[3];
  const float mn[3] = {min.x, min.y, min.z};
  const float mx[3] = {max.x, max.y, max.z};
  for (int i = 0; i < 3; ++i) {
    lo[i] = hi[i] = xf.m[i][3];
    for (int j = 0; j < 3; ++j) {
      const float a = xf.m[i][j] * mn[j];
      const float b = xf.m[i][j] * mx[j];
      lo[i] += a < b ? a : b;
      hi[i] += a < b ? b : a;
    }
  }
  return {{lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}};
}

namespace {

// The overlap of [a0, a1] and [b0, b1] on one axis; false when they do not overlap.
bool OverlapAxis(float a0, float a1, float b0, float b1, float& lo, float& hi) {
  if (a0 <= b0 && a1 >= b1) {
    lo = b0;
    hi = b1;
    return true;
  }
  if (a0 >= b0) {
    if (a1 <= b1) {
      lo = a0;
      hi = a1;
      return true;
    }
    if (a0 <= b1) {
      lo = a0;
      hi = b1;
      return true;
    }
    return false;
  }
  if (b0 <= a1 && a1 <= b1) {
    lo = b0;
    hi = a1;
    return true;
  }
  return false;
}

}  // namespace

CAABox CAABox::GetIntersection(const CAABox& o) const {
  CAABox r;
  OverlapAxis(min.x, max.x, o.min.x, o.max.x, r.min.x, r.max.x);
  OverlapAxis(min.y, max.y, o.min.y, o.max.y, r.min.y, r.max.y);
  OverlapAxis(min.z, max.z, o.min.z, o.max.z, r.min.z, r.max.z);
  return r;
}

float CAABox::DistanceBetween(const CAABox& a, const CAABox& b) {
  const float amin[3] = {a.min.x, a.min.y, a.min.z};
  const float amax[3] = {a.max.x, a.max.y, a.max.z};
  const float bmin[3] = {b.min.x, b.min.y, b.min.z};
  const float bmax[3] = {b.max.x, b.max.y, b.max.z};
  float sum = 0.0f;
  int gaps = 0;
  float only = 0.0f;
  for (int i = 0; i < 3; ++i) {
    if (amin[i] <= bmax[i] && amax[i] >= bmin[i]) continue;
    const float gap = amax[i] < bmin[i] ? bmin[i] - amax[i] : amin[i] - bmax[i];
    sum += gap * gap;
    only = gap;
    ++gaps;
  }
  if (gaps == 0) return 0.0f;
  if (gaps == 1) return std::fabs(only);
  return CMath::SqrtF(sum);
}

bool CAABox::IsInvalid() const {
  if (min.x > max.x && min.y > max.y && min.z > max.z) return true;
  return CVector3f::IsWithin(min, kZeroVector3f, kEpsilon) && CVector3f::IsWithin(max, kZeroVector3f, kEpsilon);
}

CPlanarQuad::CPlanarQuad(const CVector3f& c0, const CVector3f& c1, const CVector3f& c2, const CVector3f& c3)
    : plane(c0, c1, c2), corners{c0, c1, c2, c3} {}

CTriangle::CTriangle(const CVector3f& pa, const CVector3f& pb, const CVector3f& pc)
    : plane(pa, pb, pc), a(pa), b(pb), c(pc) {}

CTriangle CTriangle::FromQuad(const CPlanarQuad& quad, int index) {
  const CVector3f* c = quad.corners;
  switch (index) {
    case 1:
    case 5:
      return {c[1], c[2], c[3]};
    case 2:
      return {c[2], c[3], c[0]};
    case 3:
      return {c[3], c[0], c[1]};
    default:
      return {c[0], c[1], c[2]};
  }
}

CVector3f CSphere::ClosestPointOnSurface(const CVector3f& p) const {
  const CVector3f v = p - center;
  if (v.IsNormalizable()) return center + v.Normalized() * radius;
  return center;
}

CVector3f CCylinder::ClosestPointOnSurface(const CVector3f& p) const {
  const CVector3f q = axis.ClosestPoint(p);
  return q + (p - q).Normalized() * radius;
}

CCylinder::SContainment CCylinder::ContainsPoint(const CVector3f& p) const {
  const float dist = (p - axis.ClosestPoint(p)).Magnitude();
  return {dist, radius >= dist};
}

void CFrustum::UpdatePerspective(const CTransform4f& xf, float fovRadians, float aspect, float nearDist, bool withFar,
                                 float farDist) {
  planeCount = 0;
  const float h = fovRadians * 0.5f;
  const float y = nearDist / CMath::CosD(h) * CMath::SinD(h);
  float x;
  const float ha = h * aspect;
  if (aspect >= 1.0f && ha < 1.5f) {
    x = CMath::SinD(ha) * (nearDist / CMath::CosD(ha));
  } else {
    x = aspect * (static_cast<float>(std::tan(static_cast<double>(h))) * nearDist);
  }
  const CVector3f w0 = xf.Rotate({x, nearDist, y});
  const CVector3f w1 = xf.Rotate({x, nearDist, -y});
  const CVector3f w2 = xf.Rotate({-x, nearDist, -y});
  const CVector3f w3 = xf.Rotate({-x, nearDist, y});
  const CVector3f eye = xf.Translation();

  const CVector3f nearNormal = (w2 - w0).Cross(w1 - w0).NormalizedOrZero();
  planes[planeCount++] = {nearNormal, nearNormal.Dot(xf * CVector3f(0.0f, nearDist, 0.0f))};
  const CVector3f sides[4][2] = {{w1, w0}, {w3, w2}, {w0, w3}, {w2, w1}};
  for (const auto& side : sides) {
    const CVector3f n = side[0].Cross(side[1]).NormalizedOrZero();
    planes[planeCount++] = {n, n.Dot(eye)};
  }
  if (withFar) planes[planeCount++] = {-nearNormal, farDist - planes[0].d};
}

bool CFrustum::PointInFrustum(const CVector3f& p) const {
  for (int i = 0; i < planeCount; ++i) {
    if (planes[i].normal.Dot(p) >= planes[i].d) return false;
  }
  return true;
}

bool CFrustum::SphereInFrustum(const CSphere& s) const {
  for (int i = 0; i < planeCount; ++i) {
    if (planes[i].normal.Dot(s.center) - planes[i].d > s.radius) return false;
  }
  return true;
}

bool CFrustum::BoxInFrustum(const CAABox& b) const {
  for (int i = 0; i < planeCount; ++i) {
    if (!b.IsPartlyBehindPlane(planes[i])) return false;
  }
  return true;
}

bool CFrustum::OptionalBoxInFrustum(const rstl::optional_object<CAABox>& ob) const {
  if (planeCount == 0) return true;
  if (!ob.has_value()) return false;
  return BoxInFrustum(*ob);
}

int CFrustum::ClassifyBox(const CAABox& b) const {
  int result = kInside;
  for (int i = 0; i < planeCount; ++i) {
    const CPlane& p = planes[i];
    if (p.normal.Dot(b.SupportPointMin(p.normal)) >= p.d) return kOutside;
    if (result == kInside && !(p.normal.Dot(b.SupportPointMax(p.normal)) < p.d)) result = kStraddling;
  }
  return result;
}
