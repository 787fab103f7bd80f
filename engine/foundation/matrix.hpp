#pragma once
// The engine's rotation types: the packed 3 x 3 matrix, the 4 x 4 projection matrix, the unit
// rotation quaternion (w stored first) and the unnormalised quaternion physics integrates.
#include "engine/foundation/transform.hpp"
#include "engine/foundation/vector_math.hpp"

class CInputStream;

class CMatrix3f {
 public:
  float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // row-major

  constexpr CMatrix3f() = default;
  CMatrix3f(const CVector3f& r0, const CVector3f& r1, const CVector3f& r2)
      : m{r0.x, r0.y, r0.z, r1.x, r1.y, r1.z, r2.x, r2.y, r2.z} {}
  explicit CMatrix3f(CInputStream& in);
  static CMatrix3f FromColumns(const CVector3f& c0, const CVector3f& c1, const CVector3f& c2) {
    return CMatrix3f({c0.x, c1.x, c2.x}, {c0.y, c1.y, c2.y}, {c0.z, c1.z, c2.z});
  }
  static CMatrix3f RotateX(float angle);
  static CMatrix3f RotateY(float angle);
  static CMatrix3f RotateZ(float angle);

  CVector3f Row(int r) const { return {m[r * 3], m[r * 3 + 1], m[r * 3 + 2]}; }
  CVector3f Column(int c) const { return {m[c], m[3 + c], m[6 + c]}; }
  CVector3f operator*(const CVector3f& v) const { return {Row(0).Dot(v), Row(1).Dot(v), Row(2).Dot(v)}; }
  CMatrix3f operator*(const CMatrix3f& o) const;
  float Determinant() const;
  CMatrix3f Scaled(float s) const;
  static CMatrix3f LinearCombination(const CMatrix3f& a, float s, const CMatrix3f& b, float t);
  void AddScaled(const CMatrix3f& other, float s);
  CMatrix3f Orthonormalized() const;
};

class CMatrix4f {
 public:
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // row-major

  constexpr CMatrix4f() = default;
  CMatrix4f(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13, float m20,
            float m21, float m22, float m23, float m30, float m31, float m32, float m33)
      : m{m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33} {}
  CVector3f MultiplyPoint(const CVector3f& p) const {
    return {RowDot(0, p), RowDot(1, p), RowDot(2, p)};
  }
  CVector3f ProjectPoint(const CVector3f& p) const { return MultiplyPoint(p) * (1.0f / ProjectedW(p)); }
  float ProjectedW(const CVector3f& p) const { return RowDot(3, p); }

 private:
  float RowDot(int r, const CVector3f& p) const {
    return m[r * 4] * p.x + m[r * 4 + 1] * p.y + m[r * 4 + 2] * p.z + m[r * 4 + 3];
  }
};

class CQuaternion {
 public:
  float w = 1.0f;
  CVector3f v;

  constexpr CQuaternion() = default;
  constexpr CQuaternion(float aw, float ax, float ay, float az) : w(aw), v(ax, ay, az) {}
  constexpr CQuaternion(float aw, const CVector3f& av) : w(aw), v(av) {}
  explicit CQuaternion(CInputStream& in);

  CQuaternion operator*(const CQuaternion& r) const;
  CQuaternion Conjugate() const { return {w, -v}; }
  CQuaternion Normalized() const;
  float Dot(const CQuaternion& r) const { return w * r.w + v.x * r.v.x + v.y * r.v.y + v.z * r.v.z; }
  CVector3f Transform(const CVector3f& p) const;
  CMatrix3f ToMatrix3f() const;
  CTransform4f ToTransform() const { return ToTransform4f(kZeroVector3f); }
  CTransform4f ToTransform4f(const CVector3f& translation) const { return CTransform4f(ToMatrix3f(), translation); }
  bool operator==(const CQuaternion& o) const { return w == o.w && v == o.v; }

  static CQuaternion FromAxisAngle(const CVector3f& axis, float angle);
  static CQuaternion XRotation(float angle);
  static CQuaternion YRotation(float angle);
  static CQuaternion ZRotation(float angle);
  static CQuaternion FromMatrix(const CVector3f& m0, const CVector3f& m1, const CVector3f& m2);
  static CQuaternion FromMatrix(const CMatrix3f& m) { return FromMatrix(m.Row(0), m.Row(1), m.Row(2)); }
  static CQuaternion FromMatrix(const CTransform4f& t) { return FromMatrix(t.Row(0), t.Row(1), t.Row(2)); }
  static CQuaternion FromBasisColumns(const CVector3f& c0, const CVector3f& c1, const CVector3f& c2);
  static CQuaternion Slerp(const CQuaternion& q, const CQuaternion& r, float t);
  static CQuaternion SlerpShort(const CQuaternion& q, const CQuaternion& r, float t);
  static float AngleFrom(const CQuaternion& q, const CQuaternion& r);
  static CQuaternion ArcBetween(CVector3f a, CVector3f b);
  static CQuaternion RotateTowardClamped(const CVector3f& a, const CVector3f& b, float maxAngle);
  static CQuaternion YawPitchTowardClamped(const CVector3f& a, const CVector3f& b, float maxAngle);
};

class CNonUnitQuaternion {
 public:
  float w = 1.0f;
  CVector3f v;

  constexpr CNonUnitQuaternion() = default;
  constexpr CNonUnitQuaternion(float aw, const CVector3f& av) : w(aw), v(av) {}
  constexpr CNonUnitQuaternion(float aw, float ax, float ay, float az) : w(aw), v(ax, ay, az) {}
  constexpr explicit CNonUnitQuaternion(const CQuaternion& q) : w(q.w), v(q.v) {}

  CNonUnitQuaternion operator*(const CNonUnitQuaternion& r) const;
  CNonUnitQuaternion& operator+=(const CNonUnitQuaternion& r) {
    w += r.w;
    v += r.v;
    return *this;
  }
  CNonUnitQuaternion operator*(float s) const { return {w * s, v * s}; }
  friend CNonUnitQuaternion operator*(float s, const CNonUnitQuaternion& q) { return q * s; }
  static CNonUnitQuaternion FromAxisAngle(const CVector3f& axis, float angle);
  static CNonUnitQuaternion FromMatrix(const CMatrix3f& m);
  CQuaternion AsUnitQuaternion() const;
};
