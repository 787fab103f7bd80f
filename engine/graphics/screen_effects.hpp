#pragma once
// Shared pieces of the renderer's screen and model effects: the process-wide noise bank and the
// smoothed value noise the effects animate with.
#include <cstdint>

// Buffer (selector & 7) of eight noise buffers of at least `length` bytes, kept for the process;
// a longer request regrows and refills all eight (xorshift-32, seed 1 + i x 0x9E3779B9).
const std::uint8_t* NoiseBank(std::uint32_t selector, std::uint32_t length);
std::uint32_t NoiseBankLength();
// Linear blend of the first random float of generators seeded seed + i and seed + i + 1, i the
// whole part of x / period.
float SmoothNoise(float x, float period, std::uint32_t seed);

// The masked static's record.
struct SMaskedStatic {
  float time = 0.0f;
  std::uint32_t color = 0;  // RGBA
};

// The warp's 192 x 192 region around a projected point, clipped to the viewport (both on
// multiples of 4), and its texture coordinates moved by 1/192 per pixel cut; empty when nothing
// is left.
struct SScreenWarpRegion {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float s0 = 0.0f, t0 = 0.0f, s1 = 1.0f, t1 = 1.0f;
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
};
SScreenWarpRegion ScreenWarpRegion(float x, float y, std::int32_t left, std::int32_t top, std::int32_t width,
                                   std::int32_t height);
