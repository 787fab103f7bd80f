#include "gfx/shadow_cascades.hpp"

#include <algorithm>
#include <cmath>

namespace ruvive::gfx::shadow {
namespace {

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(Vec3 a) { return std::sqrt(dot(a, a)); }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// a without its component along the unit vector b.
Vec3 reject(Vec3 a, Vec3 b) { return a - b * std::clamp(dot(a, b), -1.0f, 1.0f); }

Vec3 to_world(const CameraFrame& c, Vec3 p) {
  return {c.m[0][0] * p.x + c.m[0][1] * p.y + c.m[0][2] * p.z + c.m[0][3],
          c.m[1][0] * p.x + c.m[1][1] * p.y + c.m[1][2] * p.z + c.m[1][3],
          c.m[2][0] * p.x + c.m[2][1] * p.y + c.m[2][2] * p.z + c.m[2][3]};
}

void set_row(float* m, int row, Vec3 v, float w) {
  m[row * 4 + 0] = v.x;
  m[row * 4 + 1] = v.y;
  m[row * 4 + 2] = v.z;
  m[row * 4 + 3] = w;
}

}  // namespace

bool make_light_basis(const Vec3& d, LightBasis& out) {
  const float len = length(d);
  if (!(len > 0.0f) || !std::isfinite(len)) return false;
  const Vec3 direction = d * (1.0f / len);
  Vec3 up = reject(Vec3{0.0f, 1.0f, 0.0f}, direction);
  if (length(up) <= 0.001f) up = reject(Vec3{0.0f, 0.0f, 1.0f}, direction);
  up = up * (1.0f / length(up));
  out.direction = direction;
  out.up = up;
  out.side = cross(up, direction);
  return true;
}

void cascade_splits(float near_dist, float far_dist, float shadow_distance, CascadeSplits& out) {
  const float far_eff = std::min(far_dist, shadow_distance);
  const float ratio = far_eff / near_dist;
  for (int i = 0; i < kCascadeCount - 1; ++i) {
    const float t = static_cast<float>(i + 1) / kCascadeCount;
    const float uniform = near_dist + (far_eff - near_dist) * t;
    const float logarithmic = near_dist * std::pow(ratio, t);
    out.far_end[i] = uniform + (logarithmic - uniform) * kSplitLambda;
  }
  out.far_end[kCascadeCount - 1] = far_eff;
}

bool fit_cascades(const LightBasis& basis, const CameraFrame& camera, const FrustumRecord& frustum,
                  const CascadeSplits& splits, std::uint32_t resolution, CascadeRecords& out) {
  const float texels = static_cast<float>(std::max<std::uint32_t>(resolution, 1));
  for (int i = 0; i < kCascadeCount; ++i) {
    const float start =
        i == 0 ? frustum.near_dist : std::max(splits.far_end[i - 1] - kCascadeOverlap, frustum.near_dist);
    const float end = std::min(frustum.far_dist, std::max(splits.far_end[i], start));

    // The slice's eight corners in world space.
    Vec3 corners[8];
    int n = 0;
    for (float dist : {start, end}) {
      const float scale = dist / frustum.near_dist;
      for (float x : {frustum.left, frustum.right}) {
        for (float y : {frustum.bottom, frustum.top}) {
          corners[n++] = to_world(camera, Vec3{x * scale, y * scale, -dist});
        }
      }
    }
    Vec3 center{0.0f, 0.0f, 0.0f};
    for (const Vec3& c : corners) center = center + c * 0.125f;
    float radius = 0.0f;
    for (const Vec3& c : corners) radius = std::max(radius, length(c - center));
    radius += 0.01f;

    const float cx = dot(basis.side, center);
    const float cy = dot(basis.up, center);
    const float cz = dot(basis.direction, center);

    // Snap x and y to whole texels so that the map does not swim as the camera moves. The box
    // is rounded outward on both sides, so it always holds the whole sphere.
    const float texel = 2.0f * radius / texels;
    const float inv = 1.0f / texel;
    const float min_x = std::floor((cx - radius) * inv) * texel;
    const float min_y = std::floor((cy - radius) * inv) * texel;
    const float max_x = std::ceil((cx + radius) * inv) * texel;
    const float max_y = std::ceil((cy + radius) * inv) * texel;
    const float min_z = cz - radius;
    const float max_z = cz + radius;

    const float w = max_x - min_x;
    const float h = max_y - min_y;
    const float depth = max_z - min_z;
    CascadeRecord& r = out[i];
    // x is mirrored (min x to +1), y maps min to -1, depth maps the sphere's near end to 0.
    set_row(r.view_proj, 0, basis.side * (-2.0f / w), (max_x + min_x) / w);
    set_row(r.view_proj, 1, basis.up * (2.0f / h), -(max_y + min_y) / h);
    set_row(r.view_proj, 2, basis.direction * (1.0f / depth), -min_z / depth);
    set_row(r.view_proj, 3, Vec3{0.0f, 0.0f, 0.0f}, 1.0f);
    r.center[0] = center.x;
    r.center[1] = center.y;
    r.center[2] = center.z;
    r.radius = radius;
    r.min[0] = min_x;
    r.min[1] = min_y;
    r.min[2] = min_z;
    r.max[0] = max_x;
    r.max[1] = max_y;
    r.max[2] = max_z;
  }
  return true;
}

}  // namespace ruvive::gfx::shadow
