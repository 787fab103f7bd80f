#pragma once
// Gradient noise in one to four dimensions over a lattice that repeats every 256 cells.
#include <cstdint>

// The permutation of 0..255, then the same 256 entries again so that indices up to 511 need no wrap.
extern const std::uint8_t kPerlinPermutation[512];

float PerlinFade(float t);
float PerlinLerp(float t, float a, float b);
float PerlinGrad3(int hash, float x, float y, float z);
float PerlinGrad4(int hash, float x, float y, float z, float w);

namespace CMath {

float PerlinNoise1d(float x);
float PerlinNoise2d(float x, float y);
// Roughly within [-1, 1]; 0 at every lattice point.
float PerlinNoise3d(float x, float y, float z);
float PerlinNoise4d(float x, float y, float z, float w);

}  // namespace CMath
