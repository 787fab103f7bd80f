// The console's three-component vector functions. Plain single-precision arithmetic with a fixed
// order of additions; normalisation, magnitude and distance come in a form that reproduces the
// console CPU's reciprocal-square-root estimate and one refinement step, bit for bit, and an
// "exact" form. The output may be one of the inputs.
#pragma once

#include <cstdint>

namespace ruvive::vec {

struct Vec3 {
  float x, y, z;
};

void add(const Vec3* a, const Vec3* b, Vec3* out);
void subtract(const Vec3* a, const Vec3* b, Vec3* out);
void scale(const Vec3* a, Vec3* out, float s);
float dot(const Vec3* a, const Vec3* b);
void cross(const Vec3* a, const Vec3* b, Vec3* out);
float square_mag_exact(const Vec3* a);
float square_mag(const Vec3* a);
float mag_exact(const Vec3* a);
float mag(const Vec3* a);
void normalize_exact(const Vec3* a, Vec3* out);
void normalize(const Vec3* a, Vec3* out);
float square_distance(const Vec3* a, const Vec3* b);
float distance_exact(const Vec3* a, const Vec3* b);
float distance(const Vec3* a, const Vec3* b);
void half_angle(const Vec3* a, const Vec3* b, Vec3* out);
void reflect(const Vec3* src, const Vec3* normal, Vec3* out);

// The CPU's reciprocal-square-root estimate of s, as a double.
double rsqrt_estimate(float s);
// The estimate refined once, in single precision.
float rsqrt_refined(float s);

}  // namespace ruvive::vec
