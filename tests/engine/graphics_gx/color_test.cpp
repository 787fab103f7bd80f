// Colours and lights.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/foundation/streams.hpp"
#include "engine/graphics/color.hpp"

namespace {

TEST(Color, IsTheWordAabbggrrAndGoesToGxAsRrggbbaa) {
  const CColor c(0x11, 0x22, 0x33, 0x44);
  EXPECT_EQ(sizeof(CColor), 4u);
  EXPECT_EQ(c.Word(), 0x44332211u);
  EXPECT_EQ(c.RGBA(), 0x11223344u);
  EXPECT_EQ(CColor::FromWord(0x44332211u), c);
  EXPECT_EQ(CColor::Orange(), CColor(255, 112, 0, 255));
  EXPECT_EQ(CColor::Purple(), CColor(160, 0, 255, 255));
}

TEST(Color, FloatRuleTruncatesAndHoldsToBytes) {
  EXPECT_EQ(CColor(1.0f, 0.999f, 0.5f, -0.2f), CColor(255, 254, 127, 0));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float in;
    int out;
  } cases[] = {{nan, 0}, {-nan, 0}, {inf, 255}, {-inf, 0}, {1e30f, 255}, {-1e30f, 0}, {0.0f, 0}, {2.0f, 255}};
  for (const Case& c : cases) EXPECT_EQ(CColor::Channel(c.in), c.out) << c.in;
  EXPECT_EQ(CColor::Lerp(CColor::Black(), CColor::White(), nan), CColor(0, 0, 0, 0));
}

TEST(Color, PackedFormsAndArithmetic) {
  struct Case {
    std::uint16_t v;
    CColor c;
  } cases[] = {{0xFFFF, {251, 255, 255, 255}}, {0x9000, {32, 0, 0, 255}}, {0x8080, {0, 33, 0, 255}},
               {0x7000, {0, 0, 0, 252}},       {0x0FFF, {255, 255, 255, 0}}};
  for (const Case& c : cases) EXPECT_EQ(CColor::FromRGB5A3(c.v), c.c) << std::hex << c.v;
  EXPECT_EQ(CColor(255, 255, 255, 255).ToRGB5A3(), 0xFFFF);
  EXPECT_EQ(CColor(255, 255, 255, 0).ToRGB5A3(), 0x0FFF);
  EXPECT_EQ(CColor(255, 255, 255, 255).ToRGB565(), 0xFFFF);
  EXPECT_EQ(CColor::Modulate(CColor(255, 128, 0, 255), CColor(255, 128, 7, 1)), CColor(255, 64, 0, 1));
  EXPECT_EQ(CColor::AddClamped(CColor(200, 1, 0, 255), CColor(100, 2, 0, 1)), CColor(255, 3, 0, 255));
  EXPECT_EQ(CColor::LerpPacked(0x00000000u, 0xFFFFFFFFu, 1.0f), 0xFFFFFFFFu);
  EXPECT_EQ(CColor::LerpPacked(0x00000000u, 0xFFFFFFFFu, 0.5f), 0x7F7F7F7Fu);
  EXPECT_EQ(CColor::LerpPacked(0x10203040u, 0xFFFFFFFFu, 0.0f), 0x10203040u);
  const std::uint8_t bytes[16] = {0x3F, 0x80, 0, 0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0xBF, 0x80, 0, 0};
  CInputStream in(bytes, 16);
  EXPECT_EQ(CColor(in), CColor(255, 127, 0, 0));
}

TEST(Light, RadiusAndIntensity) {
  CLight white = CLight::MakePoint({0, 0, 0}, CColor::White());
  EXPECT_FLOAT_EQ(white.Radius(), 17.0f);
  CLight grey = CLight::MakePoint({0, 0, 0}, CColor(0, 51, 0, 255));
  EXPECT_NEAR(grey.Radius(), 3.4f, 1e-5f);
  grey.SetAttenuation(1, 0, 0);
  EXPECT_FLOAT_EQ(grey.Radius(), 3e36f);
  CLight custom = CLight::MakeCustom({0, 0, 0}, {0, 0, 1}, CColor::White(), 0, 1, 0, 0, 1, 0);
  EXPECT_EQ(custom.Intensity(), 0.0f);
  EXPECT_EQ(custom.Radius(), 0.0f);
  CLight ranged = CLight::MakeRanged({0, 0, 0}, CColor::White(), 10.0f);
  EXPECT_NEAR(ranged.Radius(), 10.0f, 1e-4f);
  ranged.SetColor(CColor::Red());
  EXPECT_NEAR(ranged.Radius(), 10.0f, 1e-4f);
  // Position changes leave the caches alone.
  white.SetPosition({5, 5, 5});
  EXPECT_FLOAT_EQ(white.Radius(), 17.0f);
  const CVector3f atTwo = CLight::MakePoint({0, 0, 0}, CColor::White()).ColorAtPoint({2, 0, 0});
  EXPECT_FLOAT_EQ(atTwo.x, 0.5f);
  const CVector3f ambient = CLight::MakeLocalAmbient({0, 0, 0}, CColor::White()).ColorAtPoint({100, 0, 0});
  EXPECT_FLOAT_EQ(ambient.y, 1.0f);
}

}  // namespace
