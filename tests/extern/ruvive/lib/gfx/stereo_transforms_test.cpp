// The per-eye arithmetic on GX uniforms: substitution, per-eye copies, screen quads, the
// head-locked plane, the head-follow blend (one rotation per branch of the quaternion trace
// method) and eye rectangles, each checked against a matrix worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gfx/stereo_transforms.hpp"

namespace ruvive::gfx::stereo_math {
namespace {

constexpr float kPi = 3.14159265358979f;

template <size_t N>
void expect_near(const std::array<float, N>& got, const std::array<float, N>& want, const char* what) {
  for (size_t i = 0; i < N; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << what << " element " << i;
}

Mat34 rotation(char axis, float degrees, float tx = 0, float ty = 0, float tz = 0) {
  const float a = degrees * kPi / 180.0f, c = std::cos(a), s = std::sin(a);
  Mat34 m = kIdentity34;
  if (axis == 'x') m = {1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0};
  if (axis == 'y') m = {c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0};
  if (axis == 'z') m = {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0};
  m[3] = tx;
  m[7] = ty;
  m[11] = tz;
  return m;
}

// A block laid out as the GX shaders read it: viewport sizes, proj at 16, ten position and ten
// texture matrices at 80, ten normal matrices at 1040, eight lights at 1520, clip plane at 2160.
constexpr UniformLayout kLayout{16, 80, 1040, 1520, 2176, 2160, 0xFFFFFFFFu};

std::vector<uint8_t> sample_block() {
  std::vector<uint8_t> block(kLayout.size);
  for (size_t i = 0; i < block.size() / 4; ++i) {
    const float v = float(int(i % 13) - 6) * 0.25f;
    std::memcpy(block.data() + i * 4, &v, 4);
  }
  const float viewport[4] = {640, 528, 640, 480};
  std::memcpy(block.data(), viewport, sizeof viewport);
  // Normal matrices are 3x3 rotations stored with a zero fourth column.
  const float zero = 0.0f;
  for (uint32_t m = 0; m < 10; ++m) {
    for (uint32_t r = 0; r < 3; ++r) std::memcpy(block.data() + kLayout.nrm + m * 48 + r * 16 + 12, &zero, 4);
  }
  return block;
}

template <typename T>
T read(const std::vector<uint8_t>& block, uint32_t offset) {
  T v;
  std::memcpy(&v, block.data() + offset, sizeof v);
  return v;
}

TEST(StereoTransforms, PerEyeCopies) {
  const std::vector<uint8_t> original = sample_block();
  const auto p = read<Mat44>(original, kLayout.proj);
  const EyeTerms same{p[0], p[2], p[5], p[6]};
  const float f[2] = {2.0f, 3.0f};

  // The identity eye transform with the draw's own projection changes nothing but the viewport.
  {
    std::vector<uint8_t> copy = original;
    transform_uniform_copy(copy.data(), kLayout, same, kIdentity34, 1, 1, f);
    const auto size = read<std::array<float, 2>>(copy, 0);
    EXPECT_EQ(size[0], 1280.0f);
    EXPECT_EQ(size[1], 1584.0f);
    EXPECT_EQ((read<std::array<float, 2>>(copy, 8)), (read<std::array<float, 2>>(original, 8)));
    EXPECT_EQ(std::memcmp(copy.data() + 16, original.data() + 16, kLayout.size - 16), 0);
  }

  // o = 2, t = 1 with a translating eye: the first two rows of every position matrix double
  // before H applies, the clip normal's x and y halve before R.
  {
    std::vector<uint8_t> copy = original;
    const Mat34 h = rotation('z', 0, 1, 2, 3);
    transform_uniform_copy(copy.data(), kLayout, same, h, 2, 1, f);
    for (uint32_t m = 0; m < 10; ++m) {
      const auto before = read<Mat34>(original, kLayout.postex + m * 48);
      Mat34 want = before;
      for (int c = 0; c < 4; ++c) {
        want[c] *= 2;
        want[4 + c] *= 2;
      }
      want[3] += 1;
      want[7] += 2;
      want[11] += 3;
      expect_near(read<Mat34>(copy, kLayout.postex + m * 48), want, "position matrix");
      Mat34 normal = read<Mat34>(original, kLayout.nrm + m * 48);
      normal[3] = normal[7] = normal[11] = 0;
      expect_near(read<Mat34>(copy, kLayout.nrm + m * 48), normal, "normal matrix");
    }
    const auto plane = read<std::array<float, 4>>(original, kLayout.clip);
    const std::array<float, 4> want{plane[0] / 2, plane[1] / 2, plane[2],
                                    plane[3] - (plane[0] / 2 * 1 + plane[1] / 2 * 2 + plane[2] * 3)};
    expect_near(read<std::array<float, 4>>(copy, kLayout.clip), want, "clip plane");
    const auto light = read<std::array<float, 8>>(original, kLayout.lights);
    const auto moved = read<std::array<float, 8>>(copy, kLayout.lights);
    EXPECT_FLOAT_EQ(moved[0], light[0] + 1);  // positions translate, directions do not
    EXPECT_FLOAT_EQ(moved[4], light[4]);
  }

  // The screen texture matrix maps position matrix 2's space to the eye's 0..1 screen.
  {
    std::vector<uint8_t> copy(kLayout.size, 0);
    const Mat44 s{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, -1, 0};
    std::memcpy(copy.data() + kLayout.proj, s.data(), 64);
    std::memcpy(copy.data() + kLayout.postex + 2 * 48, kIdentity34.data(), 48);
    write_screen_texmtx(copy.data(), kLayout, 4, 2);
    expect_near(read<Mat34>(copy, kLayout.postex + 480 + 4 * 48),
                Mat34{1, 0, -0.5f, 0, 0, -1, -0.5f, 0, 0, 0, -1, 0}, "screen texture matrix");
    std::vector<uint8_t> untouched = copy;
    write_screen_texmtx(untouched.data(), kLayout, 10, 2);
    EXPECT_EQ(untouched, copy);
  }
}

TEST(StereoTransforms, ProjectionsForEachPlacement) {
  const Mat44 identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const EyeTerms unit{1, 0, 1, 0};
  const Mat44 ortho{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0.25f, 0, 0, 0, 1};
  const float left_half[4] = {0, 0, 320, 480};
  struct Case {
    const char* name;
    Mat44 got;
    Mat44 want;
  };
  const Case cases[] = {
      {"substitution keeps all but the four frustum terms",
       substitute_projection(Mat44{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6}, EyeTerms{1, 2, 3, 4}),
       {1, 8, 2, 6, 5, 3, 4, 2, 1, 0, 1, 2, 3, 4, 5, 6}},
      {"combined projection scales H's first columns by o and the third by t",
       combined_projection(identity, rotation('z', 0, 1, 2, 3), 2, 3),
       {2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 3, 3, 0, 0, 0, 1}},
      {"screen quad at distance 2, half-extents 1 and 0.75: depth row 2 P2",
       screen_quad_projection(unit, kIdentity34, {1, 0.75f, 2}, identity, ViewportMapping{}),
       {1, 0, 0, 0, 0, 0.75f, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2}},
      {"screen quad in the left half: kx 0.5, cx -0.5",
       screen_quad_projection(unit, kIdentity34, {1, 1, 2}, identity, viewport_mapping(left_half, 640, 480)),
       {1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2}},
      {"head-locked 2D with w33 2 scales the depth row",
       head_locked_2d_projection(unit, rotation('z', 0, 0, 0, -1), std::array<float, 3>{1, 1, 1}.data(), ortho),
       {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.5f, 0, 0, 0, 2}},
      {"head-locked 2D with w33 -1 keeps the depth row",
       head_locked_2d_projection(unit, rotation('z', 0, 0, 0, 2), std::array<float, 3>{1, 1, 1}.data(), ortho),
       {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0.25f, 0, 0, 0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_near(c.got, c.want, c.name);
  }
  const ViewportMapping v = viewport_mapping(left_half, 640, 480);
  EXPECT_EQ(v.kx, 0.5f);
  EXPECT_EQ(v.ky, 1.0f);
  EXPECT_EQ(v.cx, -0.5f);
  EXPECT_EQ(v.cy, 0.0f);
}

TEST(StereoTransforms, HeadFollowBlendOnEveryTraceBranch) {
  const float origin[3] = {0, 0, 0};
  struct Case {
    const char* name;
    Mat34 head;
    float s;
    Mat34 want;
  };
  // Relative rotations for the four branches: a positive trace, then 150 degrees about x, y and z
  // (a negative trace; each branch's axis is the largest diagonal element); halfway there turns
  // by half the angle.
  const Case cases[] = {
      {"positive trace", rotation('z', 60), 0.5f, rotation('z', 30)},
      {"x dominant", rotation('x', 150), 0.5f, rotation('x', 75)},
      {"y dominant", rotation('y', 150), 0.5f, rotation('y', 75)},
      {"z dominant", rotation('z', 150), 0.5f, rotation('z', 75)},
      {"identical placement and head: the identity", kIdentity34, 0.7f, kIdentity34},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_near(head_follow_blend(kIdentity34, c.head, origin, c.s), c.want, c.name);
  }

  const Mat34 q = rotation('y', 30, 1, 2, 3);
  const Mat34 v = rotation('x', 40, -2, 0.5f, 4);
  // Factor 0: the offset, then the placement.
  const float offset_only[8] = {1, 0.5f, -1, 2, 7, 8, 9, 0};
  expect_near(placement_transform(q, v, offset_only), compose(q, rotation('z', 0, 0.5f, -1, 2)), "blend 0");
  // Factor 1 without an offset: the head itself, wherever the pivot lies.
  const float follow[8] = {1, 0, 0, 0, 7, -8, 9, 1};
  expect_near(placement_transform(q, v, follow), v, "blend 1");
  // The same placement and head give the identity for every factor.
  const float pivot[3] = {3, 2, 1};
  expect_near(head_follow_blend(q, q, pivot, 0.3f), kIdentity34, "same placement");
}

TEST(StereoTransforms, EyeRectangles) {
  const EyeTerms unit{1, 0, 1, 0};
  const float plane[3] = {1, 1, 1};
  struct Case {
    const char* name;
    const float* plane;
    Mat34 head;
    std::array<float, 4> want;
  };
  const float empty[3] = {1, 0, 1};
  const Case cases[] = {
      {"the whole plane fills the image", plane, kIdentity34, {0, 1, 1, -1}},
      {"a corner behind the eye gives nothing", plane, rotation('z', 0, 0, 0, 5), {0, 0, 0, 0}},
      {"an empty plane gives nothing", empty, kIdentity34, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_near(eye_rectangle(c.plane, c.head, unit, -1, -1, 1, 1), c.want, c.name);
  }
}

}  // namespace
}  // namespace ruvive::gfx::stereo_math
