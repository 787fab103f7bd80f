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

// The shimmer's indirect matrix rows for strength x at clock seconds tau.
struct SIndirectRows {
  float m[2][3];
};
SIndirectRows ShimmerIndirectRows(float strength, float clock);
// Cloud layer i's texture rectangle: centre (0.5 + 2 p.x, 0.5 + 2 p.z), half-size
// ((3 - i) / 3 + (1 - p.y) / 3) / 2.
struct SCloudLayerRect {
  float s0, t0, s1, t1;
};
SCloudLayerRect CloudLayerRect(int layer, float x, float y, float z);
// The glow warp's scale brought into 0.49 ... 0.99 by halving or doubling, with the indirect
// scale exponent (1, plus one per halving, minus one per doubling); not finite or not above zero
// gives (0, 1).
struct SGlowWarpScale {
  float scale;
  std::int32_t exponent;
};
SGlowWarpScale GlowWarpScale(float scale);
// The strips a moved region uncovers: up to two rectangles (x, y, width, height) in viewport
// pixels, the side strip |dx| wide and the top or bottom strip |dy| high.
struct SPixelRect {
  std::int32_t x, y, width, height;
};
std::int32_t UncoveredStrips(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::int32_t dx,
                             std::int32_t dy, SPixelRect out[2]);
// The eight blur offsets of the glow's halo, in units of the step.
inline constexpr float kGlowBlurOffsets[8][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}, {-1, 0}, {1, 0}, {0, 1}, {0, -1}};

// The glow's warp source: drawn through the warp form when its flag is 1 and it has a texture.
class CTexture;
struct SGlowWarpSource {
  std::int32_t flag = 0;
  CTexture* texture = nullptr;
};
