#pragma once
// The byte form of a text draw list's commands, shared by recording and drawing.
#include <cstdint>

#include "engine/graphics/color.hpp"

namespace text_commands {

constexpr std::uint8_t kGlyph = 0, kImage = 1, kFont = 2, kPalette = 3;
// Bytes of each command, opcode included.
constexpr std::int32_t kSizes[4] = {11, 10, 2, 2};

inline void PutS16(std::uint8_t* p, std::int32_t v) {
  p[0] = std::uint8_t(std::uint32_t(v) >> 8);
  p[1] = std::uint8_t(v);
}
inline std::int16_t GetS16(const std::uint8_t* p) { return std::int16_t(std::uint16_t(p[0] << 8 | p[1])); }
// Colours are stored A, B, G, R.
inline void PutColor(std::uint8_t* p, const CColor& c) {
  p[0] = c.a, p[1] = c.b, p[2] = c.g, p[3] = c.r;
}
inline CColor GetColor(const std::uint8_t* p) { return CColor(p[3], p[2], p[1], p[0]); }

}  // namespace text_commands
