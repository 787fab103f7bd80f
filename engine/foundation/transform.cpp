#include "engine/foundation/transform.hpp"

#include "engine/foundation/matrix.hpp"
#include "engine/foundation/streams.hpp"

const CTransform4f kIdentityTransform;

CTransform4f::CTransform4f(CInputStream& in) {
  for (auto& row : m)
    for (float& v : row) v = in.ReadFloat();
}

CTransform4f::CTransform4f(const CMatrix3f& r, const CVector3f& t) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m[i][j] = r.m[i * 3 + j];
    m[i][3] = t[i];
  }
}

CTransform4f CTransform4f::FromBasis(const CVector3f& x, const CVector3f& y, const CVector3f& z, const CVector3f& origin) {
  CTransform4f t;
  t.SetColumn(0, x);
  t.SetColumn(1, y);
  t.SetColumn(2, z);
  t.SetColumn(3, origin);
  return t;
}

CTransform4f CTransform4f::FromRows(const CVector3f& r0, const CVector3f& r1, const CVector3f& r2, const CVector3f& tr) {
  CTransform4f t;
  const CVector3f rows[3] = {r0, r1, r2};
  for (int i = 0; i < 3; ++i) {
    t.m[i][0] = rows[i].x;
    t.m[i][1] = rows[i].y;
    t.m[i][2] = rows[i].z;
    t.m[i][3] = tr[i];
  }
  return t;
}

CTransform4f CTransform4f::FromShear(float xy, float xz, float yx, float yz, float zx, float zy) {
  CTransform4f t;
  t.m[0][1] = xy;
  t.m[0][2] = xz;
  t.m[1][0] = yx;
  t.m[1][2] = yz;
  t.m[2][0] = zx;
  t.m[2][1] = zy;
  return t;
}

CTransform4f CTransform4f::Translate(float x, float y, float z) {
  CTransform4f t;
  t.SetTranslation({x, y, z});
  return t;
}

CTransform4f CTransform4f::Scale(float x, float y, float z) {
  CTransform4f t;
  t.m[0][0] = x;
  t.m[1][1] = y;
  t.m[2][2] = z;
  return t;
}

CTransform4f CTransform4f::RotateX(const CRelAngle& angle) {
  const float c = CMath::CosD(angle.angle), s = CMath::SinD(angle.angle);
  CTransform4f t;
  t.m[1][1] = c;
  t.m[1][2] = -s;
  t.m[2][1] = s;
  t.m[2][2] = c;
  return t;
}

CTransform4f CTransform4f::RotateY(const CRelAngle& angle) {
  const float c = CMath::CosD(angle.angle), s = CMath::SinD(angle.angle);
  CTransform4f t;
  t.m[0][0] = c;
  t.m[0][2] = s;
  t.m[2][0] = -s;
  t.m[2][2] = c;
  return t;
}

CTransform4f CTransform4f::RotateZ(const CRelAngle& angle) {
  const float c = CMath::CosD(angle.angle), s = CMath::SinD(angle.angle);
  CTransform4f t;
  t.m[0][0] = c;
  t.m[0][1] = -s;
  t.m[1][0] = s;
  t.m[1][1] = c;
  return t;
}

CTransform4f CTransform4f::LookAt(const CVector3f& pos, const CVector3f& target, const CVector3f& up) {
  CVector3f f = target - pos;
  const float length = f.Magnitude();
  f = length <= kEpsilon ? CVector3f(0.0f, 1.0f, 0.0f) : f * (1.0f / length);
  float d = up.Dot(f);
  if (std::fabs(d) > 1.0f) d = d >= 0.0f ? 1.0f : -1.0f;
  CVector3f u = up - f * d;
  if (u.Magnitude() <= kEpsilon) {
    u = {-f.x * f.z, -f.y * f.z, 1.0f - f.z * f.z};
    if (u.Magnitude() <= kEpsilon) u = {-f.x * f.y, 1.0f - f.y * f.y, -f.y * f.z};
  }
  u = u * (1.0f / u.Magnitude());
  const CVector3f r = f.Cross(u);
  return FromBasis(r, f, u, pos);
}

CTransform4f CTransform4f::FromForward(const CVector3f& dir) {
  const CVector3f helper = std::min(dir.x, dir.y) > dir.z ? CVector3f(0, 0, 1) : CVector3f(0, 1, 0);
  const CVector3f x = dir.Cross(helper).NormalizedOrZero();
  const CVector3f z = x.Cross(dir);
  return FromBasis(x, dir, z, kZeroVector3f);
}

CVector3f CTransform4f::operator*(const CVector3f& p) const { return Rotate(p) + Translation(); }

CVector3f CTransform4f::Rotate(const CVector3f& v) const { return {Row(0).Dot(v), Row(1).Dot(v), Row(2).Dot(v)}; }

CVector3f CTransform4f::InverseRotateVector(const CVector3f& v) const {
  return {Column(0).Dot(v), Column(1).Dot(v), Column(2).Dot(v)};
}

CTransform4f CTransform4f::operator*(const CTransform4f& u) const {
  CTransform4f r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      r.m[i][j] = m[i][0] * u.m[0][j] + m[i][1] * u.m[1][j] + m[i][2] * u.m[2][j];
    }
    r.m[i][3] += m[i][3];
  }
  return r;
}

CTransform4f CTransform4f::ComposeAddTranslation(const CTransform4f& u) const {
  CTransform4f r = *this * u.GetRotation();
  r.SetTranslation(Translation() + u.Translation());
  return r;
}

CTransform4f CTransform4f::GetInverse() const {
  const float a = m[0][0], b = m[0][1], c = m[0][2];
  const float d = m[1][0], e = m[1][1], f = m[1][2];
  const float g = m[2][0], h = m[2][1], i = m[2][2];
  const float c00 = e * i - f * h, c01 = f * g - d * i, c02 = d * h - e * g;
  const float invDet = 1.0f / (a * c00 + b * c01 + c * c02);
  CTransform4f r;
  r.m[0][0] = c00 * invDet;
  r.m[0][1] = (c * h - b * i) * invDet;
  r.m[0][2] = (b * f - c * e) * invDet;
  r.m[1][0] = c01 * invDet;
  r.m[1][1] = (a * i - c * g) * invDet;
  r.m[1][2] = (c * d - a * f) * invDet;
  r.m[2][0] = c02 * invDet;
  r.m[2][1] = (b * g - a * h) * invDet;
  r.m[2][2] = (a * e - b * d) * invDet;
  r.SetTranslation(-r.Rotate(Translation()));
  return r;
}

CTransform4f CTransform4f::InverseRigid() const {
  CTransform4f r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = m[j][i];
  r.SetTranslation(-r.Rotate(Translation()));
  return r;
}

CTransform4f CTransform4f::GetRotation() const {
  CTransform4f r = *this;
  r.SetTranslation(kZeroVector3f);
  return r;
}

void CTransform4f::SetRotation(const CTransform4f& u) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = u.m[i][j];
}

CMatrix3f CTransform4f::ToMatrix3f() const { return CMatrix3f(Row(0), Row(1), Row(2)); }

void CTransform4f::ScaledBy(float s) {
  for (auto& row : m)
    for (int j = 0; j < 3; ++j) row[j] *= s;
}

void CTransform4f::RotateAboutLocalX(const CRelAngle& angle) {
  const float c = CMath::CosD(angle.angle), s = CMath::SinD(angle.angle);
  const CVector3f c1 = Column(1), c2 = Column(2);
  SetColumn(1, c1 * c + c2 * s);
  SetColumn(2, c2 * c - c1 * s);
}

void CTransform4f::RotateAboutLocalY(const CRelAngle& angle) {
  const float c = CMath::CosD(angle.angle), s = CMath::SinD(angle.angle);
  const CVector3f c0 = Column(0), c2 = Column(2);
  SetColumn(0, c0 * c - c2 * s);
  SetColumn(2, c2 * c + c0 * s);
}

void CTransform4f::RotateAboutLocalZ(const CRelAngle& angle) {
  const float c = CMath::CosD(angle.angle), s = CMath::SinD(angle.angle);
  const CVector3f c0 = Column(0), c1 = Column(1);
  SetColumn(0, c0 * c + c1 * s);
  SetColumn(1, c1 * c - c0 * s);
}

void CTransform4f::Orthonormalize() {
  const CVector3f x = Column(0).Normalized();
  const CVector3f z = x.Cross(Column(1)).Normalized();
  const CVector3f y = z.Cross(x);
  SetColumn(0, x);
  SetColumn(1, y);
  SetColumn(2, z);
}

bool CTransform4f::operator==(const CTransform4f& o) const {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j)
      if (!(m[i][j] == o.m[i][j])) return false;
  return true;
}
