#pragma once
// Cubic curve evaluators (Hermite, Catmull-Rom, Bezier, uniform B-spline and a Hermite with
// bisector tangents) with their derivatives, and the polynomial root solvers.
#include "engine/foundation/vector_math.hpp"

namespace CMath {

CVector3f HermitePoint(const CVector3f& p0, const CVector3f& p1, const CVector3f& m0, const CVector3f& m1, float t);
CVector3f HermiteDerivative(const CVector3f& p0, const CVector3f& p1, const CVector3f& m0, const CVector3f& m1,
                            float t);
CVector3f CatmullRomPoint(const CVector3f& p0, const CVector3f& p1, const CVector3f& p2, const CVector3f& p3, float t);
float CatmullRomValue(float a, float b, float c, float d, float t);
CVector3f CatmullRomDerivative(const CVector3f& p0, const CVector3f& p1, const CVector3f& p2, const CVector3f& p3,
                               float t);
CVector3f BezierPoint(const CVector3f& p0, const CVector3f& p1, const CVector3f& p2, const CVector3f& p3, float t);
CVector3f BezierDerivative(const CVector3f& p0, const CVector3f& p1, const CVector3f& p2, const CVector3f& p3,
                           float t);
CVector3f BSplinePoint(const CVector3f& p0, const CVector3f& p1, const CVector3f& p2, const CVector3f& p3, float t);
CVector3f BSplineDerivative(const CVector3f& p0, const CVector3f& p1, const CVector3f& p2, const CVector3f& p3,
                            float t);
// The Hermite segment from p1 to p2 whose tangents bisect the angles at p1 and p2.
CVector3f BisectorHermitePoint(const CVector3f& p0, const CVector3f& p1, const CVector3f& p2, const CVector3f& p3,
                               float t);
CVector3f BisectorHermiteDerivative(const CVector3f& p0, const CVector3f& p1, const CVector3f& p2,
                                    const CVector3f& p3, float t);

// Roots of a x^2 + b x + c; false (outputs untouched) for a ~ 0 or a discriminant below kEpsilon.
bool SolveQuadratic(float a, float b, float c, float& r0, float& r1);
// Roots of c0 + c1 x + c2 x^2 + c3 x^3 in double precision: the count, or -1 when every
// coefficient is within eps of zero (no equation).
int SolveCubicD(double c0, double c1, double c2, double c3, double eps, double out[3]);

}  // namespace CMath

// c0 + c1 x + c2 x^2 + c3 x^3.
struct CCubicPolynomial {
  float c0, c1, c2, c3;
  // The real roots (0 to 3), ascending when there are three.
  int Roots(float out[3]) const;
};

// c0 + c1 x + ... + c4 x^4.
struct CQuarticPolynomial {
  float c0, c1, c2, c3, c4;
  // The real roots (0, 2 or 4, ascending when four; the cubic's count when c4 is 0).
  int Roots(float out[4]) const;
};
