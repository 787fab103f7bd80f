#include "gfx/stereo_transforms.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ruvive::gfx::stereo_math {
namespace {

using Row = std::array<float, 4>;

float g(const Mat34& m, int r, int c) { return m[r * 4 + c]; }

Row row(const Mat44& m, int r) { return {m[r * 4], m[r * 4 + 1], m[r * 4 + 2], m[r * 4 + 3]}; }
void set_row(Mat44& m, int r, const Row& v) { std::copy(v.begin(), v.end(), m.begin() + r * 4); }
Row add(const Row& a, const Row& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]}; }
Row scale(const Row& a, float k) { return {a[0] * k, a[1] * k, a[2] * k, a[3] * k}; }

float nonzero(float v) { return v == 0.0f ? 1.0f : v; }

// out = R m (+ T when `translate`), for 3x4 matrices stored at m and out (may not overlap).
inline void compose_in_place(const Mat34& h, float* m, bool translate) {
  float r[12];
  for (int row = 0; row < 3; ++row) {
    const float a = h[row * 4], b = h[row * 4 + 1], c = h[row * 4 + 2];
    for (int col = 0; col < 4; ++col) r[row * 4 + col] = a * m[col] + b * m[4 + col] + c * m[8 + col];
    r[row * 4 + 3] = translate ? r[row * 4 + 3] + h[row * 4 + 3] : 0.0f;
  }
  std::memcpy(m, r, sizeof r);
}

Mat34 load34(const uint8_t* p) {
  Mat34 m;
  std::memcpy(m.data(), p, sizeof m);
  return m;
}
void store34(uint8_t* p, const Mat34& m) { std::memcpy(p, m.data(), sizeof m); }
Mat44 load44(const uint8_t* p) {
  Mat44 m;
  std::memcpy(m.data(), p, sizeof m);
  return m;
}
void store44(uint8_t* p, const Mat44& m) { std::memcpy(p, m.data(), sizeof m); }

// R v (+ T when `translate`) for a 3-vector stored at p.
void transform_vec3(const uint8_t* from, uint8_t* p, const Mat34& h, bool translate) {
  float v[3];
  std::memcpy(v, from, sizeof v);
  float out[3];
  for (int r = 0; r < 3; ++r) {
    out[r] = g(h, r, 0) * v[0] + g(h, r, 1) * v[1] + g(h, r, 2) * v[2] + (translate ? g(h, r, 3) : 0.0f);
  }
  std::memcpy(p, out, sizeof out);
}

void scale_viewport(const uint8_t* from, uint8_t* block, const float f[2]) {
  float size[2];
  std::memcpy(size, from, sizeof size);
  size[0] *= f[0];
  size[1] *= f[1];
  std::memcpy(block, size, sizeof size);
}

Mat34 translation(float x, float y, float z) {
  Mat34 m = kIdentity34;
  m[3] = x;
  m[7] = y;
  m[11] = z;
  return m;
}

}  // namespace

EyeTerms eye_terms(const std::array<float, 16>& e) { return {e[0], e[2], e[5], e[6]}; }

ViewportMapping viewport_mapping(const float vp[4], float pass_w, float pass_h) {
  ViewportMapping v;
  if (pass_w <= 0.0f || pass_h <= 0.0f) return v;
  v.kx = vp[2] / pass_w;
  v.ky = vp[3] / pass_h;
  v.cx = (2.0f * vp[0] + vp[2]) / pass_w - 1.0f;
  v.cy = 1.0f - (2.0f * vp[1] + vp[3]) / pass_h;
  return v;
}

Mat44 substitute_projection(const Mat44& p, const EyeTerms& e) {
  Mat44 out = p;
  out[0] = e.e00;
  out[2] = e.e02;
  out[5] = e.e11;
  out[6] = e.e12;
  return out;
}

Mat44 combined_projection(const Mat44& pe, const Mat34& h, float o, float t) {
  // H x diag(o, o, t, 1), extended by (0, 0, 0, 1).
  float hs[16] = {};
  for (int r = 0; r < 3; ++r) {
    hs[r * 4 + 0] = g(h, r, 0) * o;
    hs[r * 4 + 1] = g(h, r, 1) * o;
    hs[r * 4 + 2] = g(h, r, 2) * t;
    hs[r * 4 + 3] = g(h, r, 3);
  }
  hs[15] = 1.0f;
  Mat44 out{};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += pe[r * 4 + k] * hs[k * 4 + c];
      out[r * 4 + c] = sum;
    }
  }
  return out;
}

Mat44 screen_quad_projection(const EyeTerms& e, const Mat34& q, const ScreenQuad& quad, const Mat44& p,
                             const ViewportMapping& v) {
  const Row p3 = row(p, 3);
  const Row a_row = add(scale(row(p, 0), v.kx), scale(p3, v.cx));
  const Row b_row = add(scale(row(p, 1), v.ky), scale(p3, v.cy));
  Row r[3];
  for (int i = 0; i < 3; ++i) {
    r[i] = add(add(scale(a_row, quad.a * g(q, i, 0)), scale(b_row, quad.b * g(q, i, 1))),
               scale(p3, g(q, i, 3) - quad.d * g(q, i, 2)));
  }
  Mat44 out{};
  set_row(out, 0, scale(add(add(scale(r[0], e.e00), scale(r[2], e.e02)), scale(r[2], v.cx)), 1.0f / nonzero(v.kx)));
  set_row(out, 1, scale(add(add(scale(r[1], e.e11), scale(r[2], e.e12)), scale(r[2], v.cy)), 1.0f / nonzero(v.ky)));
  set_row(out, 3, scale(r[2], -1.0f));
  float zmax = -INFINITY;
  for (const float x : {-quad.a, quad.a}) {
    for (const float y : {-quad.b, quad.b}) {
      zmax = std::max(zmax, g(q, 2, 0) * x + g(q, 2, 1) * y - g(q, 2, 2) * quad.d + g(q, 2, 3));
    }
  }
  set_row(out, 2, scale(row(p, 2), std::max(0.05f * quad.d, -zmax)));
  return out;
}

Mat44 head_locked_2d_projection(const EyeTerms& e, const Mat34& q, const float plane[3], const Mat44& p) {
  Row r[3];
  for (int i = 0; i < 3; ++i) {
    r[i] = add(scale(row(p, 0), plane[0] * g(q, i, 0)), scale(row(p, 1), plane[1] * g(q, i, 1)));
    r[i][3] += g(q, i, 3) - plane[2] * g(q, i, 2);
  }
  Mat44 out{};
  set_row(out, 0, add(scale(r[0], e.e00), scale(r[2], e.e02)));
  set_row(out, 1, add(scale(r[1], e.e11), scale(r[2], e.e12)));
  set_row(out, 3, scale(r[2], -1.0f));
  const float w33 = out[15];
  set_row(out, 2, w33 > 0.0f ? scale(row(p, 2), w33) : row(p, 2));
  return out;
}

void transform_uniform_copy(uint8_t* block, const UniformLayout& layout, const EyeTerms& e, const Mat34& h, float o,
                            float t, const float size_ratio[2], const uint8_t* from) {
  // Reads come from `from` (the block itself by default): a copy just written is not read back.
  const uint8_t* src = from != nullptr ? from : block;
  store44(block + layout.proj, substitute_projection(load44(src + layout.proj), e));

  if (layout.clip != 0 && o != 0.0f && t != 0.0f) {
    float plane[4];
    std::memcpy(plane, src + layout.clip, sizeof plane);
    const float n[3] = {plane[0] / o, plane[1] / o, plane[2] / t};
    float n2[3];
    for (int r = 0; r < 3; ++r) n2[r] = g(h, r, 0) * n[0] + g(h, r, 1) * n[1] + g(h, r, 2) * n[2];
    plane[3] -= g(h, 0, 3) * n2[0] + g(h, 1, 3) * n2[1] + g(h, 2, 3) * n2[2];
    std::copy(n2, n2 + 3, plane);
    std::memcpy(block + layout.clip, plane, sizeof plane);
  }

  const uint32_t first = layout.matrix_index < 10 ? layout.matrix_index : 0;
  const uint32_t last = layout.matrix_index < 10 ? layout.matrix_index + 1 : 10;
  const bool scaled = o != 1.0f || t != 1.0f;
  for (uint32_t i = first; i < last; ++i) {
    float m[12];
    std::memcpy(m, src + layout.postex + i * 48, sizeof m);
    if (scaled) {
      for (int c = 0; c < 4; ++c) {
        m[c] *= o;
        m[4 + c] *= o;
        m[8 + c] *= t;
      }
    }
    compose_in_place(h, m, true);
    std::memcpy(block + layout.postex + i * 48, m, sizeof m);

    std::memcpy(m, src + layout.nrm + i * 48, sizeof m);
    compose_in_place(h, m, false);
    std::memcpy(block + layout.nrm + i * 48, m, sizeof m);
  }

  if (layout.lights != 0) {
    for (uint32_t light = 0; light < 8; ++light) {
      const uint32_t at = layout.lights + light * 80;
      transform_vec3(src + at, block + at, h, true);
      transform_vec3(src + at + 16, block + at + 16, h, false);
    }
  }
  scale_viewport(src, block, size_ratio);
}

void head_locked_2d_uniform_copy(uint8_t* block, const UniformLayout& layout, const EyeTerms& e, const Mat34& q,
                                 const float plane[3], const float size_ratio[2]) {
  store44(block + layout.proj, head_locked_2d_projection(e, q, plane, load44(block + layout.proj)));
  scale_viewport(block, block, size_ratio);
}

void write_screen_texmtx(uint8_t* block, const UniformLayout& layout, uint8_t tex_slot, uint8_t pos_slot) {
  if (tex_slot > 9 || pos_slot > 9) return;
  const Mat44 s = load44(block + layout.proj);
  const Row s3 = row(s, 3);
  const Row t[3] = {scale(add(row(s, 0), s3), 0.5f), scale(add(s3, scale(row(s, 1), -1.0f)), 0.5f), s3};
  const Mat34 m = load34(block + layout.postex + pos_slot * 48u);
  Mat34 out{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      out[r * 4 + c] = t[r][0] * g(m, 0, c) + t[r][1] * g(m, 1, c) + t[r][2] * g(m, 2, c) + (c == 3 ? t[r][3] : 0.0f);
    }
  }
  store34(block + layout.postex + 480 + tex_slot * 48u, out);
}

Mat34 head_follow_blend(const Mat34& q, const Mat34& v, const float c[3], float s) {
  // The head relative to the placement: Rq^T Rv, Rq^T (Tv - Tq).
  float r[3][3];
  float trel[3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      r[i][j] = g(q, 0, i) * g(v, 0, j) + g(q, 1, i) * g(v, 1, j) + g(q, 2, i) * g(v, 2, j);
    }
    trel[i] = g(q, 0, i) * (g(v, 0, 3) - g(q, 0, 3)) + g(q, 1, i) * (g(v, 1, 3) - g(q, 1, 3)) +
              g(q, 2, i) * (g(v, 2, 3) - g(q, 2, 3));
  }
  float w, x, y, z;
  const float tr = r[0][0] + r[1][1] + r[2][2];
  if (tr > 0.0f) {
    const float k = 2.0f * std::sqrt(tr + 1.0f);
    w = k / 4.0f;
    x = (r[2][1] - r[1][2]) / k;
    y = (r[0][2] - r[2][0]) / k;
    z = (r[1][0] - r[0][1]) / k;
  } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
    const float k = 2.0f * std::sqrt(std::max(1e-12f, 1.0f + r[0][0] - r[1][1] - r[2][2]));
    w = (r[2][1] - r[1][2]) / k;
    x = k / 4.0f;
    y = (r[0][1] + r[1][0]) / k;
    z = (r[0][2] + r[2][0]) / k;
  } else if (r[1][1] > r[2][2]) {
    const float k = 2.0f * std::sqrt(std::max(1e-12f, 1.0f + r[1][1] - r[0][0] - r[2][2]));
    w = (r[0][2] - r[2][0]) / k;
    x = (r[0][1] + r[1][0]) / k;
    y = k / 4.0f;
    z = (r[1][2] + r[2][1]) / k;
  } else {
    const float k = 2.0f * std::sqrt(std::max(1e-12f, 1.0f + r[2][2] - r[0][0] - r[1][1]));
    w = (r[1][0] - r[0][1]) / k;
    x = (r[0][2] + r[2][0]) / k;
    y = (r[1][2] + r[2][1]) / k;
    z = k / 4.0f;
  }
  if (w < 0.0f) {
    w = -w;
    x = -x;
    y = -y;
    z = -z;
  }
  const float n = std::sqrt(x * x + y * y + z * z);
  if (n > 1e-6f) {
    const float angle = std::atan2(n, w) * s;
    const float k = std::sin(angle) / n;
    w = std::cos(angle);
    x *= k;
    y *= k;
    z *= k;
  } else {
    w = 1.0f;
    x = y = z = 0.0f;
  }
  Mat34 out{1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - w * z), 2.0f * (x * z + w * y), 0.0f,
            2.0f * (x * y + w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - w * x), 0.0f,
            2.0f * (x * z - w * y), 2.0f * (y * z + w * x), 1.0f - 2.0f * (x * x + y * y), 0.0f};
  for (int i = 0; i < 3; ++i) {
    const float rel = r[i][0] * c[0] + r[i][1] * c[1] + r[i][2] * c[2] + trel[i];
    const float turned = g(out, i, 0) * c[0] + g(out, i, 1) * c[1] + g(out, i, 2) * c[2];
    out[i * 4 + 3] = s * (rel - c[i]) + c[i] - turned;
  }
  return out;
}

Mat34 placement_transform(const Mat34& q, const Mat34& head_view, const float p[8]) {
  const Mat34 offset = translation(p[1], p[2], p[3]);
  if (p[7] == 0.0f) return compose(q, offset);
  return compose(q, compose(head_follow_blend(q, head_view, p + 4, p[7]), offset));
}

std::array<float, 4> eye_rectangle(const float plane[3], const Mat34& q, const EyeTerms& e, float x0, float y0,
                                   float x1, float y1) {
  if (!(plane[0] > 0.0f && plane[1] > 0.0f && plane[2] > 0.0f)) return {};
  float uv[2][2];
  const float corners[2][2] = {{x0, y0}, {x1, y1}};
  for (int k = 0; k < 2; ++k) {
    const float p[3] = {corners[k][0] * plane[0], corners[k][1] * plane[1], -plane[2]};
    float eye[3];
    for (int r = 0; r < 3; ++r) eye[r] = g(q, r, 0) * p[0] + g(q, r, 1) * p[1] + g(q, r, 2) * p[2] + g(q, r, 3);
    if (!(eye[2] < 0.0f)) return {};
    const float xp = (e.e00 * eye[0] + e.e02 * eye[2]) / -eye[2];
    const float yp = (e.e11 * eye[1] + e.e12 * eye[2]) / -eye[2];
    uv[k][0] = (xp + 1.0f) / 2.0f;
    uv[k][1] = (1.0f - yp) / 2.0f;
  }
  return {uv[0][0], uv[0][1], uv[1][0] - uv[0][0], uv[1][1] - uv[0][1]};
}

}  // namespace ruvive::gfx::stereo_math
