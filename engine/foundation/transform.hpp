#pragma once
// The engine's 3 x 4 transform: rows of the 3 x 3 basis with the translation in the fourth
// column. Columns 0, 1, 2 are the local right, forward and up axes.
#include "engine/foundation/vector_math.hpp"

class CInputStream;
class CMatrix3f;

// An angle in radians.
struct CRelAngle {
  float angle = 0.0f;
  constexpr CRelAngle() = default;
  constexpr CRelAngle(float radians) : angle(radians) {}
  constexpr float AsRadians() const { return angle; }
};

class CTransform4f {
 public:
  float m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

  constexpr CTransform4f() = default;
  explicit CTransform4f(CInputStream& in);
  CTransform4f(const CMatrix3f& rotation, const CVector3f& translation);

  static CTransform4f FromBasis(const CVector3f& x, const CVector3f& y, const CVector3f& z, const CVector3f& origin);
  static CTransform4f FromRows(const CVector3f& r0, const CVector3f& r1, const CVector3f& r2, const CVector3f& t);
  static CTransform4f FromShear(float xy, float xz, float yx, float yz, float zx, float zy);
  static CTransform4f Translate(float x, float y, float z);
  static CTransform4f Translate(const CVector3f& v) { return Translate(v.x, v.y, v.z); }
  static CTransform4f Scale(float s) { return Scale(s, s, s); }
  static CTransform4f Scale(float x, float y, float z);
  static CTransform4f Scale(const CVector3f& v) { return Scale(v.x, v.y, v.z); }
  static CTransform4f RotateX(const CRelAngle& angle);
  static CTransform4f RotateY(const CRelAngle& angle);
  static CTransform4f RotateZ(const CRelAngle& angle);
  static CTransform4f LookAt(const CVector3f& pos, const CVector3f& target, const CVector3f& up);
  static CTransform4f FromForward(const CVector3f& dir);

  CVector3f operator*(const CVector3f& p) const;
  CVector3f Rotate(const CVector3f& v) const;
  CVector3f InverseRotateVector(const CVector3f& v) const;
  CTransform4f operator*(const CTransform4f& u) const;
  CTransform4f ComposeAddTranslation(const CTransform4f& u) const;
  CTransform4f GetInverse() const;
  CTransform4f InverseRigid() const;
  CTransform4f GetRotation() const;
  void SetRotation(const CTransform4f& u);
  CMatrix3f ToMatrix3f() const;
  void ScaledBy(float s);
  void RotateAboutLocalX(const CRelAngle& angle);
  void RotateAboutLocalY(const CRelAngle& angle);
  void RotateAboutLocalZ(const CRelAngle& angle);
  void Orthonormalize();

  CVector3f Column(int c) const { return {m[0][c], m[1][c], m[2][c]}; }
  void SetColumn(int c, const CVector3f& v) {
    m[0][c] = v.x;
    m[1][c] = v.y;
    m[2][c] = v.z;
  }
  CVector3f Translation() const { return Column(3); }
  void SetTranslation(const CVector3f& t) { SetColumn(3, t); }
  CVector3f Row(int r) const { return {m[r][0], m[r][1], m[r][2]}; }
  bool operator==(const CTransform4f& o) const;
};
static_assert(sizeof(CTransform4f) == 48);

extern const CTransform4f kIdentityTransform;
