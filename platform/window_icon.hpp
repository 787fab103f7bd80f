#pragma once
#include <cstdint>

inline constexpr std::uint32_t kWindowIconSize = 64;
// The window icon: 64 x 64 RGBA pixels (16,384 bytes), drawn once on first use.
const std::uint8_t* WindowIconPixels();
