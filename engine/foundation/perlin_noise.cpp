// Gradient noise: the fade curve, lattice hashing through one permutation, 3-D gradients of
// twelve edge directions and a 4-D gradient of three signed coordinates.
#include "engine/foundation/perlin_noise.hpp"

#include <cmath>

#define PERLIN_PERMUTATION_256 \
    151, 160, 137, 91, 90, 15, 131, 13, 201, 95, 96, 53, 194, 233, 7, 225, \
    140, 36, 103, 30, 69, 142, 8, 99, 37, 240, 21, 10, 23, 190, 6, 148, \
    247, 120, 234, 75, 0, 26, 197, 62, 94, 252, 219, 203, 117, 35, 11, 32, \
    57, 177, 33, 88, 237, 149, 56, 87, 174, 20, 125, 136, 171, 168, 68, 175, \
    74, 165, 71, 134, 139, 48, 27, 166, 77, 146, 158, 231, 83, 111, 229, 122, \
    60, 211, 133, 230, 220, 105, 92, 41, 55, 46, 245, 40, 244, 102, 143, 54, \
    65, 25, 63, 161, 1, 216, 80, 73, 209, 76, 132, 187, 208, 89, 18, 169, \
    200, 196, 135, 130, 116, 188, 159, 86, 164, 100, 109, 198, 173, 186, 3, 64, \
    52, 217, 226, 250, 124, 123, 5, 202, 38, 147, 118, 126, 255, 82, 85, 212, \
    207, 206, 59, 227, 47, 16, 58, 17, 182, 189, 28, 42, 223, 183, 170, 213, \
    119, 248, 152, 2, 44, 154, 163, 70, 221, 153, 101, 155, 167, 43, 172, 9, \
    129, 22, 39, 253, 19, 98, 108, 110, 79, 113, 224, 232, 178, 185, 112, 104, \
    218, 246, 97, 228, 251, 34, 242, 193, 238, 210, 144, 12, 191, 179, 162, 241, \
    81, 51, 145, 235, 249, 14, 239, 107, 49, 192, 214, 31, 181, 199, 106, 157, \
    184, 84, 204, 176, 115, 121, 50, 45, 127, 4, 150, 254, 138, 236, 205, 93, \
    222, 114, 67, 29, 24, 72, 243, 141, 128, 195, 78, 66, 215, 61, 156, 180

const std::uint8_t kPerlinPermutation[512] = {PERLIN_PERMUTATION_256, PERLIN_PERMUTATION_256};

#undef PERLIN_PERMUTATION_256

float PerlinFade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

float PerlinLerp(float t, float a, float b) { return t * (b - a) + a; }

float PerlinGrad3(int hash, float x, float y, float z) {
  const int h = hash & 15;
  const float u = h < 8 ? x : y;
  const float v = h < 4 ? y : (h == 12 || h == 14 ? x : z);
  return ((h & 1) ? -u : u) + ((h & 2) ? -v : v);
}

float PerlinGrad4(int hash, float x, float y, float z, float w) {
  float a;
  float b;
  float c;
  switch ((hash >> 3) & 3) {
    case 1:
      a = x, b = w, c = y;
      break;
    case 2:
      a = w, b = z, c = x;
      break;
    default:
      a = z, b = y, c = w;
      break;
  }
  return ((hash & 2) ? a : -a) + ((hash & 4) ? b : -b) + ((hash & 1) ? c : -c);
}

namespace {

// The lattice cell of a coordinate (masked to 0..255) and the fraction within it. Any float gives
// a defined cell: NaN and magnitudes beyond the int range take cell 0 (a float that large is a
// whole number, so its fraction is 0 or NaN either way).
int LatticeCell(float& v) {
  const float f = std::floor(v);
  v -= f;
  if (!(std::fabs(f) < 2147483648.0f)) return 0;
  return static_cast<int>(f) & 255;
}

const std::uint8_t* const P = kPerlinPermutation;

}  // namespace

namespace CMath {

float PerlinNoise1d(float x) { return PerlinNoise3d(x, 0.0f, 0.0f); }

float PerlinNoise2d(float x, float y) { return PerlinNoise3d(x, y, 0.0f); }

float PerlinNoise3d(float x, float y, float z) {
  const int X = LatticeCell(x);
  const int Y = LatticeCell(y);
  const int Z = LatticeCell(z);
  const float u = PerlinFade(x);
  const float v = PerlinFade(y);
  const float w = PerlinFade(z);
  const int A = P[X] + Y;
  const int AA = P[A] + Z;
  const int AB = P[A + 1] + Z;
  const int B = P[X + 1] + Y;
  const int BA = P[B] + Z;
  const int BB = P[B + 1] + Z;
  return PerlinLerp(
      w,
      PerlinLerp(v, PerlinLerp(u, PerlinGrad3(P[AA], x, y, z), PerlinGrad3(P[BA], x - 1, y, z)),
                 PerlinLerp(u, PerlinGrad3(P[AB], x, y - 1, z), PerlinGrad3(P[BB], x - 1, y - 1, z))),
      PerlinLerp(v, PerlinLerp(u, PerlinGrad3(P[AA + 1], x, y, z - 1), PerlinGrad3(P[BA + 1], x - 1, y, z - 1)),
                 PerlinLerp(u, PerlinGrad3(P[AB + 1], x, y - 1, z - 1),
                            PerlinGrad3(P[BB + 1], x - 1, y - 1, z - 1))));
}

float PerlinNoise4d(float x, float y, float z, float w) {
  const int X = LatticeCell(x);
  const int Y = LatticeCell(y);
  const int Z = LatticeCell(z);
  const int W = LatticeCell(w);
  const float fu = PerlinFade(x);
  const float fv = PerlinFade(y);
  const float fw = PerlinFade(z);
  const float ft = PerlinFade(w);
  // Corner (i, j, k, l): hash P[P[P[P[X+i]+Y+j]+Z+k]+W+l], gradient at the offset fraction.
  float ws[2];
  for (int l = 0; l < 2; ++l) {
    float zs[2];
    for (int k = 0; k < 2; ++k) {
      float ys[2];
      for (int j = 0; j < 2; ++j) {
        float xs[2];
        for (int i = 0; i < 2; ++i) {
          const int h = P[P[P[P[X + i] + Y + j] + Z + k] + W + l];
          xs[i] = PerlinGrad4(h, x - i, y - j, z - k, w - l);
        }
        ys[j] = PerlinLerp(fu, xs[0], xs[1]);
      }
      zs[k] = PerlinLerp(fv, ys[0], ys[1]);
    }
    ws[l] = PerlinLerp(fw, zs[0], zs[1]);
  }
  return PerlinLerp(ft, ws[0], ws[1]);
}

}  // namespace CMath
