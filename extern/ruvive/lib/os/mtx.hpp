#pragma once

// The console's matrix library: 3 x 4 affine matrices (row-major, translation in the fourth
// column), 4 x 4 projections, the reordered (column-stored) 3 x 4 form and texture projections.

using Mtx = float[3][4];
using Mtx44 = float[4][4];
using MtxReordered = float[4][3];
struct MtxVec {
  float x, y, z;
};
struct MtxQuat {
  float x, y, z, w;
};

void MtxSetIdentity(Mtx out);
void MtxCopy34(const Mtx source, Mtx out);
void MtxMultiply34(const Mtx a, const Mtx b, Mtx out);
void MtxConcatArray(const Mtx a, const Mtx* source, Mtx* out, unsigned count);
void MtxTranspose34(const Mtx source, Mtx out);
int MtxInverse34(const Mtx source, Mtx out);
int MtxInverseTranspose34(const Mtx source, Mtx out);
void MtxMakeTranslation(Mtx out, float x, float y, float z);
void MtxTranslateApply(const Mtx source, Mtx out, float x, float y, float z);
void MtxMakeScale(Mtx out, float x, float y, float z);
void MtxScaleApply(const Mtx source, Mtx out, float x, float y, float z);
void MtxMakeRotation(Mtx out, char axis, float radians);
void MtxMakeRotationSinCos(Mtx out, char axis, float sine, float cosine);
void MtxMakeAxisRotation(Mtx out, const MtxVec* axis, float radians);
void MtxFromQuaternion(Mtx out, const MtxQuat* q);
void MtxMakeReflection(Mtx out, const MtxVec* point, const MtxVec* normal);
void MtxLookAt(Mtx out, const MtxVec* position, const MtxVec* up, const MtxVec* target);
void MtxReorder(const Mtx source, MtxReordered out);
void MtxMultVec(const Mtx m, const MtxVec* point, MtxVec* out);
void MtxMultVecSR(const Mtx m, const MtxVec* vector, MtxVec* out);
void MtxMultVecArray(const Mtx m, const MtxVec* source, MtxVec* out, unsigned count);
void MtxMultVecArraySR(const Mtx m, const MtxVec* source, MtxVec* out, unsigned count);
void MtxReorderedMultVecArray(const MtxReordered m, const MtxVec* source, MtxVec* out, unsigned count);
void MtxMakeFrustum(Mtx44 out, float t, float b, float l, float r, float n, float f);
void MtxMakeOrtho(Mtx44 out, float t, float b, float l, float r, float n, float f);
void MtxLightFrustum(Mtx out, float t, float b, float l, float r, float n, float sS, float sT, float tS, float tT);
void MtxLightPerspective(Mtx out, float fov_y_degrees, float aspect, float sS, float sT, float tS, float tT);
void MtxLightOrtho(Mtx out, float t, float b, float l, float r, float sS, float sT, float tS, float tT);
void Mtx44Identity(Mtx44 out);
void Mtx44Multiply(const Mtx44 a, const Mtx44 b, Mtx44 out);
void Mtx44Translation(Mtx44 out, float x, float y, float z);
