#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>
#include <array>

#include "engine/foundation/geometry.hpp"
#include "engine/foundation/streams.hpp"

namespace {

void ExpectNear(const CVector3f& a, const CVector3f& b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

const CAABox kUnit({0, 0, 0}, {1, 1, 1});

TEST(Boxes, IntersectionAndContainmentAreInclusive) {
  struct Case {
    CAABox other;
    bool intersects;
  };
  const Case cases[] = {
      {{{1, 0, 0}, {2, 1, 1}}, true},        // shares the face x = 1
      {{{1.001f, 0, 0}, {2, 1, 1}}, false},  // just apart on x
      {{{0, 0, -1}, {1, 1, 0}}, true},       // shares the face z = 0
      {{{0, 2, 0}, {1, 3, 1}}, false},       // apart on y
      {{{0.2f, 0.2f, 0.2f}, {0.3f, 0.3f, 0.3f}}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kUnit.Intersects(c.other), c.intersects);
    EXPECT_EQ(c.other.Intersects(kUnit), c.intersects);
  }
  EXPECT_TRUE(kUnit.PointInside({1, 0.5f, 0}));
  EXPECT_FALSE(kUnit.PointInside({1, 0.5f, -0.001f}));
  EXPECT_TRUE(kUnit.IsContainedIn(kUnit));
  EXPECT_FALSE(CAABox({0, 0, 0}, {1, 1, 1.5f}).IsContainedIn(kUnit));
}

TEST(Boxes, EdgeTableFallsBackToTheFirstEdge) {
  const std::pair<int, CAABox::SEdge> cases[] = {{0, {4, 0}}, {12, {4, 0}}, {-1, {4, 0}}, {1, {0, 1}},
                                                 {4, {7, 3}},  {8, {4, 6}},  {11, {5, 7}}};
  for (const auto& [edge, corners] : cases) EXPECT_EQ(CAABox::GetEdgeCorners(edge), corners) << edge;
}

TEST(Boxes, CornersAndFacesFollowTheBitRule) {
  const CAABox box({-1, -2, -3}, {1, 2, 3});
  ExpectNear(box.GetPoint(0), box.min);
  ExpectNear(box.GetPoint(7), box.max);
  ExpectNear(box.GetPoint(5), {1, -2, 3});
  // A plane through three consecutive corners of every face points into the box.
  for (int face = 0; face < 6; ++face) {
    const CPlanarQuad q = box.GetFaceQuad(face);
    EXPECT_GT(q.plane.PointDistance(box.GetCenterPoint()), 0.0f) << face;
    EXPECT_NEAR(q.plane.PointDistance(q.corners[3]), 0.0f, 1e-5f) << face;
  }
  ExpectNear(box.GetFaceQuad(9).corners[0], box.GetFaceQuad(0).corners[0]);
}

TEST(Boxes, IntersectionKeepsZerosOnAnAxisWithoutOverlap) {
  const CAABox r = kUnit.GetIntersection({{0.5f, 5, 0.5f}, {2, 6, 2}});
  ExpectNear(r.min, {0.5f, 0, 0.5f});
  ExpectNear(r.max, {1, 0, 1});
  const CAABox inner = kUnit.GetIntersection({{-1, 0.25f, -1}, {0.5f, 0.75f, 2}});
  ExpectNear(inner.min, {0, 0.25f, 0});
  ExpectNear(inner.max, {0.5f, 0.75f, 1});
}

TEST(Boxes, DistanceCountsOnlySeparatedAxes) {
  struct Case {
    CAABox other;
    float distance;
  };
  const Case cases[] = {
      {{{0.5f, 0.5f, 0.5f}, {2, 2, 2}}, 0.0f},
      {{{3, 0, 0}, {4, 1, 1}}, 2.0f},
      {{{-5, 0, 0}, {-2, 1, 1}}, 2.0f},
      {{{4, 5, 0}, {5, 6, 1}}, 5.0f},
      {{{3, 3, 2}, {4, 4, 4}}, 3.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(CAABox::DistanceBetween(kUnit, c.other), c.distance);
}

TEST(Boxes, InvalidOnlyWhenAllAxesInvertedOrBothCornersZero) {
  EXPECT_TRUE(CAABox({0, 0, 0}, {0, 0, 0}).IsInvalid());
  EXPECT_TRUE(CAABox({1, 1, 1}, {0, 0, 0}).IsInvalid());
  EXPECT_FALSE(CAABox({1, 1, 0}, {0, 0, 1}).IsInvalid());
  EXPECT_FALSE(kUnit.IsInvalid());
}

TEST(Boxes, TransformedBoundsShortcutIsByAddress) {
  const CAABox box({1, 2, 3}, {4, 5, 6});
  const CAABox same = box.TransformedBounds(kIdentityTransform);
  ExpectNear(same.min, box.min);
  const CTransform4f copy = kIdentityTransform;
  const CAABox viaMinMax = box.TransformedBounds(copy);
  ExpectNear(viaMinMax.min, box.min);
  ExpectNear(viaMinMax.max, box.max);
  // An inverted box shows which path ran: the shortcut keeps it, the min/max method sorts it.
  const CAABox inverted({1, 1, 1}, {0, 0, 0});
  ExpectNear(inverted.TransformedBounds(kIdentityTransform).min, {1, 1, 1});
  ExpectNear(inverted.TransformedBounds(copy).min, {0, 0, 0});
  // A quarter turn about Z with a move: x' = -y + 10, y' = x.
  CTransform4f turn = CTransform4f::RotateZ(1.5707964f);
  turn.SetTranslation({10, 0, 0});
  const CAABox moved = box.TransformedBounds(turn);
  ExpectNear(moved.min, {5, 1, 3}, 1e-4f);
  ExpectNear(moved.max, {8, 4, 6}, 1e-4f);
}

TEST(Boxes, ReadsMinimumThenMaximumBigEndian) {
  const std::uint8_t bytes[] = {0x3F, 0x80, 0, 0, 0x40, 0, 0, 0, 0x40, 0x40, 0, 0,
                                0x40, 0x80, 0, 0, 0x40, 0xA0, 0, 0, 0x40, 0xC0, 0, 0};
  CMemoryInStream in(bytes, sizeof(bytes));
  const CAABox box(in);
  ExpectNear(box.min, {1, 2, 3});
  ExpectNear(box.max, {4, 5, 6});
}

TEST(Planes, ThreePointsAndSegments) {
  const CPlane flat({0, 0, 1}, {1, 0, 1}, {0, 1, 1});
  ExpectNear(flat.normal, {0, 0, 1});
  EXPECT_FLOAT_EQ(flat.d, 1.0f);
  ExpectNear(flat.ClosestPoint({3, 4, 7}), {3, 4, 1});
  const CPlane line({0, 0, 0}, {1, 1, 1}, {2, 2, 2});
  ExpectNear(line.normal, {0, 0, 0});
  EXPECT_EQ(line.d, 0.0f);
  EXPECT_FLOAT_EQ(flat.SegmentIntersection({0, 0, 0}, {0, 0, 4}), 0.25f);
  EXPECT_EQ(flat.SegmentIntersection({0, 0, 2}, {0, 0, 4}), 0.0f);
  EXPECT_EQ(flat.SegmentIntersection({0, 0, 0}, {0, 0, 0.5f}), 1.0f);
  EXPECT_TRUE(std::isnan(flat.SegmentIntersection({0, 0, 1}, {5, 0, 1})));
  EXPECT_EQ(flat.SegmentIntersection({0, 0, 0}, {5, 0, 0}), 1.0f);
}

TEST(Shapes, SphereCylinderAndLine) {
  const CSphere s{{1, 1, 1}, 2};
  ExpectNear(s.ClosestPointOnSurface({1, 5, 1}), {1, 3, 1});
  ExpectNear(s.ClosestPointOnSurface({1, 1, 1}), {1, 1, 1});
  const CCylinder c{{{0, 0, 0}, {0, 0, 1}}, 2};
  ExpectNear(c.ClosestPointOnSurface({3, 0, 5}), {2, 0, 5});
  const auto inside = c.ContainsPoint({1, 1, 9});
  EXPECT_TRUE(inside.inside);
  EXPECT_NEAR(inside.distance, std::sqrt(2.0f), 1e-6f);
  EXPECT_FALSE(c.ContainsPoint({3, 0, 0}).inside);
}

TEST(Triangles, FromQuadIndexTable) {
  const CPlanarQuad q({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0});
  const std::pair<int, std::array<int, 3>> cases[] = {{0, {0, 1, 2}}, {1, {1, 2, 3}}, {2, {2, 3, 0}}, {3, {3, 0, 1}},
                                                      {4, {0, 1, 2}}, {5, {1, 2, 3}}, {7, {0, 1, 2}}, {-1, {0, 1, 2}}};
  for (const auto& [index, corners] : cases) {
    const CTriangle t = CTriangle::FromQuad(q, index);
    ExpectNear(t.a, q.corners[corners[0]]);
    ExpectNear(t.b, q.corners[corners[1]]);
    ExpectNear(t.c, q.corners[corners[2]]);
  }
}

TEST(Frustum, CameraAlongYWithNearAndFar) {
  CFrustum f;
  f.UpdatePerspective(kIdentityTransform, 1.0f, 1.0f, 1.0f, false, 100.0f);
  EXPECT_EQ(f.planeCount, 5);
  f.UpdatePerspective(kIdentityTransform, 1.0f, 1.0f, 1.0f, true, 100.0f);
  EXPECT_EQ(f.planeCount, 6);
  EXPECT_TRUE(f.PointInFrustum({0, 100.5f, 0}));
  EXPECT_FALSE(f.PointInFrustum({0, 101.5f, 0}));
  EXPECT_FALSE(f.PointInFrustum({0, 0.5f, 0}));
  EXPECT_TRUE(f.PointInFrustum({0, 2, 0}));
  EXPECT_FALSE(f.PointInFrustum({0, 2, 5}));
  EXPECT_EQ(f.ClassifyBox({{-0.1f, 5, -0.1f}, {0.1f, 6, 0.1f}}), CFrustum::kInside);
  EXPECT_EQ(f.ClassifyBox({{-100, 5, -0.1f}, {0.1f, 6, 0.1f}}), CFrustum::kStraddling);
  EXPECT_EQ(f.ClassifyBox({{-1, -5, -1}, {1, -2, 1}}), CFrustum::kOutside);
  EXPECT_TRUE(f.BoxInFrustum({{-100, 5, -0.1f}, {0.1f, 6, 0.1f}}));
  EXPECT_FALSE(f.BoxInFrustum({{-1, -5, -1}, {1, -2, 1}}));
  EXPECT_FALSE(f.OptionalBoxInFrustum({}));
  EXPECT_TRUE(f.OptionalBoxInFrustum(rstl::optional_object<CAABox>(CAABox({-1, 4, -1}, {1, 5, 1}))));
  // A sphere whose centre lies exactly its radius in front of the near plane still counts.
  EXPECT_TRUE(f.SphereInFrustum({{0, 0.5f, 0}, 0.5f}));
  EXPECT_FALSE(f.SphereInFrustum({{0, 0.25f, 0}, 0.5f}));
  const CFrustum none;
  EXPECT_TRUE(none.OptionalBoxInFrustum({}));
  EXPECT_TRUE(none.PointInFrustum({1e9f, 0, 0}));
  EXPECT_EQ(none.ClassifyBox(kUnit), CFrustum::kInside);
}

TEST(Frustum, HorizontalExtentByAspect) {
  // The right plane passes through the eye and (x, near, 0): its normal is proportional to (near, -x, 0).
  auto rightExtent = [](float fov, float aspect) {
    CFrustum f;
    f.UpdatePerspective(kIdentityTransform, fov, aspect, 1.0f, false, 0.0f);
    const CVector3f n = f.planes[1].normal;
    return -n.y / n.x;
  };
  EXPECT_NEAR(rightExtent(2.0f, 2.0f), 2.0f * std::tan(1.0f), 1e-4f);
  EXPECT_NEAR(rightExtent(1.0f, 2.0f), std::tan(1.0f), 1e-4f);
  EXPECT_NEAR(rightExtent(1.0f, 0.5f), 0.5f * std::tan(0.5f), 1e-4f);
}

}  // namespace
