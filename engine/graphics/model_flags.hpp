#pragma once
// The draw flags every model draw takes.
#include <cstdint>

#include "engine/graphics/color.hpp"

struct CModelFlags {
  enum : std::uint16_t {
    kDepthTest = 0x1,
    kDepthWrite = 0x2,
    kNoTextures = 0x4,
    kDepthCompareA = 0x8,
    kDepthCompareB = 0x10,
    kDepthPrePass = 0x20,
    kPlaneCut = 0x80,
    kDepthCompareSelect = 0x200,
    kFoldTint = 0x400,
  };
  std::uint32_t unused = 0;  // not read by model drawing
  std::uint8_t blendMode = 0;
  std::uint8_t materialSet = 0;
  std::uint16_t flags = 0;
  CColor color = CColor(255, 255, 255, 255);

  constexpr CModelFlags() = default;
  constexpr CModelFlags(std::uint8_t blend, std::uint8_t set, std::uint16_t f, CColor c)
      : blendMode(blend), materialSet(set), flags(f), color(c) {}
};
