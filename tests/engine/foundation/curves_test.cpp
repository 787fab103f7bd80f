#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "engine/foundation/curves.hpp"
#include "engine/foundation/perlin_noise.hpp"

namespace {

void ExpectNear(const CVector3f& a, const CVector3f& b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

const CVector3f kP0{0, 0, 0};
const CVector3f kP1{1, 2, 0};
const CVector3f kP2{3, 2, 1};
const CVector3f kP3{4, 0, 1};

// Every evaluator's derivative matches a central difference of its point function.
TEST(Curves, DerivativesMatchTheirPoints) {
  using Fn = CVector3f (*)(const CVector3f&, const CVector3f&, const CVector3f&, const CVector3f&, float);
  struct Case {
    const char* name;
    Fn point;
    Fn derivative;
  };
  const Case cases[] = {
      {"hermite", CMath::HermitePoint, CMath::HermiteDerivative},
      {"catmull-rom", CMath::CatmullRomPoint, CMath::CatmullRomDerivative},
      {"bezier", CMath::BezierPoint, CMath::BezierDerivative},
      {"b-spline", CMath::BSplinePoint, CMath::BSplineDerivative},
      {"bisector", CMath::BisectorHermitePoint, CMath::BisectorHermiteDerivative},
  };
  const float h = 1e-3f;
  for (const Case& c : cases) {
    for (float t : {0.2f, 0.5f, 0.8f}) {
      const CVector3f numeric = (c.point(kP0, kP1, kP2, kP3, t + h) - c.point(kP0, kP1, kP2, kP3, t - h)) / (2 * h);
      SCOPED_TRACE(c.name);
      ExpectNear(c.derivative(kP0, kP1, kP2, kP3, t), numeric, 2e-2f);
    }
  }
}

TEST(Curves, EndsAndKnownValues) {
  ExpectNear(CMath::HermitePoint(kP0, kP1, kP2, kP3, 0.0f), kP0, 0);
  ExpectNear(CMath::HermitePoint(kP0, kP1, kP2, kP3, -0.5f), kP0, 0);
  ExpectNear(CMath::HermitePoint(kP0, kP1, kP2, kP3, 1.0f), kP1, 0);
  ExpectNear(CMath::CatmullRomPoint({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, 0.5f), {1.5f, 0, 0});
  EXPECT_FLOAT_EQ(CMath::CatmullRomValue(0, 1, 2, 3, 0.5f), 1.5f);
  EXPECT_EQ(CMath::CatmullRomValue(0, 1, 2, 3, -1.0f), 1.0f);
  EXPECT_EQ(CMath::CatmullRomValue(0, 1, 2, 3, 2.0f), 2.0f);
  ExpectNear(CMath::BezierPoint(kP0, kP1, kP2, kP3, 1.0f), kP3);
  // A B-spline over evenly spaced points on a line stays on the line.
  ExpectNear(CMath::BSplinePoint({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, 0.5f), {1.5f, 0, 0});
  // The bisector Hermite passes through p1 and p2 and collapses when they coincide.
  ExpectNear(CMath::BisectorHermitePoint(kP0, kP1, kP2, kP3, 0.0f), kP1, 0);
  ExpectNear(CMath::BisectorHermitePoint(kP0, kP1, kP2, kP3, 1.0f), kP2, 0);
  for (float t : {0.1f, 0.5f, 0.9f}) ExpectNear(CMath::BisectorHermitePoint(kP0, kP1, kP1, kP3, t), kP1, 0);
  // Collinear, evenly spaced points give the straight segment's midpoint.
  ExpectNear(CMath::BisectorHermitePoint({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, 0.5f), {1.5f, 0, 0});
}

TEST(Solvers, Quadratic) {
  float r0 = 7, r1 = 7;
  EXPECT_FALSE(CMath::SolveQuadratic(1, 2, 1, r0, r1));  // double root
  EXPECT_FALSE(CMath::SolveQuadratic(0, 2, 1, r0, r1));
  EXPECT_FALSE(CMath::SolveQuadratic(1, 0, 1, r0, r1));
  EXPECT_EQ(r0, 7.0f);
  ASSERT_TRUE(CMath::SolveQuadratic(2, -2, -12, r0, r1));  // 2 (x - 3)(x + 2)
  EXPECT_FLOAT_EQ(r0, 3.0f);
  EXPECT_FLOAT_EQ(r1, -2.0f);
}

// Polynomials built from known roots: each solver finds them, ascending where it sorts.
TEST(Solvers, PolynomialsFromKnownRoots) {
  const std::vector<std::vector<float>> cubics = {{1, 2, 3}, {-4, 0.5f, 2}, {-1, -0.25f, 6}, {0.1f, 0.2f, 7}};
  for (const auto& r : cubics) {
    const float a = r[0], b = r[1], c = r[2];
    const CCubicPolynomial poly{-a * b * c, a * b + b * c + a * c, -(a + b + c), 1};
    float out[3];
    ASSERT_EQ(poly.Roots(out), 3);
    std::vector<float> want = r;
    std::sort(want.begin(), want.end());
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], want[i], 1e-3f) << a << " " << b << " " << c;
    double outD[3];
    ASSERT_EQ(CMath::SolveCubicD(poly.c0 * 2, poly.c1 * 2, poly.c2 * 2, 2, 1e-9, outD), 3);
    std::vector<double> got(outD, outD + 3);
    std::sort(got.begin(), got.end());
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-4);
  }
  float out[4];
  ASSERT_EQ((CCubicPolynomial{-6, 11, -6, 1}.Roots(out)), 3);
  EXPECT_NEAR(out[0], 1, 1e-4f);
  EXPECT_NEAR(out[1], 2, 1e-4f);
  EXPECT_NEAR(out[2], 3, 1e-4f);
  EXPECT_EQ((CCubicPolynomial{5, 0, 0, 0}.Roots(out)), 0);
  ASSERT_EQ((CCubicPolynomial{-8, 0, 0, 1}.Roots(out)), 1);  // one real root
  EXPECT_NEAR(out[0], 2, 1e-4f);
  ASSERT_EQ((CCubicPolynomial{6, -5, 1, 0}.Roots(out)), 2);  // the quadratic case
  EXPECT_FLOAT_EQ(out[0], 2);
  EXPECT_FLOAT_EQ(out[1], 3);

  ASSERT_EQ((CQuarticPolynomial{4, 0, -5, 0, 1}.Roots(out)), 4);
  const float want[4] = {-2, -1, 1, 2};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], want[i], 1e-4f);
  // (x - 0.5)(x - 3)(x + 1.5)(x - 4) = x^4 - 6x^3 + 4.25x^2 + 17.25x - 9
  ASSERT_EQ((CQuarticPolynomial{-9, 17.25f, 4.25f, -6, 1}.Roots(out)), 4);
  const float want2[4] = {-1.5f, 0.5f, 3, 4};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], want2[i], 1e-3f);
  EXPECT_EQ((CQuarticPolynomial{1, 0, 0, 0, 1}.Roots(out)), 0);
  ASSERT_EQ((CQuarticPolynomial{-6, 11, -6, 1, 0}.Roots(out)), 3);  // falls back to the cubic

  double d[3];
  EXPECT_EQ(CMath::SolveCubicD(5, 0, 0, 0, 1e-9, d), -1);
  ASSERT_EQ(CMath::SolveCubicD(-4, 2, 0, 0, 1e-9, d), 1);
  EXPECT_DOUBLE_EQ(d[0], 2.0);
  ASSERT_EQ(CMath::SolveCubicD(1, -2, 1, 0, 1e-9, d), 1);  // double root of the quadratic
  EXPECT_DOUBLE_EQ(d[0], 1.0);
  EXPECT_EQ(CMath::SolveCubicD(1, 0, 1, 0, 1e-9, d), 0);
  ASSERT_EQ(CMath::SolveCubicD(-2, 5, -4, 1, 1e-9, d), 2);  // (x - 1)^2 (x - 2)
  EXPECT_NEAR(std::min(d[0], d[1]), 1.0, 1e-6);
  EXPECT_NEAR(std::max(d[0], d[1]), 2.0, 1e-6);
}

TEST(Perlin, TableIsAPermutationRepeated) {
  std::vector<int> seen(256, 0);
  for (int i = 0; i < 256; ++i) {
    ++seen[kPerlinPermutation[i]];
    EXPECT_EQ(kPerlinPermutation[i], kPerlinPermutation[i + 256]);
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 256);
  EXPECT_EQ(kPerlinPermutation[0], 151);
  EXPECT_EQ(kPerlinPermutation[7], 13);
}

TEST(Perlin, LatticeZerosPeriodAndLowerDimensions) {
  EXPECT_EQ(CMath::PerlinNoise3d(3, -7, 12), 0.0f);
  EXPECT_EQ(CMath::PerlinNoise4d(3, -7, 12, 5), 0.0f);
  EXPECT_EQ(PerlinFade(0), 0.0f);
  EXPECT_EQ(PerlinFade(0.5f), 0.5f);
  EXPECT_EQ(PerlinFade(1), 1.0f);
  EXPECT_EQ(PerlinGrad4(8 | 5, 1, 10, 100, 1000), -1.0f + 1000.0f + 10.0f);
  const float samples[][3] = {{0.25f, 1.75f, 2.125f}, {-4.5f, 0.25f, 9.875f}, {12.125f, -3.5f, 0.75f}};
  for (const auto& s : samples) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(CMath::PerlinNoise1d(s[0])),
              std::bit_cast<std::uint32_t>(CMath::PerlinNoise3d(s[0], 0, 0)));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(CMath::PerlinNoise2d(s[0], s[1])),
              std::bit_cast<std::uint32_t>(CMath::PerlinNoise3d(s[0], s[1], 0)));
    EXPECT_FLOAT_EQ(CMath::PerlinNoise3d(s[0], s[1], s[2]), CMath::PerlinNoise3d(s[0] + 256, s[1], s[2] - 256));
    EXPECT_FLOAT_EQ(CMath::PerlinNoise4d(s[0], s[1], s[2], 0.4f), CMath::PerlinNoise4d(s[0], s[1] + 256, s[2], 0.4f));
    EXPECT_LE(std::fabs(CMath::PerlinNoise3d(s[0], s[1], s[2])), 1.1f);
  }
  EXPECT_EQ(CMath::PerlinNoise1d(-0.5f), CMath::PerlinNoise1d(255.5f));
  EXPECT_NE(CMath::PerlinNoise3d(0.5f, 0.5f, 0.5f), 0.0f);
}

// Coordinates whose floor does not fit an int take a defined cell instead of undefined behaviour.
TEST(Perlin, NonFiniteAndHugeCoordinatesAreDefined) {
  const float odd[] = {NAN, INFINITY, -INFINITY, 3e9f, -3e9f, 1e38f};
  for (float v : odd) {
    (void)CMath::PerlinNoise3d(v, 0.5f, v);
    (void)CMath::PerlinNoise4d(0.5f, v, 0.5f, v);
  }
  EXPECT_EQ(CMath::PerlinNoise3d(3e9f, 0, 0), 0.0f);  // a whole number: a lattice point
}

}  // namespace
