// Light objects, their attenuation maths, light loads and the colour channels. All arithmetic is
// single precision, as the console computes it.
#include <bit>
#include <cmath>

#include "gx/gx.hpp"
#include "gx/gx_state.hpp"
#include "gx/gx_writer.hpp"

namespace {

using namespace ruvive::gx;

uint32_t color_word(GXColor c) { return uint32_t{c.r} << 24 | uint32_t{c.g} << 16 | uint32_t{c.b} << 8 | c.a; }

// Channels 4 and 5 (GX_COLOR0A0, GX_COLOR1A1) act as the colour channel and then its alpha.
template <typename Write>
void for_each_channel(uint32_t channel, Write write) {
  if (channel == GX_COLOR0A0 || channel == GX_COLOR1A1) {
    write(channel - 4);
    write(channel - 2);
  } else {
    write(channel);
  }
}

}  // namespace

void GXSetLightAttenuation(GXLightObject* obj, float a0, float a1, float a2, float k0, float k1, float k2) {
  GXSetLightAngleAttenuation(obj, a0, a1, a2);
  GXSetLightDistanceCoefficients(obj, k0, k1, k2);
}

void GXSetLightAngleAttenuation(GXLightObject* obj, float a0, float a1, float a2) {
  obj->angleAtten[0] = a0;
  obj->angleAtten[1] = a1;
  obj->angleAtten[2] = a2;
}

void GXSetLightDistanceCoefficients(GXLightObject* obj, float k0, float k1, float k2) {
  obj->distAtten[0] = k0;
  obj->distAtten[1] = k1;
  obj->distAtten[2] = k2;
}

void GXSetLightSpotCutoff(GXLightObject* obj, float cutoffDegrees, uint32_t spotFunction) {
  if (cutoffDegrees > 90.0f || cutoffDegrees <= 0.0f) spotFunction = 0;
  const float r = std::cos(cutoffDegrees * 3.1415927f / 180.0f);
  const float d = (1.0f - r) * (1.0f - r);
  float a0 = 1.0f, a1 = 0.0f, a2 = 0.0f;
  switch (spotFunction) {
    case 1:  // flat
      a0 = -1000.0f * r;
      a1 = 1000.0f;
      a2 = 0.0f;
      break;
    case 2:  // cosine
      a0 = -r / (1.0f - r);
      a1 = 1.0f / (1.0f - r);
      a2 = 0.0f;
      break;
    case 3:  // cosine squared
      a0 = 0.0f;
      a1 = -r / (1.0f - r);
      a2 = 1.0f / (1.0f - r);
      break;
    case 4:  // sharp
      a0 = r * (r - 2.0f);
      a1 = 2.0f / d;
      a2 = -1.0f / d;
      break;
    case 5:  // ring 1
      a0 = 4.0f * r / d;
      a1 = 4.0f * (1.0f + r) / d;
      a2 = -4.0f / d;
      break;
    case 6:  // ring 2
      a0 = 1.0f - 2.0f * r * r / d;
      a1 = 4.0f * r / d;
      a2 = -2.0f / d;
      break;
    default: break;
  }
  GXSetLightAngleAttenuation(obj, a0, a1, a2);
}

void GXSetLightDistanceAttenuation(GXLightObject* obj, float refDistance, float refBrightness, uint32_t distFunction) {
  const float D = refDistance;
  const float B = refBrightness;
  if (B < 0.0f || D < 0.0f || B >= 1.0f) distFunction = 0;
  float k1 = 0.0f, k2 = 0.0f;
  switch (distFunction) {
    case 1:  // gentle
      k1 = (1.0f - B) / (B * D);
      break;
    case 2:  // medium
      k1 = 0.5f * (1.0f - B) / (B * D);
      k2 = 0.5f * (1.0f - B) / (B * D * D);
      break;
    case 3:  // steep
      k2 = (1.0f - B) / (B * D * D);
      break;
    default: break;
  }
  GXSetLightDistanceCoefficients(obj, 1.0f, k1, k2);
}

void GXSetLightPosition(GXLightObject* obj, float x, float y, float z) {
  obj->position[0] = x;
  obj->position[1] = y;
  obj->position[2] = z;
}

void GXSetLightDirection(GXLightObject* obj, float x, float y, float z) {
  obj->direction[0] = -x;
  obj->direction[1] = -y;
  obj->direction[2] = -z;
}

void GXSetLightSpecularDirection(GXLightObject* obj, float x, float y, float z) {
  const float sum = x * x + y * y + (1.0f - z) * (1.0f - z);
  const float m = sum == 0.0f ? 0.0f : 1.0f / std::sqrt(sum);
  GXSetLightPosition(obj, x * -1048576.0f, y * -1048576.0f, z * -1048576.0f);
  obj->direction[0] = -x * m;
  obj->direction[1] = -y * m;
  obj->direction[2] = (1.0f - z) * m;
}

void GXSetLightSpecularDirectionHalfAngle(GXLightObject* obj, float x, float y, float z, float hx, float hy, float hz) {
  GXSetLightPosition(obj, x * -1048576.0f, y * -1048576.0f, z * -1048576.0f);
  obj->direction[0] = hx;
  obj->direction[1] = hy;
  obj->direction[2] = hz;
}

void GXSetLightColor(GXLightObject* obj, GXColor color) { obj->color = color; }

void GXGetLightAngleAttenuation(const GXLightObject* obj, float* a0, float* a1, float* a2) {
  *a0 = obj->angleAtten[0];
  *a1 = obj->angleAtten[1];
  *a2 = obj->angleAtten[2];
}

void GXGetLightDistanceCoefficients(const GXLightObject* obj, float* k0, float* k1, float* k2) {
  *k0 = obj->distAtten[0];
  *k1 = obj->distAtten[1];
  *k2 = obj->distAtten[2];
}

void GXGetLightPosition(const GXLightObject* obj, float* x, float* y, float* z) {
  *x = obj->position[0];
  *y = obj->position[1];
  *z = obj->position[2];
}

void GXGetLightDirection(const GXLightObject* obj, float* x, float* y, float* z) {
  *x = -obj->direction[0];
  *y = -obj->direction[1];
  *z = -obj->direction[2];
}

void GXGetLightColor(const GXLightObject* obj, GXColor* color) { *color = obj->color; }

void GXLoadLightToSlot(const GXLightObject* obj, uint32_t lightMask) {
  const uint32_t mask = lightMask & 0xFF;
  if (mask == 0) {
    kGxLog.log(3, "GXLoadLightToSlot: light mask {:#x} selects no light slot; nothing is loaded", lightMask);
    return;
  }
  const uint32_t slot = uint32_t(std::bit_width(mask)) - 1;  // the highest bit
  const uint32_t words[16] = {
      0, 0, 0, color_word(obj->color),
      std::bit_cast<uint32_t>(obj->angleAtten[0]), std::bit_cast<uint32_t>(obj->angleAtten[1]),
      std::bit_cast<uint32_t>(obj->angleAtten[2]), std::bit_cast<uint32_t>(obj->distAtten[0]),
      std::bit_cast<uint32_t>(obj->distAtten[1]), std::bit_cast<uint32_t>(obj->distAtten[2]),
      std::bit_cast<uint32_t>(obj->position[0]), std::bit_cast<uint32_t>(obj->position[1]),
      std::bit_cast<uint32_t>(obj->position[2]), std::bit_cast<uint32_t>(obj->direction[0]),
      std::bit_cast<uint32_t>(obj->direction[1]), std::bit_cast<uint32_t>(obj->direction[2]),
  };
  write_xf(uint16_t(reg::XF_LIGHTS + 16 * slot), words);
}

void GXSetColorChannelCount(uint8_t count) {
  ApiState& s = api_state();
  s.genMode = set_bits(s.genMode, 7u << 4, (count & 7u) << 4);
  s.dirtyState |= DirtyGenMode;
  write_xf(reg::XF_NUM_COLORS, count);
}

void GXSetColorChannelControl(uint32_t channel, uint8_t enable, uint32_t ambientSource, uint32_t materialSource,
                              uint32_t lightMask, uint32_t diffuseFunction, uint32_t attenuationFunction) {
  // Channels 0-3 have a control register each; 4 and 5 name a colour channel with its alpha.
  if (!index_in_range("GXSetColorChannelControl", "channel", channel, 6)) return;
  const uint32_t diffuse = attenuationFunction == 0 ? 0 : diffuseFunction & 3;
  const uint32_t word = (materialSource & 1) | uint32_t(enable & 1) << 1 | (lightMask & 0xF) << 2 |
                        (ambientSource & 1) << 6 | diffuse << 7 | uint32_t(attenuationFunction != 2) << 9 |
                        uint32_t(attenuationFunction != 0) << 10 | ((lightMask >> 4) & 0xF) << 11;
  for_each_channel(channel, [&](uint32_t c) { write_xf(uint16_t(reg::XF_COLOR0_CONTROL + c), word); });
}

void GXSetChannelAmbientColor(uint32_t channel, GXColor color) {
  for_each_channel(channel, [&](uint32_t c) { write_xf(uint16_t(reg::XF_AMBIENT0 + (c & 1)), color_word(color)); });
}

void GXSetChannelMaterialColor(uint32_t channel, GXColor color) {
  for_each_channel(channel, [&](uint32_t c) { write_xf(uint16_t(reg::XF_MATERIAL0 + (c & 1)), color_word(color)); });
}
