#include "gfx/shadow_cascades.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace ruvive::gfx::shadow;

constexpr float kEps = 1e-4f;

void ExpectVec(const Vec3& v, float x, float y, float z, const char* what) {
  EXPECT_NEAR(v.x, x, kEps) << what;
  EXPECT_NEAR(v.y, y, kEps) << what;
  EXPECT_NEAR(v.z, z, kEps) << what;
}

float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

TEST(ShadowCascades, LightBasis) {
  const float h = std::sqrt(0.5f);
  struct Case {
    Vec3 in;
    Vec3 side, up, direction;
  } cases[] = {
      // Straight down: up is the y reference axis.
      {{0, 0, -4}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
      // Along +y and -y: the y reference has nothing left, z takes over.
      {{0, 5, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      {{0, -0.5f, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
      // Diagonal, not unit length: up = (0,1,0) - d (d . y) normalised.
      {{3, 3, 0}, {0, 0, -1}, {-h, h, 0}, {h, h, 0}},
  };
  for (const Case& c : cases) {
    LightBasis b{};
    ASSERT_TRUE(make_light_basis(c.in, b));
    ExpectVec(b.side, c.side.x, c.side.y, c.side.z, "side");
    ExpectVec(b.up, c.up.x, c.up.y, c.up.z, "up");
    ExpectVec(b.direction, c.direction.x, c.direction.y, c.direction.z, "direction");
    EXPECT_NEAR(Dot(b.side, b.up), 0, kEps);
    EXPECT_NEAR(Dot(b.side, b.direction), 0, kEps);
    EXPECT_NEAR(Dot(b.up, b.direction), 0, kEps);
    EXPECT_NEAR(Dot(b.side, b.side), 1, kEps);
  }
  LightBasis untouched{{7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
  EXPECT_FALSE(make_light_basis(Vec3{0, 0, 0}, untouched));
  EXPECT_FALSE(make_light_basis(Vec3{NAN, 1, 0}, untouched));
  EXPECT_FALSE(make_light_basis(Vec3{INFINITY, 1, 0}, untouched));
  ExpectVec(untouched.side, 7, 7, 7, "not written");
}

TEST(ShadowCascades, Splits) {
  CascadeSplits s{};
  cascade_splits(1, 1000, 100, s);
  EXPECT_NEAR(s.far_end[0], 7.6798f, 1e-3f);
  EXPECT_NEAR(s.far_end[1], 18.1f, 1e-3f);
  EXPECT_NEAR(s.far_end[2], 40.3482f, 1e-3f);
  EXPECT_EQ(s.far_end[3], 100.0f);
  // The camera's far distance bounds the range when it is nearer than the shadow distance.
  cascade_splits(0.1f, 50, 100, s);
  EXPECT_EQ(s.far_end[3], 50.0f);
  EXPECT_LT(s.far_end[0], s.far_end[1]);
  EXPECT_LT(s.far_end[2], s.far_end[3]);
}

// Camera at (3, 0.7, 0) with no rotation (looking down -Z), a 90-degree square frustum with
// near 1 and far 100, the light straight down -Z. Expected values worked out by hand from the
// slice corners: e.g. cascade 0 covers distances 1 to 10, corners (3 +- d, 0.7 +- d, -d), centre
// (3, 0.7, -5.5), radius sqrt(10^2 + 10^2 + 4.5^2) + 0.01 = 14.850822; light-space centre
// (-3, 0.7, 5.5); texel 2r / 1024 = 0.0290055; x spans cells -615.43 .. 408.57, rounded out to
// -616 .. 409.
struct Scene {
  LightBasis basis{};
  CameraFrame camera{{{1, 0, 0, 3}, {0, 1, 0, 0.7f}, {0, 0, 1, 0}}};
  FrustumRecord frustum{-1, 1, -1, 1, 1, 100};
  CascadeSplits splits{{10, 20, 40, 100}};
  Scene() { make_light_basis(Vec3{0, 0, -1}, basis); }
  CascadeRecords Fit(std::uint32_t resolution = 1024) const {
    CascadeRecords r{};
    EXPECT_TRUE(fit_cascades(basis, camera, frustum, splits, resolution, r));
    return r;
  }
};

// The light view-projection applied to a world point.
Vec3 Project(const CascadeRecord& r, Vec3 p) {
  const float* m = r.view_proj;
  EXPECT_EQ(m[12], 0);
  EXPECT_EQ(m[15], 1);
  return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
          m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

TEST(ShadowCascades, FitsHandComputedBoxes) {
  Scene s;
  const CascadeRecords r = s.Fit();
  struct Expect {
    float center_z, radius;
    float min[3], max[3];
  } expect[] = {
      {-5.5f, 14.850822f, {-17.86740f, -14.15469f, -9.35082f}, {11.86325f, 15.57596f, 20.35082f}},
      // Starts 2.5 before the end of cascade 0: distances 7.5 to 20.
      {-13.75f, 28.976576f, {-32.03270f, -28.29744f, -15.22658f}, {25.97705f, 29.71231f, 42.72658f}},
      {-28.75f, 57.686360f, {-60.72841f, -57.01035f, -28.93636f}, {54.75697f, 58.47504f, 86.43636f}},
      {-68.75f, 144.842878f, {-147.95474f, -144.27709f, -76.09288f}, {142.01392f, 145.69157f, 213.59288f}},
  };
  for (int i = 0; i < kCascadeCount; ++i) {
    SCOPED_TRACE(i);
    const CascadeRecord& c = r[i];
    EXPECT_NEAR(c.center[0], 3, kEps);
    EXPECT_NEAR(c.center[1], 0.7f, kEps);
    EXPECT_NEAR(c.center[2], expect[i].center_z, kEps);
    EXPECT_NEAR(c.radius, expect[i].radius, 1e-3f);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(c.min[k], expect[i].min[k], 1e-3f);
      EXPECT_NEAR(c.max[k], expect[i].max[k], 1e-3f);
    }
    // The box is a whole number of texels wide and high.
    const float texel = 2 * c.radius / 1024;
    for (int k = 0; k < 2; ++k) {
      const float cells = (c.max[k] - c.min[k]) / texel;
      EXPECT_NEAR(cells, std::round(cells), 1e-2f);
    }
    // The box's corners go to the corners of clip space: x mirrored, depth 0 at the near end.
    // With this basis a light-space point (lx, ly, lz) is the world point (-lx, ly, -lz).
    Vec3 lo = Project(c, Vec3{-c.min[0], c.min[1], -c.min[2]});
    Vec3 hi = Project(c, Vec3{-c.max[0], c.max[1], -c.max[2]});
    ExpectVec(lo, 1, -1, 0, "min corner");
    ExpectVec(hi, -1, 1, 1, "max corner");
  }
}

TEST(ShadowCascades, SliceEndsAtTheCameraFarDistance) {
  Scene s;
  s.splits = CascadeSplits{{10, 20, 40, 500}};
  const CascadeRecords r = s.Fit();
  EXPECT_NEAR(r[3].center[2], -68.75f, kEps);  // distances 37.5 to 100, not 500
  // A split before the previous one's overlap still gives a slice that starts at the start.
  s.splits = CascadeSplits{{10, 5, 40, 100}};
  const CascadeRecords q = s.Fit();
  EXPECT_NEAR(q[1].center[2], -7.5f, kEps);  // 7.5 to max(5, 7.5)
}

TEST(ShadowCascades, BoxHoldsTheSphereAndStaysPutUnderSubTexelMoves) {
  Scene s;
  const CascadeRecords before = s.Fit();
  // Move the camera by a fifth of cascade 0's texel: no cell boundary is crossed in any
  // cascade, at positive or negative coordinates.
  s.camera.m[0][3] += 0.2f * (2 * before[0].radius / 1024);
  const CascadeRecords after = s.Fit();
  for (int i = 0; i < kCascadeCount; ++i) {
    SCOPED_TRACE(i);
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(before[i].min[k], after[i].min[k]);
      EXPECT_EQ(before[i].max[k], after[i].max[k]);
    }
    // Light-space centre x is -(centre x) with this basis.
    const float cx = -after[i].center[0], cy = after[i].center[1], r = after[i].radius;
    EXPECT_LE(after[i].min[0], cx - r);
    EXPECT_GE(after[i].max[0], cx + r);
    EXPECT_LE(after[i].min[1], cy - r);
    EXPECT_GE(after[i].max[1], cy + r);
  }
}

TEST(ShadowCascades, TexelFollowsTheResolution) {
  Scene s;
  const CascadeRecords r = s.Fit(2048);
  const float texel = 2 * r[0].radius / 2048;
  const float cells = (r[0].max[0] - r[0].min[0]) / texel;
  EXPECT_NEAR(cells, std::round(cells), 1e-2f);
  EXPECT_NEAR(cells, 2049, 1.01f);
  // A resolution of 0 is read as 1 rather than dividing by zero.
  const CascadeRecords one = s.Fit(0);
  EXPECT_TRUE(std::isfinite(one[0].min[0]));
  EXPECT_TRUE(std::isfinite(one[0].view_proj[0]));
}

}  // namespace
