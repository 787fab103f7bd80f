#pragma once
// The graphics globals shared by the files of CGfx.
#include <cstdint>

#include "engine/graphics/cgfx.hpp"

namespace gfx_detail {

struct SGfxGlobals {
  CTransform4f model;
  bool modelIsIdentity = true;
  CTransform4f camera;
  float view[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  float modelView[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  float normalMatrix[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  bool normalMatrixEnabled = true;
  std::uint32_t modelViewRebuilds = 0;
  SProjectionParams projection;
  SViewport viewport;
  std::uint32_t cullMode = 0;
  std::uint32_t depthFunction = 3;
  ELightKind lightKinds[8] = {ELightKind::Directional, ELightKind::Directional, ELightKind::Directional,
                              ELightKind::Directional, ELightKind::Directional, ELightKind::Directional,
                              ELightKind::Directional, ELightKind::Directional};
  std::uint8_t lightMask = 0;
  std::int32_t lightCount = 0;
  std::uint8_t savedLightMask = 0;
  bool tevStageUsed[2] = {false, false};
  std::int32_t tevStageCount = 0;
  CColor clearColor;
  std::uint32_t clearDepth = 0xFFFFFF;
  std::int32_t clockCounter = 0;
  float clockSeconds = 0.0f;
  bool clockAdvanced = false;
  double clockReference = 0.0;
  const float* const* clockOverride = nullptr;
};

SGfxGlobals& G();
// The immediate stream's flag bit 1: the stream carries vertex colours.
bool ImmStreamHasColors();

}  // namespace gfx_detail
