#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/foundation/maya_spline.hpp"
#include "engine/foundation/streams.hpp"
#include "tests/fixtures/game_heap.hpp"
#include "tests/fixtures/maya_curve.hpp"

namespace {

class MayaSpline : public ::testing::Test {
 protected:
  fixtures::GameHeap heap_;
};

CMayaSpline Curve(std::vector<CMayaSplineKnot> knots, std::int32_t clamp = kClampNone, float lo = 0, float hi = 0,
                  std::int32_t pre = 0, std::int32_t post = 0) {
  rstl::vector<CMayaSplineKnot> list;
  for (const auto& k : knots) list.push_back(k);
  return CMayaSpline(list, clamp, pre, post, lo, hi);
}

CMayaSplineKnot Knot(float t, float v, std::uint8_t in = kTangentSmooth, std::uint8_t out = kTangentSmooth) {
  return CMayaSplineKnot(t, v, in, out, 0, 0);
}

CMayaSpline Read(const std::vector<std::uint8_t>& bytes, std::uint32_t* consumed = nullptr) {
  CMemoryInStream in(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  CMayaSpline curve(in);
  if (consumed) *consumed = in.Position();
  return curve;
}

TEST_F(MayaSpline, RecordSizesByTangentTypeAndClampFieldsAfter) {
  struct Case {
    std::uint8_t in, out;
    std::size_t recordBytes;
  };
  const Case cases[] = {{0, 0, 10}, {5, 0, 18}, {0, 5, 18}, {5, 5, 26}};
  for (const Case& c : cases) {
    fixtures::CurveData data;
    data.knots.push_back({0.0f, 1.0f, c.in, c.out, {1, 0}, {1, 0}});
    data.knots.push_back({2.0f, 3.0f, 1, 1});
    data.clampMode = 1;
    data.clampMin = -4.0f;
    data.clampMax = 2.5f;
    const auto bytes = fixtures::CurveBytes(data);
    ASSERT_EQ(bytes.size(), 6 + c.recordBytes + 10 + 9);
    std::uint32_t consumed = 0;
    CMayaSpline curve = Read(bytes, &consumed);
    EXPECT_EQ(consumed, bytes.size());
    ASSERT_EQ(curve.GetKnotCount(), 2);
    EXPECT_EQ(curve.GetKnots()[1].time, 2.0f);
    EXPECT_EQ(curve.GetClampMode(), kClampClamp);
    EXPECT_EQ(curve.GetClampMin(), -4.0f);
    EXPECT_EQ(curve.GetClampMax(), 2.5f);
    EXPECT_FLOAT_EQ(curve.GetValue(2.0f), 2.5f);
  }
}

// A stated knot count larger than the data reads only the knots present and reserves no more.
TEST_F(MayaSpline, KnotCountIsBoundedByTheData) {
  const std::uint32_t counts[] = {0x7FFFFFFFu, 1000u, 3u, 0x80000005u};
  for (std::uint32_t count : counts) {
    fixtures::CurveData data;
    data.knots.push_back({0.0f, 1.0f, 0, 0});
    data.knots.push_back({1.0f, 2.0f, 0, 0});
    data.overrideCount = true;
    data.count = count;
    CMayaSpline curve = Read(fixtures::CurveBytes(data));
    if (count & 0x80000000u) {
      EXPECT_EQ(curve.GetKnotCount(), 0);
    } else {
      // The clamp fields' nine bytes cannot hold a tenth-byte knot; the two real ones are read.
      EXPECT_EQ(curve.GetKnotCount(), 2) << count;
      EXPECT_LE(curve.GetKnots().capacity(), 3) << count;
    }
  }
  // A record cut short by the end of the data is dropped.
  fixtures::CurveData data;
  data.knots.push_back({0.0f, 1.0f, 5, 5});
  auto bytes = fixtures::CurveBytes(data);
  bytes.resize(6 + 20);
  EXPECT_EQ(Read(bytes).GetKnotCount(), 0);
}

// Data whose knots are out of time order: cycling maps a time back inside once, never again.
TEST_F(MayaSpline, KnotsOutOfOrderInTheDataEndCycling) {
  for (std::int8_t mode = 1; mode <= 4; ++mode) {
    fixtures::CurveData data;
    data.preInfinity = mode;
    data.postInfinity = mode;
    data.knots.push_back({5.0f, 1.0f, 0, 0});
    data.knots.push_back({-3.0f, 2.0f, 0, 0});
    data.knots.push_back({1.0f, 0.0f, 0, 0});
    CMayaSpline curve = Read(fixtures::CurveBytes(data));
    for (float t : {-10.0f, 0.0f, 2.0f, 7.0f, 100.0f}) (void)curve.GetValue(t);
  }
}

TEST_F(MayaSpline, RampsWrapAndClamp) {
  CMayaSpline ramp = CMayaSpline::FromTwoPoints(0, 0, 1, 10);
  EXPECT_FLOAT_EQ(ramp.GetValue(0.5f), 5.0f);
  EXPECT_EQ(ramp.GetValue(-1.0f), 0.0f);
  EXPECT_EQ(ramp.GetValue(2.0f), 10.0f);
  EXPECT_FLOAT_EQ(ramp.GetValue(0.25f), 2.5f);
  CMayaSpline wrap = Curve({Knot(0, 0), Knot(1, 1)}, kClampWrap, 0, 0.5f);
  EXPECT_NEAR(wrap.GetValue(0.75f), 0.25f, 1e-6f);
  CMayaSpline clamp = Curve({Knot(0, 0), Knot(1, 1)}, kClampClamp, 0, 0.5f);
  EXPECT_FLOAT_EQ(clamp.GetValue(0.75f), 0.5f);
  CMayaSpline empty = Curve({}, kClampWrap, 1, 1);  // a range of 0 wraps to the minimum
  EXPECT_EQ(empty.GetValue(3), 1.0f);
  CMayaSpline huge = Curve({Knot(0, 0), Knot(1, 1e30f)}, kClampWrap, 0, 1);
  EXPECT_TRUE(std::isfinite(huge.GetValue(0.5f)));
}

TEST_F(MayaSpline, InfinityModes) {
  struct Case {
    std::int32_t mode;
    float t;
    float value;
  };
  // The ramp from (0, 0) to (2, 1).
  const Case cases[] = {
      {kInfinityCycle, 5, 0.5f},          {kInfinityCycleRelative, 5, 2.5f}, {kInfinityOscillate, 3, 0.5f},
      {kInfinityOscillate, 5, 0.5f},      {kInfinityOscillate, 3.5f, 0.25f}, {kInfinityOscillate, 5.5f, 0.75f},
      {kInfinityLinear, 4, 2.0f},         {kInfinityConstant, 4, 1.0f},      {kInfinityCycle, 2.5f, 0.25f},
  };
  for (const Case& c : cases) {
    CMayaSpline curve = CMayaSpline::FromTwoPoints(0, 0, 2, 1);
    curve.SetPostInfinity(c.mode);
    EXPECT_NEAR(curve.GetValue(c.t), c.value, 1e-5f) << c.mode << " at " << c.t;
  }
  CMayaSpline before = CMayaSpline::FromTwoPoints(0, 0, 2, 1);
  before.SetPreInfinity(kInfinityCycleRelative);
  EXPECT_NEAR(before.GetValue(-0.5f), 0.75f - 1.0f, 1e-5f);
  before.SetPreInfinity(kInfinityLinear);
  EXPECT_NEAR(before.GetValue(-2.0f), -1.0f, 1e-5f);
  // Far-off and non-finite times end (no endless cycling) and huge ones stay on the curve.
  CMayaSpline far = CMayaSpline::FromTwoPoints(0, 0, 2, 1);
  far.SetPostInfinity(kInfinityCycle);
  far.SetPreInfinity(kInfinityOscillate);
  for (float t : {1e30f, -1e30f, INFINITY, -INFINITY}) {
    const float v = far.GetValue(t);
    EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << t;
  }
  (void)far.GetValue(NAN);
}

TEST_F(MayaSpline, ClampedKnotsResolveOnceToFlatOrSmooth) {
  // The neighbour 0.05 away makes the middle knot flat: the curve has zero slope there.
  CMayaSpline flat = Curve({Knot(0, 0), Knot(1, 0.05f, kTangentClamped, kTangentClamped), Knot(2, 2)});
  (void)flat.GetValue(0.5f);
  EXPECT_EQ(flat.GetKnots()[1].inType, kTangentFlat);
  EXPECT_EQ(flat.GetKnots()[1].outType, kTangentFlat);
  CMayaSpline smooth = Curve({Knot(0, 0), Knot(1, 0.06f, kTangentClamped, kTangentClamped), Knot(2, 2)});
  (void)smooth.GetValue(0.5f);
  (void)smooth.GetValue(1.5f);
  EXPECT_EQ(smooth.GetKnots()[1].inType, kTangentSmooth);
  EXPECT_EQ(smooth.GetKnots()[1].outType, kTangentSmooth);
  // A smooth knot between (0, 0) and (2, 2) has slope 1: just after it the curve rises with it.
  CMayaSpline line = Curve({Knot(0, 0), Knot(1, 1), Knot(2, 2)});
  EXPECT_NEAR(line.GetValue(1.001f) - line.GetValue(1.0f), 0.001f, 1e-4f);
}

TEST_F(MayaSpline, StepHoldsAndTheSegmentCache) {
  CMayaSpline step = Curve({Knot(0, 1, kTangentLinear, kTangentStep), Knot(1, 4, kTangentLinear, kTangentLinear),
                            Knot(2, 0, kTangentLinear, kTangentLinear)});
  EXPECT_EQ(step.GetValue(0.0f), 1.0f);
  EXPECT_EQ(step.GetValue(0.99f), 1.0f);
  EXPECT_EQ(step.GetValue(1.0f), 1.0f);  // reached through the search: the step's value
  EXPECT_FLOAT_EQ(step.GetValue(1.5f), 2.0f);
  // The remembered segment answers the start time of the segment it belongs to.
  EXPECT_EQ(step.GetValue(1.0f), 4.0f);
  // Linear tangents make straight segments; cached and fresh evaluation agree.
  CMayaSpline a = Curve({Knot(0, 0, 0, 0), Knot(1, 2, 0, 0), Knot(3, 0, 0, 0)});
  CMayaSpline b = a;
  for (float t : {0.25f, 0.5f, 2.0f, 0.75f, 2.5f}) {
    CMayaSpline fresh = Curve({Knot(0, 0, 0, 0), Knot(1, 2, 0, 0), Knot(3, 0, 0, 0)});
    EXPECT_EQ(a.GetValue(t), fresh.GetValue(t)) << t;
  }
  EXPECT_FLOAT_EQ(b.GetValue(2.0f), 1.0f);
  EXPECT_EQ(a.GetDuration(), 3.0f);
  EXPECT_EQ(a.GetMaximumTime(), 3.0f);
}

TEST_F(MayaSpline, ValueTimesSnapsAndLists) {
  CMayaSpline hump = Curve({Knot(0, 0, 0, 0), Knot(1, 1, 0, 0), Knot(2, 0, 0, 0), Knot(3, 0, 0, 0)});
  const SCurveTimes<8> half = hump.FindValueTimes(0.5f);
  ASSERT_EQ(half.count, 2);
  EXPECT_NEAR(half.times[0], 0.5f, 1e-5f);
  EXPECT_NEAR(half.times[1], 1.5f, 1e-5f);
  // The knot at t = 1 is found by both of its segments and reported once.
  const SCurveTimes<8> top = hump.FindValueTimes(1.0f);
  ASSERT_EQ(top.count, 1);
  EXPECT_EQ(top.times[0], 1.0f);
  // A constant segment equal to x reports both ends (t = 2 once, as the collapse keeps one).
  const SCurveTimes<8> zero = hump.FindValueTimes(0.0f);
  ASSERT_EQ(zero.count, 3);
  EXPECT_EQ(zero.times[0], 0.0f);
  EXPECT_EQ(zero.times[1], 2.0f);
  EXPECT_EQ(zero.times[2], 3.0f);
  EXPECT_EQ(hump.FindValueTimes(5.0f).count, 0);
  EXPECT_EQ(hump.FindLastValueTime(5.0f), -1.0f);
  EXPECT_NEAR(hump.FindFirstValueTime(0.5f), 0.5f, 1e-5f);
  EXPECT_NEAR(hump.FindLastValueTime(0.5f), 1.5f, 1e-5f);
  EXPECT_EQ(Curve({Knot(0, 0)}).FindFirstValueTime(0.0f), -1.0f);
  // Roots within 0.002 of a knot snap to it.
  CMayaSpline ramp = Curve({Knot(0, 0, 0, 0), Knot(1, 1, 0, 0)});
  EXPECT_EQ(ramp.FindFirstValueTime(0.999f), 1.0f);
  EXPECT_EQ(ramp.FindFirstValueTime(0.0015f), 0.0f);
  // A step segment reports its two ends for its own value.
  CMayaSpline step = Curve({Knot(0, 2, 0, kTangentStep), Knot(1, 5, 0, 0)});
  const SCurveTimes<8> held = step.FindValueTimes(2.0f);
  ASSERT_EQ(held.count, 2);
  EXPECT_EQ(held.times[1], 1.0f);
  // A full list takes no more times.
  SCurveTimes<8> full;
  for (int i = 0; i < 10; ++i) full.Add(static_cast<float>(i));
  EXPECT_EQ(full.count, 8);
  EXPECT_EQ(full.times[7], 7.0f);
}

TEST_F(MayaSpline, FlatSegmentsAndTheFilters) {
  // 0 -> 1 over [0, 1], flat at 1 over [1, 2], then 1 -> 0 over [2, 3].
  CMayaSpline plateau = Curve({Knot(0, 0, 0, 0), Knot(1, 1, 0, kTangentFlat), Knot(2, 1, kTangentFlat, 0),
                               Knot(3, 0, 0, 0)});
  EXPECT_FALSE(plateau.IsSegmentConstant(0));
  EXPECT_TRUE(plateau.IsSegmentConstant(1));
  EXPECT_FALSE(plateau.IsSegmentConstant(2));
  EXPECT_FALSE(plateau.IsSegmentConstant(3));
  SCurveTimes<8> in;
  in.Add(0.5f);  // moving
  in.Add(1.0f);  // the plateau's start
  in.Add(1.5f);  // on the plateau
  in.Add(2.0f);  // the plateau's end
  const SCurveTimes<8> fwd = plateau.KeepMovingTimesForward(in);
  // Going forward the plateau's start is kept (segment 0 ends there) and its inside and end are not.
  const std::vector<float> wantFwd = {0.5f, 1.0f};
  ASSERT_EQ(fwd.count, static_cast<int>(wantFwd.size()));
  for (int i = 0; i < fwd.count; ++i) EXPECT_EQ(fwd.times[i], wantFwd[i]) << i;
  const SCurveTimes<8> back = plateau.KeepMovingTimesBackward(in);
  // Going backward the plateau's end is kept (segment 2 starts there), its start is not.
  const std::vector<float> wantBack = {0.5f, 2.0f};
  ASSERT_EQ(back.count, static_cast<int>(wantBack.size()));
  for (int i = 0; i < back.count; ++i) EXPECT_EQ(back.times[i], wantBack[i]) << i;
  // Values 0 and 0 with flat tangents are flat; a rise at a knot of value 1 counts as flat.
  EXPECT_TRUE(Curve({Knot(0, 0, 1, 1), Knot(1, 0, 1, 1)}).IsSegmentConstant(0));
  EXPECT_TRUE(Curve({Knot(0, 1, 0, kTangentFixed), Knot(1, 1, 1, 1)}).IsSegmentConstant(0));
}

TEST_F(MayaSpline, ExtremesAndLargestMagnitude) {
  CMayaSpline step = Curve({Knot(0, 2, 0, kTangentStep), Knot(1, 5, 0, 0)});
  SCurveExtremes list;
  step.FindSegmentExtremes(0, list);
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(list.pairs[1].time, 1.0f);
  EXPECT_EQ(list.pairs[1].value, 2.0f);
  // Smooth knots at 0, -3, 0: the turning point is the middle knot.
  CMayaSpline dip = Curve({Knot(0, 0, 1, 1), Knot(1, -3, 1, 1), Knot(2, 0, 1, 1)});
  const SCurveExtremes::SPair best = dip.FindMaxAbsValue();
  EXPECT_NEAR(best.time, 1.0f, 1e-3f);
  EXPECT_NEAR(best.value, 3.0f, 1e-4f);
  CMayaSpline linear = Curve({Knot(0, 1, 0, 0), Knot(1, -4, 0, 0), Knot(2, 2, 0, 0)});
  EXPECT_EQ(linear.FindMaxAbsValue().value, 4.0f);
}

}  // namespace
