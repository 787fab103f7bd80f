// GX calls of the EFB and texture side: the EFB pixel format, dithering, constant destination
// alpha, the field registers and the indirect-texture set-up that GX initialisation relies on.
#pragma once

#include <cstdint>

void GXSetPixelFmt(uint32_t pixelFormat, uint32_t depthFormat);
void GXSetDithering(uint8_t enable);
void GXSetConstantDestinationAlpha(uint8_t enable, uint8_t alpha);
void GXSetFieldMask(uint8_t first, uint8_t second);
void GXSetFieldMode(uint8_t fieldMode, uint8_t halfAspectRatio);
void GXSetIndirectStageCount(uint32_t count);
void GXSetIndirectStageSources(uint32_t indirectStage, uint32_t texcoord, uint32_t map);
void GXSetIndirectCoordScale(uint32_t indirectStage, uint32_t scaleS, uint32_t scaleT);
void GXSetTevStageIndirect(uint32_t tevStage, uint32_t indirectStage, uint32_t format, uint32_t bias, uint32_t matrix,
                           uint32_t wrapS, uint32_t wrapT, uint8_t addPrevious, uint8_t plainCoordinateLod,
                           uint32_t alpha);
void GXClearTevStageIndirect(uint32_t tevStage);
// Offset matrix 1-3: three column registers of 11-bit fixed-point offsets (x 1024) and the scale
// exponent + 17 spread over their top bits.
void GXSetIndirectMatrix(uint32_t matrix, const float offsets[2][3], int8_t scaleExponent);
// Presets of GXSetTevStageIndirect.
void GXSetTevStageIndirectWarp(uint32_t tevStage, uint32_t indirectStage, uint8_t signedOffsets, uint8_t replace,
                               uint32_t matrix);
void GXSetTevStageIndirectRepeat(uint32_t tevStage);
void GXSetTevStageIndirectBumpXYZ(uint32_t tevStage, uint32_t indirectStage, uint32_t matrix);
// Three stages from tevStage: S and T bumps, then the sum.
void GXSetTevStageIndirectBumpST(uint32_t tevStage, uint32_t indirectStage, uint32_t matrix);
void GXSetTevStageIndirectTile(uint32_t tevStage, uint32_t indirectStage, uint16_t tileWidth, uint16_t tileHeight,
                               uint16_t spacingS, uint16_t spacingT, uint32_t format, uint32_t matrix, uint32_t bias,
                               uint32_t alpha);
