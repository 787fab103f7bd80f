#include "gfx/gx_pixel_api.hpp"

#include "gx/gx_state.hpp"
#include "gx/gx_writer.hpp"

using namespace ruvive::gx;

void GXSetPixelFmt(uint32_t pixelFormat, uint32_t depthFormat) {
  if (pixelFormat > 7) kGxLog.fatal("GXSetPixelFmt: unsupported pixel format {}", pixelFormat);
  // 4-6 are the YUV formats: stored as 4 with the component in the constant-alpha register.
  const uint32_t stored = pixelFormat <= 3 ? pixelFormat : pixelFormat <= 6 ? 4 : 5;
  ApiState& s = api_state();
  const uint32_t control = set_bits(s.pixelControl, 0x3F, stored | (depthFormat & 7) << 3);
  if (control != s.pixelControl) {
    s.pixelControl = control;
    write_bp(s.pixelControl);
    s.genMode = set_bits(s.genMode, 1u << 9, uint32_t(pixelFormat == 2) << 9);
    s.dirtyState |= DirtyGenMode;
  }
  if (pixelFormat >= 4 && pixelFormat <= 6) {
    s.constAlpha = set_bits(s.constAlpha, 3u << 9, (pixelFormat & 3) << 9);
    write_bp(s.constAlpha);
  }
}

void GXSetDithering(uint8_t enable) {
  ApiState& s = api_state();
  s.blendMode = set_bits(s.blendMode, 1u << 2, uint32_t(enable & 1) << 2);
  write_bp(s.blendMode);
}

void GXSetConstantDestinationAlpha(uint8_t enable, uint8_t alpha) {
  ApiState& s = api_state();
  s.constAlpha = set_bits(s.constAlpha, 0x1FF, alpha | uint32_t(enable & 1) << 8);
  write_bp(s.constAlpha);
}

void GXSetFieldMask(uint8_t first, uint8_t second) {
  write_bp(reg::BP_FIELD_MASK, uint32_t(first & 1) << 1 | (second & 1));
}

void GXSetFieldMode(uint8_t fieldMode, uint8_t halfAspectRatio) {
  ApiState& s = api_state();
  s.lineptSize = set_bits(s.lineptSize, 1u << 22, uint32_t(halfAspectRatio & 1) << 22);
  write_bp(s.lineptSize);
  resend_indirect_mask();
  write_bp(reg::BP_FIELD_MODE, fieldMode);
  resend_indirect_mask();
}

void GXSetIndirectStageCount(uint32_t count) {
  ApiState& s = api_state();
  s.genMode = set_bits(s.genMode, 7u << 16, (count & 7) << 16);
  s.dirtyState |= DirtyIndirectMask | DirtyGenMode;
}

void GXSetIndirectStageSources(uint32_t indirectStage, uint32_t texcoord, uint32_t map) {
  ApiState& s = api_state();
  if (indirectStage < 4) {
    const uint32_t shift = 6 * indirectStage;
    s.indirectRefs = set_bits(s.indirectRefs, 0x3Fu << shift, ((map & 7) | (texcoord & 7) << 3) << shift);
  }
  write_bp(s.indirectRefs);
  s.dirtyState |= DirtyTexCoordScale | DirtyIndirectMask;
}

void GXSetIndirectCoordScale(uint32_t indirectStage, uint32_t scaleS, uint32_t scaleT) {
  ApiState& s = api_state();
  uint32_t& word = s.indirectScale[indirectStage <= 1 ? 0 : 1];
  if (indirectStage < 4) {
    const uint32_t shift = (indirectStage & 1) ? 8 : 0;
    const uint32_t scaleByte = ((scaleT << 4) + (scaleS & 0xF)) & 0xFF;
    word = set_bits(word, 0xFFu << shift, scaleByte << shift);
  }
  write_bp(word);
}

void GXSetTevStageIndirect(uint32_t tevStage, uint32_t indirectStage, uint32_t format, uint32_t bias, uint32_t matrix,
                           uint32_t wrapS, uint32_t wrapT, uint8_t addPrevious, uint8_t plainCoordinateLod,
                           uint32_t alpha) {
  if (!index_in_range("GXSetTevStageIndirect", "TEV stage", tevStage, 16)) return;
  const uint32_t value = (indirectStage & 3) | (format & 3) << 2 | (bias & 7) << 4 | (alpha & 3) << 7 |
                         (matrix & 0xF) << 9 | (wrapS & 7) << 13 | (wrapT & 7) << 16 |
                         uint32_t(plainCoordinateLod & 1) << 19 | uint32_t(addPrevious & 1) << 20;
  write_bp(uint8_t(reg::BP_TEV_INDIRECT + tevStage), value);
}

void GXClearTevStageIndirect(uint32_t tevStage) { GXSetTevStageIndirect(tevStage, 0, 0, 0, 0, 0, 0, 0, 0, 0); }

void GXSetIndirectMatrix(uint32_t matrix, const float offsets[2][3], int8_t scaleExponent) {
  const uint32_t scale = uint32_t(scaleExponent + 17);
  for (uint32_t k = 0; k < 3; ++k) {
    const uint32_t value = (uint32_t(int32_t(offsets[0][k] * 1024.0f)) & 0x7FF) |
                           (uint32_t(int32_t(offsets[1][k] * 1024.0f)) & 0x7FF) << 11 | (scale >> (2 * k) & 3) << 22;
    write_bp(uint8_t(3 * matrix + 3 + k), value);
  }
}

void GXSetTevStageIndirectWarp(uint32_t tevStage, uint32_t indirectStage, uint8_t signedOffsets, uint8_t replace,
                               uint32_t matrix) {
  const uint32_t wrap = replace ? 6 : 0;
  GXSetTevStageIndirect(tevStage, indirectStage, 0, signedOffsets ? 7 : 0, matrix, wrap, wrap, 0, 0, 0);
}

void GXSetTevStageIndirectRepeat(uint32_t tevStage) { GXSetTevStageIndirect(tevStage, 0, 0, 0, 0, 6, 6, 1, 0, 0); }

void GXSetTevStageIndirectBumpXYZ(uint32_t tevStage, uint32_t indirectStage, uint32_t matrix) {
  GXSetTevStageIndirect(tevStage, indirectStage, 0, 7, matrix, 0, 0, 0, 0, 0);
}

void GXSetTevStageIndirectBumpST(uint32_t tevStage, uint32_t indirectStage, uint32_t matrix) {
  const bool offsetMatrix = matrix >= 1 && matrix <= 3;
  GXSetTevStageIndirect(tevStage, indirectStage, 0, 7, offsetMatrix ? matrix + 4 : 0, 6, 6, 0, 0, 0);
  GXSetTevStageIndirect(tevStage + 1, indirectStage, 0, 7, offsetMatrix ? matrix + 8 : 0, 6, 6, 1, 0, 0);
  GXSetTevStageIndirect(tevStage + 2, indirectStage, 0, 0, 0, 0, 0, 1, 0, 0);
}

namespace {
uint32_t tile_wrap(uint16_t size) {
  switch (size) {
    case 256:
      return 1;
    case 128:
      return 2;
    case 64:
      return 3;
    case 32:
      return 4;
    case 16:
      return 5;
    default:
      return 6;
  }
}
}  // namespace

void GXSetTevStageIndirectTile(uint32_t tevStage, uint32_t indirectStage, uint16_t tileWidth, uint16_t tileHeight,
                               uint16_t spacingS, uint16_t spacingT, uint32_t format, uint32_t matrix, uint32_t bias,
                               uint32_t alpha) {
  const float offsets[2][3] = {{float(spacingS) / 1024.0f, 0, 0}, {0, float(spacingT) / 1024.0f, 0}};
  GXSetIndirectMatrix(matrix, offsets, 10);
  GXSetTevStageIndirect(tevStage, indirectStage, format, bias, matrix, tile_wrap(tileWidth), tile_wrap(tileHeight), 0,
                        1, alpha);
}
