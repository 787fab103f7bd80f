#pragma once
// Cascaded shadow-map maths: a light basis from a direction, the four split distances of the
// camera's depth range, and the orthographic fit of each cascade with texel snapping. Pure
// functions: no state, no allocation.
#include <array>
#include <cstdint>

namespace ruvive::gfx::shadow {

constexpr int kCascadeCount = 4;
// Neighbouring cascades overlap by this many units of view distance.
constexpr float kCascadeOverlap = 2.5f;
// Weight of the logarithmic split scheme against the uniform one.
constexpr float kSplitLambda = 0.8f;

struct Vec3 {
  float x, y, z;
};

// Rows of the light's frame: side (x), up (y) and the unit light direction (z).
struct LightBasis {
  Vec3 side;
  Vec3 up;
  Vec3 direction;
};

// Camera-to-world transform, 3 rows of 4: rotation (the view rotation transposed) and the
// camera position in the fourth column. The camera looks along its -Z axis.
struct CameraFrame {
  float m[3][4];
};

// The near-plane rectangle in camera space (x from left to right, y from bottom to top) at
// distance `near_dist`, and the far distance.
struct FrustumRecord {
  float left, right, bottom, top;
  float near_dist, far_dist;
};

// Entry i is the far end of cascade i; entry 3 is the effective far distance.
struct CascadeSplits {
  float far_end[kCascadeCount];
};

// 26 floats per cascade.
struct CascadeRecord {
  float view_proj[16];  // light view-projection, row-major
  float center[3];      // bounding sphere of the cascade's slice, world space
  float radius;
  float min[3];  // light-space box: x, y snapped to texels; z unsnapped
  float max[3];
};
static_assert(sizeof(CascadeRecord) == 26 * sizeof(float));

using CascadeRecords = std::array<CascadeRecord, kCascadeCount>;

// False (and `out` untouched) when the direction has no length or is not finite.
bool make_light_basis(const Vec3& direction, LightBasis& out);

// far = min(far_dist, shadow_distance); splits blend the uniform and logarithmic schemes.
// The caller guarantees 0 < near_dist < far_dist and shadow_distance > 0.
void cascade_splits(float near_dist, float far_dist, float shadow_distance, CascadeSplits& out);

// Fits the four cascades; `resolution` is the shadow map's size in texels per side. Always true.
bool fit_cascades(const LightBasis& basis, const CameraFrame& camera, const FrustumRecord& frustum,
                  const CascadeSplits& splits, std::uint32_t resolution, CascadeRecords& out);

}  // namespace ruvive::gfx::shadow
