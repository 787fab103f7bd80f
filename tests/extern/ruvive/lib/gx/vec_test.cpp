// The console's vector functions, with the bit-exact reciprocal-square-root estimate.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "gx/vec.hpp"
#include "os/mtx.hpp"

namespace {

using namespace ruvive::vec;

uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }
uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

TEST(RsqrtEstimate, HandWorkedValues) {
  struct Row {
    float s;
    uint64_t estimate;
    uint32_t refined;
  };
  // Worked from the table: 1.0 (odd exponent, index 16), 2.0 (index 0), 0.75 (index 8),
  // 1 + 2^-12 (k = 8 takes 8 decrements), 25 and 3.
  const Row rows[] = {
      {1.0f, 0x3FEFFE8000000000, 0x3F7FFFFF},         {2.0f, 0x3FE69FA000000000, 0x3F3504F3},
      {0.75f, 0x3FF2794000000000, 0x3F93CD3A},        {1.000244140625f, 0x3FEFFD8B80000000, 0x3F7FF7FF},
      {25.0f, 0x3FC9994000000000, 0x3E4CCCCD},        {3.0f, 0x3FE2794000000000, 0x3F13CD3A},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(bits(rsqrt_estimate(r.s)), r.estimate) << r.s;
    EXPECT_EQ(bits(rsqrt_refined(r.s)), r.refined) << r.s;
  }
}

TEST(RsqrtEstimate, SpecialValues) {
  EXPECT_EQ(rsqrt_estimate(0.0f), INFINITY);
  EXPECT_EQ(rsqrt_estimate(-0.0f), INFINITY);
  EXPECT_EQ(rsqrt_estimate(INFINITY), 0.0);
  EXPECT_TRUE(std::isnan(rsqrt_estimate(NAN)));
  EXPECT_EQ(bits(rsqrt_estimate(-1.0f)), 0xFFF8000000000000u);
  EXPECT_EQ(bits(rsqrt_estimate(-INFINITY)), 0xFFF8000000000000u);
}

TEST(RsqrtEstimate, StaysWithinOnePart_in4096AcrossTheFloatRange) {
  uint32_t checked = 0;
  for (float s = 1e-37f; s < 1e37f; s *= 1.0137f) {
    const double estimate = rsqrt_estimate(s);
    ASSERT_LT(std::fabs(estimate * std::sqrt(double(s)) - 1.0), 1.0 / 4096) << s;
    ASSERT_LT(std::fabs(rsqrt_refined(s) * std::sqrt(double(s)) - 1.0), 1e-6) << s;
    ++checked;
  }
  EXPECT_GT(checked, 10000u);
}

TEST(Vec, NormalizeMatchesTheConsoleRounding) {
  Vec3 out;
  const Vec3 x{1, 0, 0};
  normalize(&x, &out);
  EXPECT_EQ(bits(out.x), 0x3F7FFFFFu);  // one unit below 1.0
  normalize_exact(&x, &out);
  EXPECT_EQ(out.x, 1.0f);
  Vec3 v{3, 0, 4};
  normalize(&v, &v);  // in place
  EXPECT_EQ(bits(v.x), 0x3F19999Au);
  EXPECT_EQ(v.y, 0.0f);
  EXPECT_EQ(bits(v.z), 0x3F4CCCCDu);
}

TEST(Vec, ZeroVectors) {
  const Vec3 zero{0, 0, 0};
  Vec3 out;
  normalize(&zero, &out);
  EXPECT_TRUE(std::isnan(out.x) && std::isnan(out.y) && std::isnan(out.z));
  normalize_exact(&zero, &out);
  EXPECT_TRUE(std::isnan(out.x) && std::isnan(out.y) && std::isnan(out.z));
  EXPECT_EQ(mag(&zero), 0.0f);
  EXPECT_EQ(distance(&zero, &zero), 0.0f);
  const Vec3 a{0, 0, 1}, b{0, 0, -1};
  half_angle(&a, &b, &out);
  EXPECT_EQ(out.x, 0.0f);
  EXPECT_EQ(out.y, 0.0f);
  EXPECT_EQ(out.z, 0.0f);
}

TEST(Vec, MagnitudeAndDistance) {
  const Vec3 v{3, 0, 4};
  EXPECT_EQ(mag(&v), 5.0f);
  EXPECT_EQ(mag_exact(&v), 5.0f);
  const Vec3 a{1, 2, 3}, b{4, 6, 3};
  EXPECT_EQ(square_distance(&a, &b), 25.0f);
  EXPECT_EQ(distance_exact(&a, &b), 5.0f);
  EXPECT_NEAR(distance(&a, &b), 5.0f, 1e-6f);
}

TEST(Vec, SquareMagFusesTheFirstSum) {
  // z^2 = 1 + 2^-11 + 2^-24 and x^2 = 2^-24: fused, the two halves of a unit add up to 2^-23;
  // rounded step by step, each is lost to round-half-even.
  const Vec3 v{0x1p-12f, 0.0f, 1.0f + 0x1p-12f};
  EXPECT_EQ(square_mag(&v), 1.0f + 0x1p-11f + 0x1p-23f);
  EXPECT_EQ(square_mag_exact(&v), 1.0f + 0x1p-11f);
}

TEST(Vec, ArithmeticInItsFixedOrder) {
  const Vec3 a{1, 1e8f, -1e8f}, ones{1, 1, 1};
  EXPECT_EQ(dot(&a, &ones), 0.0f);  // z + (x + y): the 1 is lost in x + y
  Vec3 out;
  const Vec3 x{1, 0, 0}, y{0, 1, 0};
  cross(&x, &y, &out);
  EXPECT_EQ(out.z, 1.0f);
  EXPECT_EQ(out.x, 0.0f);
  add(&x, &y, &out);
  EXPECT_EQ(out.y, 1.0f);
  subtract(&x, &y, &out);
  EXPECT_EQ(out.y, -1.0f);
  scale(&x, &out, 3.0f);
  EXPECT_EQ(out.x, 3.0f);
}

TEST(Vec, ReflectAndHalfAngle) {
  const Vec3 down{0, 0, -1}, up{0, 0, 1};
  Vec3 out;
  reflect(&down, &up, &out);
  EXPECT_NEAR(out.z, 1.0f, 1e-6f);
  EXPECT_EQ(out.x, 0.0f);
  const Vec3 slanted{1, 0, -1};
  reflect(&slanted, &up, &out);
  EXPECT_NEAR(out.x, 0.70710678f, 1e-6f);  // travelling on, bounced up
  EXPECT_NEAR(out.z, 0.70710678f, 1e-6f);
  const Vec3 a{-1, 0, 0}, b{0, -1, 0};
  half_angle(&a, &b, &out);
  EXPECT_NEAR(out.x, 0.70710678f, 1e-6f);
  EXPECT_NEAR(out.y, 0.70710678f, 1e-6f);
}

// Products whose sum cancels: each rounded on its own the sums are exactly 0, while a fused
// multiply-add keeps the low bits of one product and gives +-2^-24. The whole project is built
// without floating-point contraction, so these hold whatever instruction set the compiler
// targets.
TEST(FloatContraction, SumsOfProductsRoundEachProduct) {
  const float k = 1.0f + 0x1p-12f;  // k * k = 1 + 2^-11 + 2^-24, rounded to 1 + 2^-11
  const Vec3 a{k, k, 0}, b{k, -k, 0};
  EXPECT_EQ(bits(dot(&a, &b)), bits(0.0f));
  const Vec3 c{k, k, k};
  Vec3 out;
  cross(&c, &c, &out);
  EXPECT_EQ(bits(out.x), bits(0.0f));
  EXPECT_EQ(bits(out.y), bits(0.0f));
  EXPECT_EQ(bits(out.z), bits(0.0f));
  Mtx m = {{k, k, 0, 0}, {k, -k, 0, 0}, {0, 0, 1, 0}};
  const MtxVec p{k, -k, 0};
  MtxVec q;
  MtxMultVec(m, &p, &q);
  EXPECT_EQ(bits(q.x), bits(0.0f));
  const MtxVec r{k, k, 0};
  MtxMultVec(m, &r, &q);
  EXPECT_EQ(bits(q.y), bits(0.0f));
}

}  // namespace
