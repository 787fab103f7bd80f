// TEV stages, konst colours and swap tables, alpha test, fog, blending, colour and alpha writes and
// the depth test: each setter rebuilds its BP shadow word and writes it at once.
#include <bit>
#include <cmath>

#include "gx/gx.hpp"
#include "gx/gx_state.hpp"
#include "gx/gx_writer.hpp"

namespace {

using namespace ruvive::gx;

bool valid_stage(const char* call, uint32_t stage) { return index_in_range(call, "TEV stage", stage, 16); }

// Rebuilds one stage's combiner word and writes it.
template <typename Change>
void update_stage_word(const char* call, uint32_t (&words)[16], uint32_t stage, Change change) {
  if (!valid_stage(call, stage)) return;
  words[stage] = change(words[stage]);
  write_bp(words[stage]);
}

// The operation fields shared by the colour and the alpha combiner.
uint32_t with_operation(uint32_t word, uint32_t op, uint32_t bias, uint32_t scale, uint8_t clamp, uint32_t output) {
  word &= ~(3u << 16 | 1u << 18 | 1u << 19 | 3u << 20 | 3u << 22);
  word |= (op & 1) << 18;
  if (op <= 1) {
    word |= (bias & 3) << 16 | (scale & 3) << 20;
  } else {
    word |= 3u << 16 | ((op >> 1) & 3) << 20;
  }
  return word | uint32_t(clamp & 1) << 19 | (output & 3) << 22;
}

// Raster channel code of a GXChannelID in the TEV order register.
uint32_t raster_channel(uint32_t channel) {
  switch (channel) {
    case GX_COLOR0: case GX_ALPHA0: case GX_COLOR0A0: return 0;
    case GX_COLOR1: case GX_ALPHA1: case GX_COLOR1A1: return 1;
    case GX_ALPHA_BUMP: return 5;
    case GX_ALPHA_BUMPN: return 6;
    default: return 7;  // GX_COLOR_ZERO, GX_COLOR_NULL
  }
}

void write_color_pair(uint32_t reg, uint32_t low, uint32_t high) {
  write_bp(uint8_t(reg::BP_TEV_COLOR + 2 * reg), low);
  write_bp(uint8_t(reg::BP_TEV_COLOR + 2 * reg + 1), high);
}

bool valid_color_register(const char* call, uint32_t reg) { return index_in_range(call, "colour register", reg, 4); }

void select_konst(uint32_t stage, uint32_t selection, uint32_t evenShift, uint32_t oddShift) {
  ApiState& s = api_state();
  uint32_t& word = s.tevKonstSel[stage / 2];
  const uint32_t shift = (stage & 1) ? oddShift : evenShift;
  word = set_bits(word, 0x1Fu << shift, (selection & 0x1F) << shift);
  write_bp(word);
}

// The top 20 bits of a float, as the fog registers take it.
uint32_t float_high_bits(float v) { return std::bit_cast<uint32_t>(v) >> 12; }

}  // namespace

void GXSetTevStageColorInputs(uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  update_stage_word("GXSetTevStageColorInputs", api_state().tevColorEnv, stage, [&](uint32_t word) {
    return set_bits(word, 0xFFFF, (a & 0xF) << 12 | (b & 0xF) << 8 | (c & 0xF) << 4 | (d & 0xF));
  });
}

void GXSetTevStageAlphaInputs(uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  update_stage_word("GXSetTevStageAlphaInputs", api_state().tevAlphaEnv, stage, [&](uint32_t word) {
    return set_bits(word, 0xFFF0, (a & 7) << 13 | (b & 7) << 10 | (c & 7) << 7 | (d & 7) << 4);
  });
}

void GXSetTevStageColorOperation(uint32_t stage, uint32_t op, uint32_t bias, uint32_t scale, uint8_t clamp,
                                 uint32_t output) {
  update_stage_word("GXSetTevStageColorOperation", api_state().tevColorEnv, stage,
                    [&](uint32_t word) { return with_operation(word, op, bias, scale, clamp, output); });
}

void GXSetTevStageAlphaOperation(uint32_t stage, uint32_t op, uint32_t bias, uint32_t scale, uint8_t clamp,
                                 uint32_t output) {
  update_stage_word("GXSetTevStageAlphaOperation", api_state().tevAlphaEnv, stage,
                    [&](uint32_t word) { return with_operation(word, op, bias, scale, clamp, output); });
}

void GXSetTevColorRegister(uint32_t reg, GXColor color) {
  if (!valid_color_register("GXSetTevColorRegister", reg)) return;
  write_color_pair(reg, color.r | uint32_t{color.a} << 12, color.b | uint32_t{color.g} << 12);
}

void GXSetTevColorRegisterS10(uint32_t reg, GXColorS10 color) {
  if (!valid_color_register("GXSetTevColorRegisterS10", reg)) return;
  auto field = [](int16_t v) { return uint32_t(uint16_t(v)) & 0x7FF; };
  write_color_pair(reg, field(color.r) | field(color.a) << 12, field(color.b) | field(color.g) << 12);
}

void GXSetTevConstantColor(uint32_t reg, GXColor color) {
  if (!valid_color_register("GXSetTevConstantColor", reg)) return;
  write_color_pair(reg, color.r | uint32_t{color.a} << 12 | 1u << 23, color.b | uint32_t{color.g} << 12 | 1u << 23);
}

void GXSetAlphaTest(uint32_t comparison0, uint8_t reference0, uint32_t operation, uint32_t comparison1,
                    uint8_t reference1) {
  write_bp(reg::BP_ALPHA_COMPARE, reference0 | uint32_t{reference1} << 8 | (comparison0 & 7) << 16 |
                                      (comparison1 & 7) << 19 | (operation & 3) << 22);
}

void GXSetTevStageSources(uint32_t stage, uint32_t texcoord, uint32_t map, uint32_t channel) {
  if (!valid_stage("GXSetTevStageSources", stage)) return;
  const uint32_t plainMap = map & ~GX_TEXMAP_DISABLE;
  if (plainMap >= 8 && plainMap != GX_TEXMAP_NULL) {
    kGxLog.log(3, "GXSetTevStageSources: texture map {} is out of range (0-7)", map);
    return;
  }
  ApiState& s = api_state();
  const uint32_t mapField = plainMap >= 8 ? 0 : plainMap;
  const uint32_t texcoordField = texcoord >= 8 ? 0 : texcoord;
  const uint32_t enabled = map != GX_TEXMAP_NULL && !(map & GX_TEXMAP_DISABLE);
  const uint32_t fields = mapField | texcoordField << 3 | enabled << 6 | raster_channel(channel) << 7;
  const uint32_t shift = (stage & 1) ? 12 : 0;
  uint32_t& word = s.tevOrder[stage / 2];
  word = set_bits(word, 0x3FFu << shift, fields << shift);
  s.stageTexMap[stage] = map;
  s.dirtyState |= DirtyTexCoordScale;
  write_bp(word);
}

void GXSetTevStageCount(uint8_t count) {
  ApiState& s = api_state();
  s.genMode = set_bits(s.genMode, 0xFu << 10, ((count - 1u) & 0xF) << 10);
  s.dirtyState |= DirtyGenMode;
}

void GXSelectTevConstantColor(uint32_t stage, uint32_t selection) {
  if (!valid_stage("GXSelectTevConstantColor", stage)) return;
  select_konst(stage, selection, 4, 14);
}

void GXSelectTevConstantAlpha(uint32_t stage, uint32_t selection) {
  if (!valid_stage("GXSelectTevConstantAlpha", stage)) return;
  select_konst(stage, selection, 9, 19);
}

void GXSelectTevSwapTables(uint32_t stage, uint32_t rasterTable, uint32_t textureTable) {
  update_stage_word("GXSelectTevSwapTables", api_state().tevAlphaEnv, stage,
                    [&](uint32_t word) { return set_bits(word, 0xF, (rasterTable & 3) | (textureTable & 3) << 2); });
}

void GXSetTevSwapTable(uint32_t table, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
  if (!index_in_range("GXSetTevSwapTable", "swap table", table, 4)) return;
  ApiState& s = api_state();
  uint32_t& first = s.tevKonstSel[2 * table];
  uint32_t& second = s.tevKonstSel[2 * table + 1];
  first = set_bits(first, 0xF, (red & 3) | (green & 3) << 2);
  write_bp(first);
  second = set_bits(second, 0xF, (blue & 3) | (alpha & 3) << 2);
  write_bp(second);
}

void GXSetTevStagePreset(uint32_t stage, uint32_t mode) {
  if (!valid_stage("GXSetTevStagePreset", stage)) return;
  const uint32_t P = stage == 0 ? 10 : 0;  // raster colour, or the previous result
  const uint32_t Q = stage == 0 ? 5 : 0;   // raster alpha, or the previous result
  switch (mode) {
    case 0:  // modulate
      GXSetTevStageColorInputs(stage, 15, 8, P, 15);
      GXSetTevStageAlphaInputs(stage, 7, 4, Q, 7);
      break;
    case 1:  // decal
      GXSetTevStageColorInputs(stage, P, 8, 9, 15);
      GXSetTevStageAlphaInputs(stage, 7, 7, 7, Q);
      break;
    case 2:  // blend
      GXSetTevStageColorInputs(stage, P, 12, 8, 15);
      GXSetTevStageAlphaInputs(stage, 7, 4, Q, 7);
      break;
    case 3:  // replace
      GXSetTevStageColorInputs(stage, 15, 15, 15, 8);
      GXSetTevStageAlphaInputs(stage, 7, 7, 7, 4);
      break;
    case 4:  // pass colour
      GXSetTevStageColorInputs(stage, 15, 15, 15, P);
      GXSetTevStageAlphaInputs(stage, 7, 7, 7, Q);
      break;
    default: break;
  }
  GXSetTevStageColorOperation(stage, 0, 0, 0, 1, 0);
  GXSetTevStageAlphaOperation(stage, 0, 0, 0, 1, 0);
}

void GXSetFogParameters(uint32_t type, float startZ, float endZ, float nearZ, float farZ, GXColor color) {
  const bool degenerate = farZ == nearZ || endZ == startZ;
  float A = 0.0f, C = 0.0f;
  uint32_t bMagnitude = 0, shift = 0;
  if (type & 8) {  // orthographic
    if (!degenerate) {
      A = (farZ - nearZ) / (endZ - startZ);
      C = (startZ - nearZ) / (endZ - startZ);
    }
  } else {
    float b = 0.5f;
    int32_t n = 0;
    if (!degenerate) {
      A = nearZ * farZ / ((endZ - startZ) * (farZ - nearZ));
      C = startZ / (endZ - startZ);
      b = farZ / (farZ - nearZ);
      while (b > 1.0f) {
        b *= 0.5f;
        ++n;
      }
      while (b > 0.0f && b < 0.5f) {
        b *= 2.0f;
        --n;
      }
    }
    const int32_t s = n + 1;
    shift = uint32_t(s);
    A = A / std::ldexp(1.0f, s);
    bMagnitude = uint32_t(int64_t(b * 8388638.0f)) & 0xFFFFFF;
  }
  write_bp(reg::BP_FOG_A, float_high_bits(A));
  write_bp(reg::BP_FOG_B_MAGNITUDE, bMagnitude);
  write_bp(reg::BP_FOG_B_SHIFT, shift & 0x1F);
  write_bp(reg::BP_FOG_TYPE_C, float_high_bits(C) | ((type >> 3) & 1) << 20 | (type & 7) << 21);
  write_bp(reg::BP_FOG_COLOR, uint32_t{color.r} << 16 | uint32_t{color.g} << 8 | color.b);
}

void GXSetFogColorOnly(GXColor color) {
  write_bp(reg::BP_FOG_COLOR, uint32_t{color.r} << 16 | uint32_t{color.g} << 8 | color.b);
}

void GXSetFogRangeAdjustment(bool enable, uint16_t center, const uint16_t* table) {
  if (enable && table) {
    for (uint32_t k = 0; k < 5; ++k) {
      write_bp(uint8_t(reg::BP_FOG_RANGE + 1 + k), (table[2 * k] & 0xFFFu) | (table[2 * k + 1] & 0xFFFu) << 12);
    }
  }
  write_bp(reg::BP_FOG_RANGE, ((center + 342u) & 0x3FF) | uint32_t(enable) << 10);
}

void GXSetBlendState(uint32_t type, uint32_t sourceFactor, uint32_t destinationFactor, uint32_t logicOp) {
  ApiState& s = api_state();
  const uint32_t fields = uint32_t(type == 1 || type == 3) | uint32_t(type == 2) << 1 | (destinationFactor & 7) << 5 |
                          (sourceFactor & 7) << 8 | uint32_t(type == 3) << 11 | (logicOp & 0xF) << 12;
  s.blendMode = set_bits(s.blendMode, 0xFFE3, fields);
  write_bp(s.blendMode);
}

void GXSetColorWrite(bool on) {
  ApiState& s = api_state();
  s.blendMode = set_bits(s.blendMode, 1u << 3, uint32_t(on) << 3);
  write_bp(s.blendMode);
}

void GXSetAlphaWrite(bool on) {
  ApiState& s = api_state();
  s.blendMode = set_bits(s.blendMode, 1u << 4, uint32_t(on) << 4);
  write_bp(s.blendMode);
}

void GXSetDepthState(bool enable, uint32_t function, bool write) {
  ApiState& s = api_state();
  s.depthMode = set_bits(s.depthMode, 0x1F, uint32_t(enable) | (function & 7) << 1 | uint32_t(write) << 4);
  write_bp(s.depthMode);
}

void GXSetDepthSourceMode(uint32_t mode) {
  mode &= 3;
  if (mode == 1 || mode == 2) mode ^= 3;  // reversed depth
  ApiState& s = api_state();
  s.depthMode = set_bits(s.depthMode, 3u << 14, mode << 14);
  write_bp(s.depthMode);
}

void GXSetDepthTestBeforeTexturing(bool on) {
  ApiState& s = api_state();
  s.pixelControl = set_bits(s.pixelControl, 1u << 6, uint32_t(on) << 6);
  write_bp(s.pixelControl);
}

void GXSetDepthTexture(uint32_t, uint32_t, uint32_t) {}
