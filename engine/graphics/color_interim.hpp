#pragma once
// The least form of the engine's colour value: four 8-bit channels R, G, B, A, built from four
// floats in 0..1 (or from a stream of four big-endian floats), with the constant green.
#include <cstdint>

class CInputStream;

struct CColor {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  constexpr CColor() = default;
  constexpr CColor(std::uint8_t ar, std::uint8_t ag, std::uint8_t ab, std::uint8_t aa) : r(ar), g(ag), b(ab), a(aa) {}
  // Each channel is the float times 255 truncated toward zero: 0 when not above zero, at most 255.
  CColor(float fr, float fg, float fb, float fa) : r(Channel(fr)), g(Channel(fg)), b(Channel(fb)), a(Channel(fa)) {}
  explicit CColor(CInputStream& in);

  static std::uint8_t Channel(float value) {
    const float scaled = value * 255.0f;
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 255.0f) return 255;
    return static_cast<std::uint8_t>(scaled);
  }
  static const CColor& Green();
  friend constexpr bool operator==(const CColor&, const CColor&) = default;
};
