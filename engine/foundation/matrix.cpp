#include "engine/foundation/matrix.hpp"

#include <algorithm>

#include "engine/foundation/streams.hpp"

namespace {

const CVector3f kRightAxis(1.0f, 0.0f, 0.0f);
const CVector3f kForwardAxis(0.0f, 1.0f, 0.0f);
const CVector3f kUpAxis(0.0f, 0.0f, 1.0f);
constexpr float kPi = 3.1415927f;

// The four branches of a rotation's quaternion, from its entries mij (row i, column j).
// `traceFirst` decides whether the first branch is taken.
template <typename Q>
Q QuaternionFromEntries(const float mm[3][3], bool traceFirst) {
  const float m00 = mm[0][0], m01 = mm[0][1], m02 = mm[0][2];
  const float m10 = mm[1][0], m11 = mm[1][1], m12 = mm[1][2];
  const float m20 = mm[2][0], m21 = mm[2][1], m22 = mm[2][2];
  if (traceFirst) {
    const float w = CMath::SqrtF(m00 + m11 + m22 + 1.0f) * 0.5f;
    const float k = 0.25f / w;
    return Q(w, (m21 - m12) * k, (m02 - m20) * k, (m10 - m01) * k);
  }
  if (m00 < m11 && !(m11 < m22)) {
    const float s = CMath::SqrtF(m11 - m22 - m00 + 1.0f);
    const float k = 1.0f / (2.0f * s);
    return Q((m02 - m20) * k, (m10 + m01) * k, 2.0f * s * 0.25f, (m12 + m21) * k);
  }
  if (!(m00 < m11) && !(m00 < m22)) {
    const float s = CMath::SqrtF(m00 - m11 - m22 + 1.0f);
    const float k = 1.0f / (2.0f * s);
    return Q((m21 - m12) * k, 2.0f * s * 0.25f, (m01 + m10) * k, (m02 + m20) * k);
  }
  const float s = CMath::SqrtF(m22 - m00 - m11 + 1.0f);
  const float k = 1.0f / (2.0f * s);
  return Q((m10 - m01) * k, (m02 + m20) * k, (m12 + m21) * k, 2.0f * s * 0.25f);
}

template <typename Q>
Q Hamilton(const Q& q, const Q& r) {
  return Q(q.w * r.w - (q.v.x * r.v.x + q.v.y * r.v.y + q.v.z * r.v.z), r.v * q.w + q.v * r.w + q.v.Cross(r.v));
}

float WrapAngle(float a) {
  if (a > kPi) return a - 2.0f * kPi;
  if (a < -kPi) return a + 2.0f * kPi;
  return a;
}

}  // namespace

CMatrix3f::CMatrix3f(CInputStream& in) {
  for (float& v : m) v = in.ReadFloat();
}

CMatrix3f CMatrix3f::RotateX(float angle) {
  const float c = CMath::CosD(angle), s = CMath::SinD(angle);
  return CMatrix3f({1, 0, 0}, {0, c, -s}, {0, s, c});
}
CMatrix3f CMatrix3f::RotateY(float angle) {
  const float c = CMath::CosD(angle), s = CMath::SinD(angle);
  return CMatrix3f({c, 0, s}, {0, 1, 0}, {-s, 0, c});
}
CMatrix3f CMatrix3f::RotateZ(float angle) {
  const float c = CMath::CosD(angle), s = CMath::SinD(angle);
  return CMatrix3f({c, -s, 0}, {s, c, 0}, {0, 0, 1});
}

CMatrix3f CMatrix3f::operator*(const CMatrix3f& o) const {
  CMatrix3f r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i * 3 + j] = Row(i).Dot(o.Column(j));
  return r;
}

float CMatrix3f::Determinant() const {
  return m[0] * (m[4] * m[8] - m[5] * m[7]) + m[1] * (m[5] * m[6] - m[3] * m[8]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
}

CMatrix3f CMatrix3f::Scaled(float s) const {
  CMatrix3f r;
  for (int i = 0; i < 9; ++i) r.m[i] = m[i] * s;
  return r;
}

CMatrix3f CMatrix3f::LinearCombination(const CMatrix3f& a, float s, const CMatrix3f& b, float t) {
  CMatrix3f r;
  for (int i = 0; i < 9; ++i) r.m[i] = a.m[i] * s + b.m[i] * t;
  return r;
}

void CMatrix3f::AddScaled(const CMatrix3f& other, float s) {
  for (int i = 0; i < 9; ++i) m[i] += other.m[i] * s;
}

CMatrix3f CMatrix3f::Orthonormalized() const {
  const CVector3f y = Column(1).Normalized();
  const CVector3f z = Column(0).Cross(y).Normalized();
  const CVector3f x = y.Cross(z);
  return FromColumns(x, y, z);
}

CQuaternion::CQuaternion(CInputStream& in) {
  w = in.ReadFloat();
  v = CVector3f(in);
}

CQuaternion CQuaternion::operator*(const CQuaternion& r) const { return Hamilton(*this, r); }

CQuaternion CQuaternion::Normalized() const {
  const float k = CMath::InvSqrtF(Dot(*this));
  return {w * k, v * k};
}

CVector3f CQuaternion::Transform(const CVector3f& p) const {
  const CQuaternion r = *this * CQuaternion(0.0f, p) * Conjugate();
  return r.v;
}

CMatrix3f CQuaternion::ToMatrix3f() const {
  const float x = v.x, y = v.y, z = v.z;
  return CMatrix3f({1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                   {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                   {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)});
}

CQuaternion CQuaternion::FromAxisAngle(const CVector3f& axis, float angle) {
  return {CMath::CosD(angle * 0.5f), axis * CMath::SinD(angle * 0.5f)};
}
CQuaternion CQuaternion::XRotation(float angle) { return FromAxisAngle(kRightAxis, angle); }
CQuaternion CQuaternion::YRotation(float angle) { return FromAxisAngle(kForwardAxis, angle); }
CQuaternion CQuaternion::ZRotation(float angle) { return FromAxisAngle(kUpAxis, angle); }

CQuaternion CQuaternion::FromMatrix(const CVector3f& m0, const CVector3f& m1, const CVector3f& m2) {
  const float mm[3][3] = {{m0.x, m0.y, m0.z}, {m1.x, m1.y, m1.z}, {m2.x, m2.y, m2.z}};
  return QuaternionFromEntries<CQuaternion>(mm, mm[0][0] + mm[1][1] + mm[2][2] + 1.0f > 1.0f);
}

CQuaternion CQuaternion::FromBasisColumns(const CVector3f& c0, const CVector3f& c1, const CVector3f& c2) {
  const float mm[3][3] = {{c0.x, c1.x, c2.x}, {c0.y, c1.y, c2.y}, {c0.z, c1.z, c2.z}};
  return QuaternionFromEntries<CQuaternion>(mm, mm[0][0] + mm[1][1] + mm[2][2] + 1.0f > 1.0f);
}

CQuaternion CQuaternion::Slerp(const CQuaternion& q, const CQuaternion& r, float t) {
  float c = q.Dot(r);
  if (c < -1.0f) c = -1.0f;
  else if (c > 1.0f) c = 1.0f;
  const float theta = std::acos(c);
  const double s = std::sin(static_cast<double>(theta));
  if (s == 0.0 && c > 0.0f) return q;
  const auto a = static_cast<float>(std::sin(static_cast<double>((1.0f - t) * theta)));
  const auto b = static_cast<float>(std::sin(static_cast<double>(t * theta)));
  const double k = 1.0 / s;
  const auto w = static_cast<float>(static_cast<double>(q.w * a + r.w * b) * k);
  const auto kf = static_cast<float>(k);
  return {w, (q.v * a + r.v * b) * kf};
}

CQuaternion CQuaternion::SlerpShort(const CQuaternion& q, const CQuaternion& r, float t) {
  if (!(q.Dot(r) >= 0.0f)) return Slerp(q, CQuaternion(-r.w, -r.v), t);
  return Slerp(q, r, t);
}

float CQuaternion::AngleFrom(const CQuaternion& q, const CQuaternion& r) {
  return std::acos(std::clamp(q.Dot(r), -1.0f, 1.0f));
}

CQuaternion CQuaternion::ArcBetween(CVector3f a, CVector3f b) {
  if (!(a.x == 0.0f && a.y == 0.0f && a.z == 0.0f)) a.Normalize();
  if (!(b.x == 0.0f && b.y == 0.0f && b.z == 0.0f)) b.Normalize();
  const CVector3f c = a.Cross(b);
  const float d = a.Dot(b);
  if (c.MagSquared() < 0.001f) {
    if (d > 0.0f) return {};
    if (c.IsFiniteNonZero()) return {0.0f, c.Normalized()};
    return {};
  }
  const float arg = d < -1.0f ? 0.0f : 2.0f * (std::min(d, 1.0f) + 1.0f);
  const float r = CMath::SqrtF(arg);
  return {0.5f * r, c * (1.0f / r)};
}

CQuaternion CQuaternion::RotateTowardClamped(const CVector3f& a, const CVector3f& b, float maxAngle) {
  const CQuaternion q = ArcBetween(a, b);
  if (maxAngle >= 2.0f * std::acos(q.w)) return q;
  return FromAxisAngle(q.v.NormalizedOrZero(), maxAngle);
}

CQuaternion CQuaternion::YawPitchTowardClamped(const CVector3f& a, const CVector3f& b, float maxAngle) {
  CVector3f ha(a.x, a.y, 0.0f);
  CVector3f hb(b.x, b.y, 0.0f);
  const bool aCounts = ha.MagSquared() > 1e-4f;
  const bool bCounts = hb.MagSquared() > 1e-4f;
  CQuaternion yawQ;
  CVector3f reference;
  if (aCounts && bCounts) {
    ha.Normalize();
    hb.Normalize();
    const float delta = WrapAngle(std::atan2(hb.x, hb.y) - std::atan2(ha.x, ha.y));
    yawQ = ZRotation(-std::clamp(delta, -maxAngle, maxAngle));
    reference = yawQ.Transform(ha);
  } else if (aCounts) {
    reference = ha.Normalized();
  } else if (bCounts) {
    reference = hb.Normalized();
  } else {
    return {};
  }
  const float elevation = WrapAngle(std::acos(b.z) - std::acos(a.z));
  const float pitch = -std::clamp(elevation, -maxAngle, maxAngle);
  const CQuaternion pitchQ = FromAxisAngle(reference.Cross(kUpAxis), pitch);
  return pitchQ * yawQ;
}

CNonUnitQuaternion CNonUnitQuaternion::operator*(const CNonUnitQuaternion& r) const { return Hamilton(*this, r); }

CNonUnitQuaternion CNonUnitQuaternion::FromAxisAngle(const CVector3f& axis, float angle) {
  return {CMath::CosD(angle * 0.5f), axis.Normalized() * CMath::SinD(angle * 0.5f)};
}

CNonUnitQuaternion CNonUnitQuaternion::FromMatrix(const CMatrix3f& m) {
  const float mm[3][3] = {{m.m[0], m.m[1], m.m[2]}, {m.m[3], m.m[4], m.m[5]}, {m.m[6], m.m[7], m.m[8]}};
  return QuaternionFromEntries<CNonUnitQuaternion>(mm, mm[0][0] + mm[1][1] + mm[2][2] >= 0.0f);
}

CQuaternion CNonUnitQuaternion::AsUnitQuaternion() const {
  const float k = CMath::InvSqrtF(w * w + v.x * v.x + v.y * v.y + v.z * v.z);
  return {w * k, v * k};
}
