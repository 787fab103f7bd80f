#include "platform/window_icon.hpp"

#include <array>
#include <cmath>

namespace {

// A visor ring around a bright core on a transparent ground.
std::array<std::uint8_t, kWindowIconSize * kWindowIconSize * 4> DrawIcon() {
  std::array<std::uint8_t, kWindowIconSize * kWindowIconSize * 4> px{};
  const float c = (kWindowIconSize - 1) / 2.0f;
  for (std::uint32_t y = 0; y < kWindowIconSize; ++y) {
    for (std::uint32_t x = 0; x < kWindowIconSize; ++x) {
      const float d = std::hypot(x - c, y - c);
      std::uint8_t* p = &px[(y * kWindowIconSize + x) * 4];
      if (d <= 30.5f && d >= 24.0f) {
        p[0] = 0xE0; p[1] = 0x6A; p[2] = 0x1C; p[3] = 0xFF;
      } else if (d < 24.0f) {
        const float t = d / 24.0f;
        p[0] = static_cast<std::uint8_t>(40 + 60 * (1 - t));
        p[1] = static_cast<std::uint8_t>(150 + 100 * (1 - t));
        p[2] = static_cast<std::uint8_t>(120 + 80 * (1 - t));
        p[3] = 0xFF;
      }
    }
  }
  return px;
}

}  // namespace

const std::uint8_t* WindowIconPixels() {
  static const auto pixels = DrawIcon();
  return pixels.data();
}
