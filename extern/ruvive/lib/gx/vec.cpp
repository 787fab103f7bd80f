#include "gx/vec.hpp"

#include <bit>
#include <cmath>

namespace ruvive::vec {

namespace {

// (base, decrement) per table index: the low exponent bit and the top four mantissa bits.
constexpr uint16_t kRsqrtTable[32][2] = {
    {0x34FD, 0x568}, {0x2F97, 0x4F3}, {0x2AA5, 0x48D}, {0x2618, 0x435}, {0x21E4, 0x3E7}, {0x1DFE, 0x3A2},
    {0x1A5C, 0x365}, {0x16F8, 0x32E}, {0x13CA, 0x2FC}, {0x10CE, 0x2D0}, {0xDFE, 0x2A8},  {0xB57, 0x283},
    {0x8D4, 0x261},  {0x673, 0x243},  {0x431, 0x226},  {0x20B, 0x20B},  {0x7FF4, 0x7A4}, {0x7852, 0x700},
    {0x7154, 0x670}, {0x6AE4, 0x5F2}, {0x64F2, 0x584}, {0x5F6E, 0x524}, {0x5A4C, 0x4CC}, {0x5580, 0x47E},
    {0x5102, 0x43A}, {0x4CCA, 0x3FA}, {0x48D0, 0x3C2}, {0x450E, 0x38E}, {0x4182, 0x35E}, {0x3E24, 0x332},
    {0x3AF2, 0x30A}, {0x37E8, 0x2E6},
};

float sq(float v) { return v * v; }

}  // namespace

double rsqrt_estimate(float s) {
  const double d = s;
  if (d == 0.0) return INFINITY;
  if (std::isnan(d)) return d;
  if (d == INFINITY) return 0.0;
  if (d < 0.0) return std::bit_cast<double>(uint64_t{0xFFF8000000000000});
  const uint64_t bits = std::bit_cast<uint64_t>(d);
  const uint64_t e = (bits >> 52) & 0x7FF;
  const uint64_t m = bits & ((uint64_t{1} << 52) - 1);
  const uint64_t i = (e & 1) * 16 + (m >> 48);
  const uint64_t k = (m >> 37) & 0x7FF;
  const uint64_t exponent = (3068 - e) / 2;
  const uint64_t mantissa = (uint64_t{kRsqrtTable[i][0]} << 37) - (uint64_t{kRsqrtTable[i][1]} << 26) * k;
  return std::bit_cast<double>(exponent << 52 | mantissa);
}

float rsqrt_refined(float s) {
  const double estimate = rsqrt_estimate(s);
  const float h = float(estimate * 0.5);
  const float q = float(estimate * estimate);
  return h * std::fma(-q, s, 3.0f);
}

void add(const Vec3* a, const Vec3* b, Vec3* out) { *out = {a->x + b->x, a->y + b->y, a->z + b->z}; }

void subtract(const Vec3* a, const Vec3* b, Vec3* out) { *out = {a->x - b->x, a->y - b->y, a->z - b->z}; }

void scale(const Vec3* a, Vec3* out, float s) { *out = {a->x * s, a->y * s, a->z * s}; }

float dot(const Vec3* a, const Vec3* b) { return a->z * b->z + (a->x * b->x + a->y * b->y); }

void cross(const Vec3* a, const Vec3* b, Vec3* out) {
  *out = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
}

float square_mag_exact(const Vec3* a) { return (sq(a->x) + sq(a->y)) + sq(a->z); }

float square_mag(const Vec3* a) { return std::fma(a->z, a->z, sq(a->x)) + sq(a->y); }

float mag_exact(const Vec3* a) { return std::sqrt(square_mag_exact(a)); }

float mag(const Vec3* a) {
  const float s = square_mag(a);
  return s == 0.0f ? 0.0f : s * rsqrt_refined(s);
}

void normalize_exact(const Vec3* a, Vec3* out) {
  const float r = 1.0f / std::sqrt(sq(a->z) + (sq(a->x) + sq(a->y)));
  *out = {a->x * r, a->y * r, a->z * r};
}

void normalize(const Vec3* a, Vec3* out) {
  const float r = rsqrt_refined((sq(a->z) + sq(a->x)) + sq(a->y));
  *out = {a->x * r, a->y * r, a->z * r};
}

float square_distance(const Vec3* a, const Vec3* b) {
  return (sq(a->x - b->x) + sq(a->y - b->y)) + sq(a->z - b->z);
}

float distance_exact(const Vec3* a, const Vec3* b) { return std::sqrt(square_distance(a, b)); }

float distance(const Vec3* a, const Vec3* b) {
  const float s = square_distance(a, b);
  return s == 0.0f ? 0.0f : s * rsqrt_refined(s);
}

void half_angle(const Vec3* a, const Vec3* b, Vec3* out) {
  Vec3 na{-a->x, -a->y, -a->z};
  Vec3 nb{-b->x, -b->y, -b->z};
  normalize(&na, &na);
  normalize(&nb, &nb);
  Vec3 h;
  add(&na, &nb, &h);
  if (dot(&h, &h) > 0.0f) {
    normalize(&h, out);
  } else {
    *out = h;
  }
}

void reflect(const Vec3* src, const Vec3* normal, Vec3* out) {
  Vec3 i{-src->x, -src->y, -src->z};
  normalize(&i, &i);
  Vec3 n;
  normalize(normal, &n);
  const float d = dot(&i, &n);
  const Vec3 r{(n.x + n.x) * d - i.x, (n.y + n.y) * d - i.y, (n.z + n.z) * d - i.z};
  normalize(&r, out);
}

}  // namespace ruvive::vec
