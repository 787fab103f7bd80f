#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "engine/foundation/matrix.hpp"
#include "engine/foundation/streams.hpp"
#include "engine/foundation/transform.hpp"
#include "engine/foundation/vector_math.hpp"

namespace {

constexpr float kPi = 3.1415927f;

void ExpectNear(const CVector3f& a, const CVector3f& b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

void ExpectNear(const CQuaternion& a, const CQuaternion& b, float eps = 1e-5f) {
  EXPECT_NEAR(a.w, b.w, eps);
  ExpectNear(a.v, b.v, eps);
}

// q and -q are the same rotation.
void ExpectSameRotation(const CQuaternion& a, const CQuaternion& b) { EXPECT_NEAR(std::fabs(a.Dot(b)), 1.0f, 1e-5f); }

TEST(Vectors, TolerancesAreBitExact) {
  EXPECT_EQ(std::bit_cast<std::uint32_t>(kEpsilon), 0x34000000u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(kNormalizeMinMagSquared), 0x10FD87B5u);
}

TEST(Vectors, ZeroAndFinitenessTests) {
  struct Case {
    CVector3f v;
    bool normalizable;
    bool finiteNonZero;
  };
  const float inf = INFINITY;
  const Case cases[] = {
      {{1e-15f, 0, 0}, false, false},
      {{1e-14f, 0, 0}, true, false},
      {{1e-8f, 1e-8f, 1e-8f}, true, false},
      {{0, 0, 1.1920929e-7f}, true, true},
      {{inf, 0, 0}, false, false},
      {{NAN, 1, 1}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.v.IsNormalizable(), c.normalizable) << c.v.x << " " << c.v.z;
    EXPECT_EQ(c.v.IsFiniteNonZero(), c.finiteNonZero) << c.v.x << " " << c.v.z;
  }
  const CVector3f z = CVector3f(0.0f, -0.0f, 0.0f).NormalizedOrZero();
  EXPECT_EQ(std::bit_cast<std::uint32_t>(z.y), 0u);
  ExpectNear(CVector3f(1e-30f, 0, 0).NormalizedOrZero(), CVector3f(1, 0, 0), 1e-6f);
  EXPECT_FALSE(CVector3f(0, 0, 0).Normalized().IsFinite());
}

TEST(Vectors, AnglesAndComparisons) {
  EXPECT_EQ(CVector3f::AngleBetween({kEpsilon, 0, 0}, {1, 0, 0}), 0.0f);
  const CVector3f a(0.3f, 0.7f, 0.1f);
  EXPECT_EQ(CVector3f::AngleBetween(a, a * 3.0f), CVector3f::AngleBetween(a, a * 3.0f));  // not NaN
  EXPECT_FALSE(std::isnan(CVector3f::AngleBetween(a, a * 3.0f)));
  EXPECT_NEAR(CVector3f::AngleBetween({1, 0, 0}, {0, 1, 0}), kPi / 2, 1e-6f);
  const float eps = 0.25f;
  EXPECT_FALSE(CVector3f::ApproxEquals(a, a + CVector3f(eps, 0, 0), eps));
  EXPECT_TRUE(CVector3f::IsWithin(a, a + CVector3f(eps, 0, 0), eps));
  EXPECT_EQ(CVector2i(7, -7) / 2, CVector2i(3, -3));
  ExpectNear(CVector3f::RotateToward({2, 0, 0}, {0, 1, 0}, kPi / 2), {0, 2, 0});
}

TEST(Vectors, ReadAndWriteBigEndianFloats) {
  const std::uint8_t bytes[] = {0x3F, 0x80, 0, 0, 0xC0, 0, 0, 0, 0x40, 0x40, 0, 0};
  CMemoryInStream in(bytes, sizeof bytes);
  const CVector3f v(in);
  EXPECT_EQ(v, CVector3f(1, -2, 3));
  std::uint8_t out[12] = {};
  {
    CMemoryStreamOut stream(out, sizeof out);
    v.Write(stream);
  }
  EXPECT_EQ(0, std::memcmp(out, bytes, 12));
}

TEST(ScalarMath, FastSineReducesTwiceAboveOneTurn) {
  const float once = 10.0f + 1.0f * -6.2831855f;
  EXPECT_FLOAT_EQ(once, 3.7168145f);
  const float twice = once - 6.2831855f;
  EXPECT_FLOAT_EQ(twice, -2.566371f);
  EXPECT_EQ(CMath::FastSinR(10.0f), CMath::FastSinR(twice));
  // pi itself is not reduced: the polynomial at pi, not at -pi.
  const float x = 3.1415927f;
  const float poly = 0.99980587f * x - 0.16621658f * (x * x * x) + 0.008087108f * (x * x * x * x * x) -
                     0.000152977f * (x * x * x * x * x * x * x);
  EXPECT_NEAR(CMath::FastSinR(x), poly, 1e-6f);
  EXPECT_NE(CMath::FastSinR(x), CMath::FastSinR(-x));
  for (float a = -1.5f; a < 1.5f; a += 0.07f) {
    EXPECT_NEAR(CMath::FastSinR(a), std::sin(a), 1e-3f) << a;
    EXPECT_NEAR(CMath::FastCosR(a), std::cos(a), 1e-3f) << a;
    EXPECT_NEAR(CMath::FastSinR(a + 6.2831855f * 2.0f), CMath::FastSinR(a), 1e-4f) << a;
  }
}

TEST(ScalarMath, FastAcosSwitchesToTheRuntimeAbove0925) {
  const float at = 0.925f;
  const float above = std::nextafter(at, 1.0f);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(above), std::bit_cast<std::uint32_t>(0.92500007f));
  EXPECT_EQ(CMath::FastAcosR(above), std::acos(above));
  EXPECT_NE(CMath::FastAcosR(at), std::acos(at));  // the polynomial
  EXPECT_NEAR(CMath::FastAcosR(at), std::acos(at), 2e-3f);
}

TEST(ScalarMath, BitHelpers) {
  struct Case {
    std::uint32_t n, index, floor;
  };
  const Case cases[] = {{0, 0, 0},          {1, 0, 1},          {2, 1, 2},           {0x3FF, 9, 0x200},
                        {0x10000, 16, 0x10000}, {0x80000001, 31, 0x80000000}, {0xFFFFFFFF, 15, 0x8000},
                        {0x90000000, 0, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(CMath::HighestBitIndex(c.n), c.index) << std::hex << c.n;
    EXPECT_EQ(CMath::FloorPowerOfTwo(c.n), c.floor) << std::hex << c.n;
  }
  EXPECT_EQ(CeilF(2.0f), 2.0f);
  EXPECT_EQ(CeilF(2.25f), 3.0f);
  EXPECT_EQ(CeilF(-2.25f), -2.0f);
}

TEST(ScalarMath, MotionProfileRunsFromTheSmallerValue) {
  for (int mode : {0, 1, 2}) {
    EXPECT_FLOAT_EQ(CMath::MotionProfile(0.0f, mode, 0.2f, 0.8f, 10.0f, 2.0f, 1.25f), 2.0f) << mode;
    EXPECT_NEAR(CMath::MotionProfile(1.0f, mode, 0.2f, 0.8f, 10.0f, 2.0f, 1.25f), 10.0f, 1e-4f) << mode;
    float last = 2.0f;
    for (float x = 0.0f; x <= 1.0f; x += 0.05f) {
      const float v = CMath::MotionProfile(x, mode, 0.2f, 0.8f, 10.0f, 2.0f, 1.25f);
      EXPECT_GE(v, last - 1e-5f) << mode << " " << x;
      EXPECT_LE(v, 10.0f) << mode << " " << x;
      last = v;
    }
  }
  EXPECT_EQ(CMath::CosineEase(0.0f, 1.0f), 1.0f);
  EXPECT_NEAR(CMath::CosineEase(1.0f, 2.0f), 0.0f, 1e-6f);
}

TEST(Transforms, LookAtFallbacks) {
  const CTransform4f same = CTransform4f::LookAt({1, 2, 3}, {1, 2, 3}, {0, 0, 1});
  EXPECT_EQ(same.Column(1), CVector3f(0, 1, 0));
  EXPECT_EQ(same.Translation(), CVector3f(1, 2, 3));
  const CTransform4f above = CTransform4f::LookAt({0, 0, 0}, {0, 0, 5}, {0, 0, 1});
  ExpectNear(above.Column(1), {0, 0, 1});
  ExpectNear(above.Column(2), {0, 1, 0});
  ExpectNear(above.Column(0), {-1, 0, 0});
  const CTransform4f plain = CTransform4f::LookAt({0, 0, 0}, {3, 0, 0}, {0, 0, 1});
  ExpectNear(plain.Column(1), {1, 0, 0});
  ExpectNear(plain.Column(2), {0, 0, 1});
  ExpectNear(plain.Column(0), {0, -1, 0});
}

TEST(Transforms, FromForwardPicksItsHelperAxis) {
  const float h = 1.0f / std::sqrt(2.0f);
  ExpectNear(CTransform4f::FromForward({1, 1, 0}).Column(0), {h, -h, 0});
  ExpectNear(CTransform4f::FromForward({0, 1, 1}).Column(0), {-1, 0, 0});
  EXPECT_EQ(CTransform4f::FromForward({0, 1, 0}).Column(0), CVector3f(0, 0, 0));  // parallel: zero-safe
}

TEST(Transforms, CompositionAndInverses) {
  const CTransform4f a = CTransform4f::Translate(1, 0, 0);
  const CTransform4f b = CTransform4f::Translate(0, 2, 0);
  EXPECT_EQ(a.ComposeAddTranslation(b).Translation(), CVector3f(1, 2, 0));
  EXPECT_EQ((a * b).Translation(), CVector3f(1, 2, 0));
  const CTransform4f r = CTransform4f::RotateZ(kPi / 2) * CTransform4f::Translate(0, 0, 0);
  CTransform4f rt = r;
  rt.SetTranslation({5, 0, 0});
  ExpectNear((rt * b).Translation(), {3, 0, 0});
  ExpectNear(rt.ComposeAddTranslation(b).Translation(), {5, 2, 0});

  CTransform4f scaled = CTransform4f::Scale(2, 3, 4) * CTransform4f::RotateX(0.3f);
  scaled.SetTranslation({1, -2, 3});
  const CVector3f p(0.5f, 0.25f, -1.0f);
  ExpectNear(scaled.GetInverse() * (scaled * p), p);
  const CVector3f rigid = scaled.InverseRigid() * (scaled * p);
  EXPECT_GT((rigid - p).Magnitude(), 0.1f);
  ExpectNear(rt.InverseRigid() * (rt * p), p);
  ExpectNear(scaled.InverseRotateVector(scaled.Rotate({1, 0, 0})), {4.0f, 0, 0}, 1e-4f);
}

TEST(Transforms, LocalRotationsAndOrthonormalize) {
  CTransform4f t;
  t.RotateAboutLocalZ(kPi / 2);
  ExpectNear(t.Column(0), {0, 1, 0});
  ExpectNear(t.Column(1), {-1, 0, 0});
  CTransform4f local = CTransform4f::RotateY(0.4f);
  CTransform4f expect = local * CTransform4f::RotateX(0.7f);
  local.RotateAboutLocalX(0.7f);
  for (int c = 0; c < 3; ++c) ExpectNear(local.Column(c), expect.Column(c));
  CTransform4f skewed = CTransform4f::FromBasis({2, 0.1f, 0}, {0.3f, 1, 0}, {0, 0, 5}, {1, 1, 1});
  skewed.Orthonormalize();
  ExpectNear(skewed.Column(0), CVector3f(2, 0.1f, 0).Normalized());
  EXPECT_NEAR(skewed.Column(1).Dot(skewed.Column(0)), 0.0f, 1e-6f);
  EXPECT_EQ(skewed.Translation(), CVector3f(1, 1, 1));
}

TEST(Transforms, ReadFromBigEndianRows) {
  std::uint8_t bytes[48];
  for (int i = 0; i < 12; ++i) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(static_cast<float>(i));
    for (int k = 0; k < 4; ++k) bytes[i * 4 + k] = static_cast<std::uint8_t>(bits >> (24 - 8 * k));
  }
  CMemoryInStream in(bytes, sizeof bytes);
  const CTransform4f t(in);
  EXPECT_EQ(t.Translation(), CVector3f(3, 7, 11));
  EXPECT_EQ(t.Row(1), CVector3f(4, 5, 6));
}

TEST(Quaternions, SlerpEdges) {
  const CQuaternion q = CQuaternion::FromAxisAngle({0, 0, 1}, 0.7f);
  EXPECT_EQ(CQuaternion::Slerp(q, q, 0.3f), q);
  const CQuaternion minus(-q.w, -q.v);
  ExpectNear(CQuaternion::SlerpShort(q, minus, 0.5f), q);
  const CQuaternion r = CQuaternion::FromAxisAngle({0, 0, 1}, 1.5f);
  ExpectNear(CQuaternion::Slerp(q, r, 0.5f), CQuaternion::FromAxisAngle({0, 0, 1}, 1.1f));
}

TEST(Quaternions, ArcBetweenCollapsesNearlyParallelAndOppositeDirections) {
  struct Case {
    CVector3f a, b;
    bool identity;
  };
  const Case cases[] = {
      {{1, 0, 0}, {0.9995f, 0.0316f, 0}, true},
      {{1, 0, 0}, {0.999f, 0.0447f, 0}, false},
      {{1, 0, 0}, {-1, 0, 0}, true},
      {{0, 0, 0}, {0, 0, 0}, true},
      {{1, 0, 0}, {0, 1, 0}, false},
  };
  for (const Case& c : cases) {
    const CQuaternion q = CQuaternion::ArcBetween(c.a, c.b);
    EXPECT_EQ(q == CQuaternion(), c.identity) << c.b.x << "," << c.b.y;
  }
  ExpectNear(CQuaternion::ArcBetween({1, 0, 0}, {0, 1, 0}).Transform({1, 0, 0}), {0, 1, 0});
  const CQuaternion full = CQuaternion::ArcBetween({1, 0, 0}, {0, 1, 0});
  EXPECT_EQ(CQuaternion::RotateTowardClamped({1, 0, 0}, {0, 1, 0}, 2.0f * std::acos(full.w)), full);
  ExpectNear(CQuaternion::RotateTowardClamped({1, 0, 0}, {0, 1, 0}, 0.2f), CQuaternion::ZRotation(0.2f));
}

TEST(Quaternions, YawPitchTurnClampsEachAngle) {
  ExpectNear(CQuaternion::YawPitchTowardClamped({0, 1, 0}, {1, 0, 0}, 0.5f), CQuaternion::ZRotation(-0.5f));
  EXPECT_EQ(CQuaternion::YawPitchTowardClamped({0, 0, 1}, {0, 0, -1}, 0.5f), CQuaternion());
}

TEST(Quaternions, FromMatrixBranches) {
  ExpectNear(CQuaternion::FromMatrix(CMatrix3f()), CQuaternion(1, 0, 0, 0));
  EXPECT_EQ(CQuaternion::FromMatrix(CMatrix3f({-1, 0, 0}, {0, -1, 0}, {0, 0, 1})), CQuaternion(0, 0, 0, 1));
  // A trace of exactly 0: the non-unit form takes its first branch, the unit form does not.
  const CMatrix3f traceZero({1, 0, 0}, {0, -1, 0}, {0, 0, 0});
  const CNonUnitQuaternion n = CNonUnitQuaternion::FromMatrix(traceZero);
  EXPECT_EQ(n.w, 0.5f);
  EXPECT_EQ(n.v.x, 0.0f);
  const CQuaternion u = CQuaternion::FromMatrix(traceZero);
  EXPECT_EQ(u.w, 0.0f);
  EXPECT_NEAR(u.v.x, std::sqrt(3.0f) * 0.5f, 1e-6f);
  // Round trips through the matrix form.
  const CQuaternion q = CQuaternion::FromAxisAngle(CVector3f(1, 2, 3).Normalized(), 2.5f);
  ExpectSameRotation(CQuaternion::FromMatrix(q.ToMatrix3f()), q);
  const CMatrix3f m = q.ToMatrix3f();
  ExpectSameRotation(CQuaternion::FromBasisColumns(m.Column(0), m.Column(1), m.Column(2)), q);
  ExpectSameRotation(CQuaternion::FromMatrix(m.Column(0), m.Column(1), m.Column(2)), q.Conjugate());
  ExpectNear(q.Transform({0.2f, 0.5f, -1}), m * CVector3f(0.2f, 0.5f, -1));
  EXPECT_NEAR(m.Determinant(), 1.0f, 1e-5f);
}

TEST(Matrices, ProjectionWithoutAZeroCheck) {
  const CMatrix4f m(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0);
  EXPECT_EQ(m.ProjectPoint({2, 4, 2}), CVector3f(1, 2, 1));
  EXPECT_FALSE(m.ProjectPoint({1, 1, 0}).IsFinite());
  const CMatrix3f rotated = CMatrix3f::RotateZ(0.3f) * CMatrix3f::RotateX(0.2f);
  const CMatrix3f drifted = CMatrix3f::LinearCombination(rotated, 1.01f, CMatrix3f(), 0.0f);
  const CMatrix3f fixed = drifted.Orthonormalized();
  EXPECT_NEAR(fixed.Determinant(), 1.0f, 1e-5f);
  ExpectNear(fixed.Column(1), rotated.Column(1));
}

}  // namespace
