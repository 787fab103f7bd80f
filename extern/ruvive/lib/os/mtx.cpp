#include "os/mtx.hpp"

#include <cmath>
#include <cstring>

namespace {

void set_rows(Mtx out, const float (&v)[12]) { std::memcpy(out, v, sizeof(float) * 12); }

MtxVec normalise(MtxVec v) {
  float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / len, v.y / len, v.z / len};
}
MtxVec cross(MtxVec a, MtxVec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(MtxVec a, MtxVec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

void MtxSetIdentity(Mtx out) { set_rows(out, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}); }

void MtxCopy34(const Mtx source, Mtx out) {
  if (source != out) std::memcpy(out, source, sizeof(float) * 12);
}

void MtxMultiply34(const Mtx a, const Mtx b, Mtx out) {
  float t[3][4];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) t[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
    t[r][3] += a[r][3];
  }
  std::memcpy(out, t, sizeof t);
}

void MtxConcatArray(const Mtx a, const Mtx* source, Mtx* out, unsigned count) {
  for (unsigned i = 0; i < count; ++i) MtxMultiply34(a, source[i], out[i]);
}

void MtxTranspose34(const Mtx s, Mtx out) {
  float t[12] = {s[0][0], s[1][0], s[2][0], 0, s[0][1], s[1][1], s[2][1], 0, s[0][2], s[1][2], s[2][2], 0};
  set_rows(out, t);
}

int MtxInverse34(const Mtx s, Mtx out) {
  float det = s[0][0] * s[1][1] * s[2][2] + s[0][1] * s[1][2] * s[2][0] + s[0][2] * s[1][0] * s[2][1] -
              s[2][0] * s[1][1] * s[0][2] - s[1][0] * s[0][1] * s[2][2] - s[0][0] * s[2][1] * s[1][2];
  if (det == 0.0f) return 0;
  float d = 1.0f / det;
  float t[3][4];
  t[0][0] = (s[1][1] * s[2][2] - s[2][1] * s[1][2]) * d;
  t[0][1] = -(s[0][1] * s[2][2] - s[2][1] * s[0][2]) * d;
  t[0][2] = (s[0][1] * s[1][2] - s[1][1] * s[0][2]) * d;
  t[1][0] = -(s[1][0] * s[2][2] - s[2][0] * s[1][2]) * d;
  t[1][1] = (s[0][0] * s[2][2] - s[2][0] * s[0][2]) * d;
  t[1][2] = -(s[0][0] * s[1][2] - s[1][0] * s[0][2]) * d;
  t[2][0] = (s[1][0] * s[2][1] - s[2][0] * s[1][1]) * d;
  t[2][1] = -(s[0][0] * s[2][1] - s[2][0] * s[0][1]) * d;
  t[2][2] = (s[0][0] * s[1][1] - s[1][0] * s[0][1]) * d;
  for (int r = 0; r < 3; ++r) t[r][3] = -(t[r][0] * s[0][3] + t[r][1] * s[1][3] + t[r][2] * s[2][3]);
  std::memcpy(out, t, sizeof t);
  return 1;
}

int MtxInverseTranspose34(const Mtx s, Mtx out) {
  float inv[3][4];
  if (!MtxInverse34(s, inv)) return 0;
  MtxTranspose34(inv, out);
  return 1;
}

void MtxMakeTranslation(Mtx out, float x, float y, float z) { set_rows(out, {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z}); }

void MtxTranslateApply(const Mtx s, Mtx out, float x, float y, float z) {
  MtxCopy34(s, out);
  out[0][3] += x;
  out[1][3] += y;
  out[2][3] += z;
}

void MtxMakeScale(Mtx out, float x, float y, float z) { set_rows(out, {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0}); }

void MtxScaleApply(const Mtx s, Mtx out, float x, float y, float z) {
  const float f[3] = {x, y, z};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) out[r][c] = s[r][c] * f[r];
}

void MtxMakeRotationSinCos(Mtx out, char axis, float s, float c) {
  switch (axis) {
    case 'x': case 'X': set_rows(out, {1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0}); break;
    case 'y': case 'Y': set_rows(out, {c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0}); break;
    case 'z': case 'Z': set_rows(out, {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0}); break;
    default: break;
  }
}

void MtxMakeRotation(Mtx out, char axis, float radians) {
  MtxMakeRotationSinCos(out, axis, std::sin(radians), std::cos(radians));
}

void MtxMakeAxisRotation(Mtx out, const MtxVec* axis, float radians) {
  MtxVec a = normalise(*axis);
  float s = std::sin(radians), c = std::cos(radians), t = 1.0f - c;
  set_rows(out, {t * a.x * a.x + c, t * a.x * a.y - s * a.z, t * a.x * a.z + s * a.y, 0,
                 t * a.x * a.y + s * a.z, t * a.y * a.y + c, t * a.y * a.z - s * a.x, 0,
                 t * a.x * a.z - s * a.y, t * a.y * a.z + s * a.x, t * a.z * a.z + c, 0});
}

void MtxFromQuaternion(Mtx out, const MtxQuat* q) {
  float s = 2.0f / (q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w);
  float xs = q->x * s, ys = q->y * s, zs = q->z * s;
  float wx = q->w * xs, wy = q->w * ys, wz = q->w * zs;
  float xx = q->x * xs, xy = q->x * ys, xz = q->x * zs;
  float yy = q->y * ys, yz = q->y * zs, zz = q->z * zs;
  set_rows(out, {1 - (yy + zz), xy - wz, xz + wy, 0, xy + wz, 1 - (xx + zz), yz - wx, 0, xz - wy, yz + wx,
                 1 - (xx + yy), 0});
}

void MtxMakeReflection(Mtx out, const MtxVec* p, const MtxVec* n) {
  float d = 2.0f * dot(*p, *n);
  set_rows(out, {1 - 2 * n->x * n->x, -2 * n->x * n->y, -2 * n->x * n->z, d * n->x,
                 -2 * n->x * n->y, 1 - 2 * n->y * n->y, -2 * n->y * n->z, d * n->y,
                 -2 * n->x * n->z, -2 * n->y * n->z, 1 - 2 * n->z * n->z, d * n->z});
}

void MtxLookAt(Mtx out, const MtxVec* pos, const MtxVec* up, const MtxVec* target) {
  MtxVec look = normalise({pos->x - target->x, pos->y - target->y, pos->z - target->z});
  MtxVec right = normalise(cross(*up, look));
  MtxVec up2 = cross(look, right);
  set_rows(out, {right.x, right.y, right.z, -dot(right, *pos), up2.x, up2.y, up2.z, -dot(up2, *pos), look.x, look.y,
                 look.z, -dot(look, *pos)});
}

void MtxReorder(const Mtx s, MtxReordered out) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 3; ++r) out[c][r] = s[r][c];
}

void MtxMultVec(const Mtx m, const MtxVec* p, MtxVec* out) {
  MtxVec v = *p;
  *out = {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z + m[0][3], m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z + m[1][3],
          m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z + m[2][3]};
}

void MtxMultVecSR(const Mtx m, const MtxVec* p, MtxVec* out) {
  MtxVec v = *p;
  *out = {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
          m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

void MtxMultVecArray(const Mtx m, const MtxVec* s, MtxVec* out, unsigned count) {
  for (unsigned i = 0; i < count; ++i) MtxMultVec(m, &s[i], &out[i]);
}

void MtxMultVecArraySR(const Mtx m, const MtxVec* s, MtxVec* out, unsigned count) {
  for (unsigned i = 0; i < count; ++i) MtxMultVecSR(m, &s[i], &out[i]);
}

void MtxReorderedMultVecArray(const MtxReordered m, const MtxVec* s, MtxVec* out, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    MtxVec v = s[i];
    out[i] = {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z + m[3][0], m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z + m[3][1],
              m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z + m[3][2]};
  }
}

void MtxMakeFrustum(Mtx44 out, float t, float b, float l, float r, float n, float f) {
  float v[16] = {2 * n / (r - l), 0, (r + l) / (r - l), 0, 0, 2 * n / (t - b), (t + b) / (t - b), 0,
                 0, 0, -n / (f - n), -(f * n) / (f - n), 0, 0, -1, 0};
  std::memcpy(out, v, sizeof v);
}

void MtxMakeOrtho(Mtx44 out, float t, float b, float l, float r, float n, float f) {
  float v[16] = {2 / (r - l), 0, 0, -(r + l) / (r - l), 0, 2 / (t - b), 0, -(t + b) / (t - b),
                 0, 0, -1 / (f - n), -f / (f - n), 0, 0, 0, 1};
  std::memcpy(out, v, sizeof v);
}

void MtxLightFrustum(Mtx out, float t, float b, float l, float r, float n, float sS, float sT, float tS, float tT) {
  set_rows(out, {2 * n / (r - l) * sS, 0, (r + l) / (r - l) * sS - tS, 0, 0, 2 * n / (t - b) * sT,
                 (t + b) / (t - b) * sT - tT, 0, 0, 0, -1, 0});
}

void MtxLightPerspective(Mtx out, float fov, float aspect, float sS, float sT, float tS, float tT) {
  float c = 1.0f / std::tan(fov * 0.5f * 3.14159265358979323846f / 180.0f);
  set_rows(out, {c / aspect * sS, 0, -tS, 0, 0, c * sT, -tT, 0, 0, 0, -1, 0});
}

void MtxLightOrtho(Mtx out, float t, float b, float l, float r, float sS, float sT, float tS, float tT) {
  set_rows(out, {2 / (r - l) * sS, 0, 0, tS - (r + l) / (r - l) * sS, 0, 2 / (t - b) * sT, 0,
                 tT - (t + b) / (t - b) * sT, 0, 0, 0, 1});
}

void Mtx44Identity(Mtx44 out) {
  float v[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::memcpy(out, v, sizeof v);
}

void Mtx44Multiply(const Mtx44 a, const Mtx44 b, Mtx44 out) {
  float t[4][4];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) t[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c] + a[r][3] * b[3][c];
  std::memcpy(out, t, sizeof t);
}

void Mtx44Translation(Mtx44 out, float x, float y, float z) {
  Mtx44Identity(out);
  out[0][3] = x;
  out[1][3] = y;
  out[2][3] = z;
}
