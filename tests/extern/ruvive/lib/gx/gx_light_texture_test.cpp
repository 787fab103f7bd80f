// Light maths, texture and palette objects and texture byte sizes.
#include <gtest/gtest.h>

#include <cmath>

#include "gx/gx.hpp"
#include "gx/gx_texture.hpp"

namespace {

struct Atten {
  float a0, a1, a2;
};

Atten spot(float cutoff, uint32_t function) {
  GXLightObject light{};
  GXSetLightSpotCutoff(&light, cutoff, function);
  Atten a;
  GXGetLightAngleAttenuation(&light, &a.a0, &a.a1, &a.a2);
  return a;
}

Atten distance(float refDistance, float refBrightness, uint32_t function) {
  GXLightObject light{};
  GXSetLightDistanceAttenuation(&light, refDistance, refBrightness, function);
  Atten k;
  GXGetLightDistanceCoefficients(&light, &k.a0, &k.a1, &k.a2);
  return k;
}

TEST(LightMaths, SpotFunctions) {
  Atten a = spot(60, 4);  // sharp: r = 0.5, d = 0.25
  EXPECT_NEAR(a.a0, -0.75f, 1e-6f);
  EXPECT_NEAR(a.a1, 8.0f, 1e-5f);
  EXPECT_NEAR(a.a2, -4.0f, 1e-5f);
  a = spot(60, 1);  // flat
  EXPECT_NEAR(a.a0, -500.0f, 1e-3f);
  EXPECT_EQ(a.a1, 1000.0f);
  a = spot(60, 2);  // cosine
  EXPECT_NEAR(a.a0, -1.0f, 1e-6f);
  EXPECT_NEAR(a.a1, 2.0f, 1e-6f);
  a = spot(60, 3);  // cosine squared
  EXPECT_EQ(a.a0, 0.0f);
  EXPECT_NEAR(a.a1, -1.0f, 1e-6f);
  EXPECT_NEAR(a.a2, 2.0f, 1e-6f);
  a = spot(60, 5);  // ring 1
  EXPECT_NEAR(a.a0, 8.0f, 1e-5f);
  EXPECT_NEAR(a.a1, 24.0f, 1e-4f);
  EXPECT_NEAR(a.a2, -16.0f, 1e-4f);
  a = spot(60, 6);  // ring 2
  EXPECT_NEAR(a.a0, -1.0f, 1e-5f);
  EXPECT_NEAR(a.a1, 8.0f, 1e-5f);
  EXPECT_NEAR(a.a2, -8.0f, 1e-4f);
  a = spot(90, 2);  // exactly 90 keeps the function
  EXPECT_NEAR(a.a1, 1.0f, 1e-6f);
  for (float off : {90.5f, 0.0f, -5.0f}) {
    a = spot(off, 2);
    EXPECT_EQ(a.a0, 1.0f) << off;
    EXPECT_EQ(a.a1, 0.0f) << off;
    EXPECT_EQ(a.a2, 0.0f) << off;
  }
  a = spot(45, 9);  // unknown function
  EXPECT_EQ(a.a0, 1.0f);
}

TEST(LightMaths, DistanceFunctions) {
  Atten k = distance(10, 0.5f, 1);
  EXPECT_EQ(k.a0, 1.0f);
  EXPECT_FLOAT_EQ(k.a1, 0.1f);
  EXPECT_EQ(k.a2, 0.0f);
  k = distance(10, 0.5f, 2);
  EXPECT_FLOAT_EQ(k.a1, 0.05f);
  EXPECT_FLOAT_EQ(k.a2, 0.005f);
  k = distance(10, 0.5f, 3);
  EXPECT_EQ(k.a1, 0.0f);
  EXPECT_FLOAT_EQ(k.a2, 0.01f);
  for (float brightness : {1.0f, -0.1f, 2.0f}) {
    k = distance(10, brightness, 2);
    EXPECT_EQ(k.a0, 1.0f);
    EXPECT_EQ(k.a1, 0.0f);
    EXPECT_EQ(k.a2, 0.0f);
  }
  k = distance(-1, 0.5f, 2);
  EXPECT_EQ(k.a1, 0.0f);
}

TEST(LightMaths, DirectionsAndPositions) {
  GXLightObject light{};
  float x, y, z;
  GXSetLightDirection(&light, 0, 0, -1);
  EXPECT_EQ(light.direction[2], 1.0f);
  GXGetLightDirection(&light, &x, &y, &z);
  EXPECT_EQ(z, -1.0f);

  GXSetLightSpecularDirection(&light, 0, 0, -1);  // half-angle with the view axis: straight on
  GXGetLightPosition(&light, &x, &y, &z);
  EXPECT_EQ(z, 1048576.0f);
  EXPECT_EQ(light.direction[2], 1.0f);
  GXSetLightSpecularDirection(&light, 0.6f, 0, 0.8f);
  const float m = 1.0f / std::sqrt(0.6f * 0.6f + 0.2f * 0.2f);
  EXPECT_FLOAT_EQ(light.direction[0], -0.6f * m);
  EXPECT_FLOAT_EQ(light.direction[2], (1.0f - 0.8f) * m);
  GXSetLightSpecularDirection(&light, 0, 0, 1);  // sum 0: m = 0
  EXPECT_EQ(light.direction[2], 0.0f);
  EXPECT_FALSE(std::isnan(light.direction[0]));

  GXSetLightSpecularDirectionHalfAngle(&light, 1, 2, 3, 0.1f, 0.2f, 0.3f);
  GXGetLightPosition(&light, &x, &y, &z);
  EXPECT_EQ(y, -2097152.0f);
  EXPECT_EQ(light.direction[1], 0.2f);

  GXColor color;
  GXSetLightColor(&light, GXColor{9, 8, 7, 6});
  GXGetLightColor(&light, &color);
  EXPECT_EQ(color.g, 8);
}

TEST(TextureObjects, InitialisationAndIds) {
  GXTextureObject a{}, b{};
  const uint32_t inits = ruvive::gx::g_textureObjectInits.load();
  GXInitTextureObject(&a, nullptr, 256, 64, 0x16, 0, 2, true);
  GXInitTextureObject(&b, nullptr, 2048, 3, 1, 1, 1, false);
  EXPECT_EQ(b.objectId, a.objectId + 1);
  EXPECT_EQ(ruvive::gx::g_textureObjectInits.load(), inits + 2);
  EXPECT_EQ(a.changeCount, 1u);
  EXPECT_EQ((a.mode1 >> 8) & 0xFF, 128u);  // log2(256) x 16
  EXPECT_EQ((a.mode0 >> 5) & 7, 6u);       // linear, mip linear
  EXPECT_EQ(a.mode0 & 0xF, 2u << 2);
  EXPECT_TRUE(GXGetTextureObjectMipmap(&a));
  EXPECT_EQ(GXGetTextureObjectFormat(&a), 0x16u);
  EXPECT_EQ((a.image0 >> 20) & 0xF, 6u);
  EXPECT_EQ(a.image0 >> 24, 0xFFu);
  EXPECT_EQ((b.mode0 >> 5) & 7, 4u);
  EXPECT_EQ(b.image0 & 0x3FF, 1023u);
  EXPECT_EQ(GXGetTextureObjectWidth(&b), 2048u);
  b.width = 0;
  EXPECT_EQ(GXGetTextureObjectWidth(&b), 1024u);  // from image0
  b.image0 = 0xFFFFFFFF;
  b.height = 0;
  EXPECT_EQ(GXGetTextureObjectHeight(&b), 0u);
  EXPECT_EQ(GXGetTextureObjectWrapT(&b), 1u);
}

TEST(TextureObjects, DataChangesCountOnlyNewAddresses) {
  GXTextureObject t{};
  int first, second;
  GXInitTextureObject(&t, &first, 4, 4, 0, 0, 0, false);
  const uint32_t changes = ruvive::gx::g_textureDataChanges.load();
  GXSetTextureObjectData(&t, &first);
  EXPECT_EQ(t.changeCount, 1u);
  GXSetTextureObjectData(&t, &second);
  EXPECT_EQ(t.changeCount, 2u);
  EXPECT_EQ(GXGetTextureObjectData(&t), &second);
  EXPECT_EQ(ruvive::gx::g_textureDataChanges.load(), changes + 1);

  GXPaletteObject p;
  GXInitPaletteObject(&p, &first, 2, 16);
  EXPECT_EQ(p.tlut, 2u << 10);
  EXPECT_EQ(p.loadTlut0, 0x64000000u);
  GXSetPaletteObjectData(&p, &first);  // the same address still counts
  EXPECT_EQ(p.changeCount, 2u);
}

TEST(TextureObjects, FilterFieldsClampAndReadBack) {
  GXTextureObject t{};
  GXInitTextureObject(&t, nullptr, 64, 64, 6, 1, 1, true);
  GXSetTextureObjectFilter(&t, 3, 0, -1.0f, 11.0f, 4.0f, true, false, 6);
  EXPECT_EQ((t.mode0 >> 9) & 0xFF, 127u);  // bias clamped to 3.99 x 32
  EXPECT_EQ(t.mode1 & 0xFFFF, 160u << 8);
  EXPECT_EQ((t.mode0 >> 8) & 1, 1u);  // edge LOD off
  EXPECT_EQ((t.mode0 >> 17) & 3, 0u);
  EXPECT_EQ(t.mode0 & 0xF, 5u);  // wrap kept
  uint32_t minFilter, magFilter, aniso;
  float minLod, maxLod, bias;
  bool clamp, edge;
  GXGetTextureObjectLodAll(&t, &minFilter, &magFilter, &minLod, &maxLod, &bias, &clamp, &edge, &aniso);
  EXPECT_EQ(minFilter, 3u);
  EXPECT_EQ(magFilter, 0u);
  EXPECT_EQ(minLod, 0.0f);
  EXPECT_EQ(maxLod, 10.0f);
  EXPECT_EQ(bias, 127.0f / 32.0f);
  EXPECT_TRUE(clamp);
  EXPECT_FALSE(edge);
  EXPECT_EQ(aniso, 2u);

  GXSetTextureObjectLodBias(&t, -5.0f);
  EXPECT_EQ(GXGetTextureObjectLodBias(&t), -4.0f);
  GXSetTextureObjectLodBias(&t, 1.0f);
  EXPECT_EQ(GXGetTextureObjectLodBias(&t), 1.0f);
  GXSetTextureObjectMinLod(&t, 2.5f);
  EXPECT_EQ(GXGetTextureObjectMinLod(&t), 2.5f);
  GXSetTextureObjectMaxLod(&t, NAN);
  EXPECT_EQ(GXGetTextureObjectMaxLod(&t), 0.0f);
  for (uint32_t filter = 0; filter < 6; ++filter) {
    GXSetTextureObjectFilterModes(&t, filter, 1);
    EXPECT_EQ(GXGetTextureObjectMinFilter(&t), filter);
    EXPECT_EQ(GXGetTextureObjectMagFilter(&t), 1u);
  }
  t.mode0 |= 7u << 5;  // code 7 has no filter: reads back as 0
  EXPECT_EQ(GXGetTextureObjectMinFilter(&t), 0u);
  GXSetTextureObjectEdgeLod(&t, true);
  EXPECT_TRUE(GXGetTextureObjectEdgeLod(&t));
  GXSetTextureObjectBiasClamp(&t, false);
  EXPECT_FALSE(GXGetTextureObjectBiasClamp(&t));
  GXSetTextureObjectMaxAniso(&t, 1);
  EXPECT_EQ(GXGetTextureObjectMaxAniso(&t), 1u);
  GXSetTextureObjectWrap(&t, 2, 0);
  EXPECT_EQ(GXGetTextureObjectWrapS(&t), 2u);
}

TEST(TextureByteSize, TiledLayouts) {
  struct Row {
    uint16_t width, height;
    uint32_t format;
    bool mipmap;
    uint8_t levels;
    uint32_t bytes;
  };
  const Row rows[] = {
      {640, 480, 6, false, 0, 1228800},   // 4x4 blocks of 64 bytes
      {640, 480, 0x16, false, 0, 1228800},
      {8, 8, 0, false, 0, 32},            // 8x8 blocks
      {10, 10, 0, false, 0, 128},         // partial blocks round up
      {10, 10, 1, false, 0, 2 * 3 * 32},  // 8x4 blocks
      {4, 4, 7, false, 0, 16 * 32},       // unknown format: 1x1 blocks
      {256, 64, 1, true, 255, 16384 + 4096 + 1024 + 256 + 64 + 32 + 32 + 32 + 32},  // stops after 1x1
      {256, 64, 1, true, 2, 16384 + 4096},
      {256, 64, 1, true, 0, 0},
      {1, 1, 4, true, 5, 32},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(GXGetTextureByteSize(r.width, r.height, r.format, r.mipmap, r.levels), r.bytes)
        << r.width << "x" << r.height << " format " << r.format;
  }
}

}  // namespace
