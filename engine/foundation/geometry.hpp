#pragma once
// The engine's bounding and culling geometry: the axis-aligned box, the plane, the sphere, the
// infinite line and cylinder of camera surfaces, the planar quad and triangle, and the view
// frustum the renderer tests bounds against. Plain values; nothing allocates.
#include <cstdint>

#include "engine/foundation/rstl/optional_object.hpp"
#include "engine/foundation/transform.hpp"
#include "engine/foundation/vector_math.hpp"

class CInputStream;
struct CPlanarQuad;
struct CTriangle;

// The set of points p with normal·p = d; "in front" means normal·p > d.
struct CPlane {
  CVector3f normal;
  float d = 0.0f;

  constexpr CPlane() = default;
  constexpr CPlane(const CVector3f& n, float dist) : normal(n), d(dist) {}
  // The plane through three points, normal (b - a) x (c - a); collinear points give a zero plane.
  CPlane(const CVector3f& a, const CVector3f& b, const CVector3f& c);
  // Normal then distance, four big-endian floats; the normal is normalised after reading.
  explicit CPlane(CInputStream& in);

  float PointDistance(const CVector3f& p) const { return normal.Dot(p) - d; }
  CVector3f ClosestPoint(const CVector3f& p) const;
  // The fraction of p0 -> p1 at which the segment meets the plane, limited to [0, 1].
  float SegmentIntersection(const CVector3f& p0, const CVector3f& p1) const;
};

class CAABox {
 public:
  CVector3f min;
  CVector3f max;

  constexpr CAABox() = default;
  constexpr CAABox(const CVector3f& mn, const CVector3f& mx) : min(mn), max(mx) {}
  // Minimum then maximum, six big-endian floats.
  explicit CAABox(CInputStream& in);

  bool Intersects(const CAABox& other) const;
  bool IsContainedIn(const CAABox& other) const;
  bool PointInside(const CVector3f& p) const;
  void ExpandToInclude(const CVector3f& p);
  CVector3f ClosestPointTo(const CVector3f& p) const;
  CVector3f GetCenterPoint() const { return (min + max) * 0.5f; }
  float GetVolume() const { return (max.x - min.x) * (max.y - min.y) * (max.z - min.z); }
  // Corner i: bit 0 takes max.x, bit 1 max.y, bit 2 max.z.
  CVector3f GetPoint(int i) const;
  struct SEdge {
    int a;
    int b;
    bool operator==(const SEdge&) const = default;
  };
  static SEdge GetEdgeCorners(int edge);
  CPlanarQuad GetFaceQuad(int face) const;
  CTriangle GetFaceTriangle(int face, int k) const;
  CVector3f SupportPointMax(const CVector3f& v) const;
  CVector3f SupportPointMin(const CVector3f& v) const;
  bool IsPartlyBehindPlane(const CPlane& plane) const;
  // Encloses the box moved by xf; returns the box itself for kIdentityTransform (by address).
  CAABox TransformedBounds(const CTransform4f& xf) const;
  CAABox GetIntersection(const CAABox& other) const;
  static float DistanceBetween(const CAABox& a, const CAABox& b);
  bool IsInvalid() const;
};

struct CPlanarQuad {
  CPlane plane;
  CVector3f corners[4];

  CPlanarQuad() = default;
  CPlanarQuad(const CVector3f& c0, const CVector3f& c1, const CVector3f& c2, const CVector3f& c3);
};

struct CTriangle {
  CPlane plane;
  CVector3f a;
  CVector3f b;
  CVector3f c;

  CTriangle() = default;
  CTriangle(const CVector3f& pa, const CVector3f& pb, const CVector3f& pc);
  // Three of the quad's corners: index 1 and 5 take 1, 2, 3; 2 takes 2, 3, 0; 3 takes 3, 0, 1;
  // any other index 0, 1, 2.
  static CTriangle FromQuad(const CPlanarQuad& quad, int index);
};

struct CSphere {
  CVector3f center;
  float radius = 0.0f;

  CVector3f SurfaceNormalAt(const CVector3f& p) const { return (p - center).NormalizedOrZero(); }
  CVector3f ClosestPointOnSurface(const CVector3f& p) const;
};

// An infinite line; the direction is expected to be unit length.
struct CLine {
  CVector3f origin;
  CVector3f direction;

  CVector3f ClosestPoint(const CVector3f& p) const { return origin + direction * (p - origin).Dot(direction); }
};

// An infinite cylinder around its axis line.
struct CCylinder {
  CLine axis;
  float radius = 0.0f;

  CVector3f ClosestPointOnSurface(const CVector3f& p) const;
  struct SContainment {
    float distance;
    bool inside;
  };
  SContainment ContainsPoint(const CVector3f& p) const;
};

// Planes face outward: a point is inside when it lies behind every plane.
class CFrustum {
 public:
  enum EClassification : int { kOutside = 0, kInside = 1, kStraddling = 2 };

  std::int32_t planeCount = 0;
  CPlane planes[6];

  // Rebuilds the planes from a camera transform (Y forward, Z up); fov is the full vertical angle.
  void UpdatePerspective(const CTransform4f& xf, float fovRadians, float aspect, float nearDist, bool withFar,
                         float farDist);
  bool PointInFrustum(const CVector3f& p) const;
  bool SphereInFrustum(const CSphere& s) const;
  bool BoxInFrustum(const CAABox& b) const;
  bool OptionalBoxInFrustum(const rstl::optional_object<CAABox>& ob) const;
  int ClassifyBox(const CAABox& b) const;
};
