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
