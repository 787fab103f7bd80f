#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/foundation/motion_spline.hpp"
#include "engine/foundation/path_spline.hpp"
#include "tests/fixtures/game_heap.hpp"

namespace {

void ExpectNear(const CVector3f& a, const CVector3f& b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

rstl::vector<CVector3f> Points(std::initializer_list<CVector3f> list) {
  rstl::vector<CVector3f> out;
  for (const CVector3f& p : list) out.push_back(p);
  return out;
}

class MotionSpline : public ::testing::Test {
 protected:
  fixtures::GameHeap heap_;
};

TEST_F(MotionSpline, TwoPointsOpenAndClosed) {
  for (std::int32_t kind = 0; kind <= 5; ++kind) {
    CMotionSpline open(false, 1, kind);
    EXPECT_FLOAT_EQ(open.SetPoints(Points({{0, 0, 0}, {10, 0, 0}})), 10.0f);
    ExpectNear(open.GetPointAtDistance(4), {4, 0, 0});
    CMotionSpline closed(true, 1, kind);
    EXPECT_FLOAT_EQ(closed.SetPoints(Points({{0, 0, 0}, {10, 0, 0}})), 20.0f);
    ExpectNear(closed.GetPointAtDistance(15), {5, 0, 0});
    ExpectNear(closed.GetDirectionAtDistance(15), {-1, 0, 0});
    EXPECT_NEAR(open.FindNearestDistance({3, 5, 0}, 0), 3.0f, 1e-5f);
    EXPECT_NEAR(open.FindNearestDistance({-2, 5, 0}, 0), -2.0f, 1e-5f);  // not clamped
  }
}

TEST_F(MotionSpline, ClosedCatmullRomSquare) {
  CMotionSpline path(true, 4, kMotionCatmullRom);
  const float total = path.SetPoints(Points({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}));
  ASSERT_EQ(path.GetKnotCount(), 4);
  // Four equal sides by symmetry, the closing one counted in the total only.
  const float side = path.GetLengthAtPoint(1);
  EXPECT_GT(side, 10.0f);
  EXPECT_NEAR(path.GetLengthAtPoint(3), 3 * side, 1e-3f);
  EXPECT_NEAR(total, 4 * side, 1e-3f);
  EXPECT_EQ(path.FindSegmentByDistance(total), 0);
  ExpectNear(path.GetPointAtDistance(total), {0, 0, 0});
  ExpectNear(path.GetPointAtDistance(side), {10, 0, 0});
  // Half way along a side lies, by symmetry, on the side's midline.
  EXPECT_NEAR(path.GetPointAtDistance(side * 0.5f).x, 5.0f, 0.05f);
  EXPECT_NEAR(path.GetPointAtDistance(total - side * 0.5f).y, 5.0f, 0.05f);
  EXPECT_NEAR(path.ClampDistance(total + side), side, 1e-3f);
  EXPECT_NEAR(path.ClampDistance(-side), 3 * side, 1e-3f);
  EXPECT_EQ(path.ClampDistance(1e30f), std::fmod(1e30f, total));
  CMotionSpline ring(true, 4, kMotionLinear);
  const float ringTotal = ring.SetPoints(Points({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}));
  EXPECT_FLOAT_EQ(ringTotal, 40.0f);
  EXPECT_NEAR(ring.FindNearestDistance({5, 1, 0}, 0), 5.0f, 1e-3f);
  EXPECT_NEAR(ring.FindNearestDistance({1, 5, 0}, 0), 35.0f, 1e-3f);  // on the closing side
}

// A path that passes a point twice, once each way: the hint breaks the tie.
TEST_F(MotionSpline, NearestDistanceTieGoesToTheHint) {
  CMotionSpline hairpin(false, 1, kMotionLinear);
  hairpin.SetPoints(Points({{0, 0, 0}, {10, 0, 0}, {10, 1, 0}, {0, 1, 0}}));
  const float out = hairpin.FindNearestDistance({5, 0.5f, 0}, 0);
  const float back = hairpin.FindNearestDistance({5, 0.5f, 0}, 20);
  EXPECT_NEAR(out, 5.0f, 0.05f);
  EXPECT_NEAR(back, 16.0f, 0.05f);
}

TEST_F(MotionSpline, BezierPathsOfSevenAndEightPoints) {
  CMotionSpline seven(false, 1, kMotionBezier);
  const float t7 = seven.SetPoints(
      Points({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}}));
  EXPECT_NEAR(t7, 6.0f, 1e-4f);
  const float want7[7] = {0, 0, 0, 3, 3, 3, 6};
  for (int j = 0; j < 7; ++j) EXPECT_NEAR(seven.GetLengthAtPoint(j), want7[j], 1e-4f) << j;
  ExpectNear(seven.GetKnotPosition(4), {3, 0, 0});
  CMotionSpline eight(false, 1, kMotionBezier);
  const float t8 = eight.SetPoints(
      Points({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}, {6, 3, 0}}));
  EXPECT_NEAR(t8, 9.0f, 1e-3f);
  EXPECT_NEAR(eight.GetLengthAtPoint(6), 6.0f, 1e-4f);
  EXPECT_NEAR(eight.GetLengthAtPoint(7), t8, 1e-4f);
  // Non-finite control points end the subdivision.
  EXPECT_FALSE(std::isfinite(CMotionSpline::BezierLength({0, 0, 0}, {NAN, 0, 0}, {1, 0, 0}, {2, 0, 0})));
  (void)CMotionSpline::BezierLength({0, 0, 0}, {3e38f, -3e38f, 0}, {-3e38f, 3e38f, 0}, {2, 0, 0});
}

TEST_F(MotionSpline, ParameterWalkTimeAndDirection) {
  CMotionSpline line(false, 10, kMotionLinear);
  line.SetPoints(Points({{0, 0, 0}, {0, 10, 0}, {0, 20, 0}}));
  EXPECT_NEAR(line.ParameterAtDistance(2.5f, 0), 0.25f, 1e-5f);
  EXPECT_EQ(line.ParameterAtDistance(15, 0), 1.0f);
  ExpectNear(line.GetPointAtTime(25), {0, 20, 0});
  ExpectNear(line.GetPointAtTime(-5), {0, 0, 0});
  ExpectNear(line.GetPointAtTime(7.5f), {0, 15, 0});
  ExpectNear(line.GetDirectionAtTime(3), {0, 1, 0});
  // A segment without length has a zero derivative: the forward axis stands in.
  CMotionSpline still(false, 1, kMotionCatmullRom);
  still.SetPoints(Points({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}));
  ExpectNear(still.GetDirectionAtDistance(0), {0, 1, 0});
  CMotionSpline empty(false, 1, kMotionCatmullRom);
  ExpectNear(empty.GetPointAtDistance(3), {0, 0, 0});
  EXPECT_EQ(empty.FindSegmentByDistance(3), 0);
}

TEST_F(MotionSpline, NonFiniteAndDegeneratePathsEnd) {
  const float bad[] = {NAN, INFINITY, -INFINITY};
  for (std::int32_t kind = 0; kind <= 4; ++kind) {
    for (bool closed : {false, true}) {
      for (float v : bad) {
        CMotionSpline path(closed, 1, kind);
        path.SetPoints(Points({{0, 0, 0}, {v, 1, 0}, {2, v, 0}, {3, 3, 0}, {4, 4, v}}));
        (void)path.GetPointAtDistance(1.5f);
        (void)path.GetDirectionAtDistance(1.5f);
        (void)path.FindNearestDistance({1, 1, 1}, 0);
        (void)path.ClampDistance(v);
        (void)path.FindSegmentByDistance(v);
      }
    }
  }
  // A closed loop of total 0 and a distance that subtracting the total cannot change.
  CMotionSpline zero(true, 1, kMotionLinear);
  zero.SetPoints(Points({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}));
  EXPECT_EQ(zero.ClampDistance(5), 0.0f);
  CMotionSpline small(true, 1, kMotionLinear);
  small.SetPoints(Points({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}));
  const float r = small.ClampDistance(3e30f);
  EXPECT_TRUE(r >= 0.0f && r < small.GetTotalLength());
}

CMayaSpline Ramp() { return CMayaSpline::FromTwoPoints(0, 0, 1, 1); }

TEST_F(MotionSpline, PathSplineTargetsAndOrientations) {
  const CQuaternion q0;
  const CQuaternion q1 = CQuaternion::ZRotation(1.0f);
  const CQuaternion q2 = CQuaternion::ZRotation(2.0f);
  rstl::vector<CQuaternion> orient;
  orient.push_back(q0);
  orient.push_back(q1);
  orient.push_back(q2);
  CSpline spline(10, 0, Ramp(), Ramp(), kMotionLinear, kMotionLinear);
  spline.Initialize(Points({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}}), orient, Points({{0, 5, 0}, {0, 15, 0}}));
  ExpectNear(spline.GetPositionAtTime(0.25f), {5, 0, 0});
  ExpectNear(spline.GetTargetAtTime(0.5f), {0, 10, 0});
  const CQuaternion half = spline.GetOrientationAtTime(0.25f);
  EXPECT_NEAR(half.Dot(CQuaternion::ZRotation(0.5f)), 1.0f, 1e-5f);
  EXPECT_NEAR(spline.GetOrientationAtDistance(15).Dot(CQuaternion::ZRotation(1.5f)), 1.0f, 1e-5f);

  // Flag 8 takes targets from the position path; flag 4 times them by the position curve.
  CSpline fromPosition(10, CSpline::kTargetFromPosition | CSpline::kTargetTimedByPosition, Ramp(),
                       CMayaSpline::FromTwoPoints(0, 1, 1, 1), kMotionLinear, kMotionLinear);
  fromPosition.Initialize(Points({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}}), orient, Points({{0, 5, 0}, {0, 15, 0}}));
  ExpectNear(fromPosition.GetTargetAtTime(0.5f), {10, 0, 0});
  ExpectNear(fromPosition.GetTargetAtDistance(4), {4, 0, 0});
  CSpline noPosition(10, CSpline::kTargetFromPosition, Ramp(), Ramp(), kMotionLinear, kMotionLinear);
  noPosition.Initialize(Points({}), orient, Points({{0, 5, 0}, {0, 15, 0}}));
  ExpectNear(noPosition.GetTargetAtDistance(4), {0, 9, 0});
  ExpectNear(noPosition.GetPositionAtTime(0.5f), {0, 0, 0});
  EXPECT_EQ(noPosition.GetOrientationAtTime(0.5f), CQuaternion());
}

TEST_F(MotionSpline, OrientationEdgeCases) {
  rstl::vector<CQuaternion> orient;
  orient.push_back(CQuaternion::ZRotation(0.3f));
  // One point: that point and the first orientation at every time.
  CSpline single(10, 0, Ramp(), Ramp(), kMotionLinear, kMotionLinear);
  single.Initialize(Points({{3, 4, 5}}), orient, Points({}));
  ExpectNear(single.GetPositionAtTime(0.7f), {3, 4, 5});
  EXPECT_EQ(single.GetOrientationAtTime(0.7f), orient[0]);
  // Knots closer than 0.01 in time: no blend.
  CSpline close(10, 0, Ramp(), Ramp(), kMotionLinear, kMotionLinear);
  orient.push_back(CQuaternion::ZRotation(1.3f));
  orient.push_back(CQuaternion::ZRotation(2.3f));
  close.Initialize(Points({{0, 0, 0}, {0.005f, 0, 0}, {10, 0, 0}}), orient, Points({}));
  EXPECT_EQ(close.GetOrientationAtDistance(0.0025f), orient[0]);
  // A closed square blends the last orientation toward the first over the closing side.
  rstl::vector<CQuaternion> four;
  for (float a : {0.0f, 0.4f, 0.8f, 1.2f}) four.push_back(CQuaternion::ZRotation(a));
  CSpline loop(40, CSpline::kPositionClosed, Ramp(), Ramp(), kMotionLinear, kMotionLinear);
  loop.Initialize(Points({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}), four, Points({}));
  EXPECT_NEAR(loop.GetOrientationAtDistance(35).Dot(CQuaternion::ZRotation(0.6f)), 1.0f, 1e-5f);
  EXPECT_NEAR(loop.GetOrientationAtTime(0.875f).Dot(CQuaternion::ZRotation(0.6f)), 1.0f, 1e-5f);
  // An orientation list shorter than the path gives the identity past its end.
  rstl::vector<CQuaternion> one;
  one.push_back(CQuaternion::ZRotation(1.0f));
  CSpline missing(10, 0, Ramp(), Ramp(), kMotionLinear, kMotionLinear);
  missing.Initialize(Points({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}}), one, Points({}));
  EXPECT_NEAR(missing.GetOrientationAtDistance(15).Dot(CQuaternion()), 1.0f, 1e-6f);
  EXPECT_NEAR(missing.GetOrientationAtDistance(5).Dot(CQuaternion::ZRotation(0.5f)), 1.0f, 1e-5f);
}

TEST_F(MotionSpline, CameraSplineCurves) {
  CGameCameraSpline cam(10, 0, Ramp(), Ramp(), CMayaSpline::FromTwoPoints(0, 40, 10, 80),
                        CMayaSpline::FromTwoPoints(0, 0, 10, 90), kMotionLinear, kMotionLinear);
  EXPECT_FLOAT_EQ(cam.GetFovAtDistance(7), 40.0f);  // both paths empty: time 0
  rstl::vector<CQuaternion> none;
  cam.Initialize(Points({{0, 0, 0}, {20, 0, 0}}), none, Points({}));
  EXPECT_NEAR(cam.GetFovAtDistance(10), 60.0f, 1e-3f);  // half the position path: half the duration
  EXPECT_NEAR(cam.GetFovAtTime(2.5f), 50.0f, 1e-3f);
  EXPECT_NEAR(cam.GetRollAtTime(5), 45.0f, 1e-3f);
}

}  // namespace
