// Screen and projected effects: the noise bank and smooth noise, the warp region's clipping, the
// alpha mask pass and glow request, and the ring projected onto the visible area surfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/renderer.hpp"
#include "engine/graphics/screen_effects.hpp"
#include "engine/graphics/texture.hpp"
#include "recording_gx.hpp"
#include "tests/fixtures/area_geometry.hpp"
#include "tests/fixtures/game_heap.hpp"

namespace {

using recording_gx::Count;
using recording_gx::Named;

TEST(NoiseBank, BuffersAreXorshiftBytesKeptForTheProcess) {
  const std::uint8_t* zero = NoiseBank(0, 16);
  // Seed 1: 1 ^ 1 << 13 = 0x2001; >> 17 adds nothing; ^ << 5 gives 0x42021.
  EXPECT_EQ(zero[0], 0x21);
  std::vector<std::uint8_t> first(zero, zero + 16);
  // Selector 8 is buffer 0; other buffers differ.
  EXPECT_EQ(std::memcmp(NoiseBank(8, 16), first.data(), 16), 0);
  EXPECT_NE(std::memcmp(NoiseBank(3, 16), first.data(), 16), 0);
  // A longer request regrows every buffer from the same seeds: the prefix stays.
  const std::uint8_t* longer = NoiseBank(0, 9216);
  EXPECT_GE(NoiseBankLength(), 9216u);
  EXPECT_EQ(std::memcmp(longer, first.data(), 16), 0);
  // A shorter request keeps the buffers as they are.
  EXPECT_EQ(NoiseBank(0, 4), longer);
}

TEST(SmoothNoise, BlendsTheFirstFloatsOfNeighbouringSeeds) {
  const auto first = [](std::uint32_t s) { return CRandom16(s).Float(); };
  EXPECT_FLOAT_EQ(SmoothNoise(0.0f, 0.5f, 0), first(0));
  EXPECT_FLOAT_EQ(SmoothNoise(1.0f, 0.5f, 10), first(12));
  EXPECT_FLOAT_EQ(SmoothNoise(0.25f, 0.5f, 0), 0.5f * first(0) + 0.5f * first(1));
  EXPECT_FLOAT_EQ(SmoothNoise(3.0f, 4.0f, 7), 0.25f * first(7) + 0.75f * first(8));
}

TEST(ScreenWarpRegion, ClipsToTheViewportInStepsOfOneHundredNinetySecond) {
  // The centre of a 640 x 480 viewport: the whole 192 x 192 region.
  SScreenWarpRegion r = ScreenWarpRegion(0.0f, 0.0f, 0, 0, 640, 480);
  EXPECT_EQ(r.x0, 224);
  EXPECT_EQ(r.x1, 416);
  EXPECT_EQ(r.y0, 144);
  EXPECT_EQ(r.y1, 336);
  EXPECT_EQ(r.s0, 0.0f);
  EXPECT_EQ(r.t1, 1.0f);
  // The top-left corner: 96 pixels cut on the left and on the top.
  r = ScreenWarpRegion(-1.0f, 1.0f, 0, 0, 640, 480);
  EXPECT_EQ(r.x0, 0);
  EXPECT_EQ(r.x1, 96);
  EXPECT_EQ(r.y0, 0);
  EXPECT_FLOAT_EQ(r.s0, 96.0f * 0.0052083335f);
  EXPECT_FLOAT_EQ(r.t0, 96.0f * 0.0052083335f);
  EXPECT_EQ(r.s1, 1.0f);
  // Near the bottom-right corner of an offset viewport: the far edges are cut.
  r = ScreenWarpRegion(0.9f, -0.9f, 16, 8, 320, 240);
  EXPECT_EQ(r.x1, 336);
  EXPECT_EQ(r.y1, 248);
  EXPECT_LT(r.s1, 1.0f);
  EXPECT_LT(r.t1, 1.0f);
  // Far outside: nothing left.
  EXPECT_TRUE(ScreenWarpRegion(5.0f, 0.0f, 0, 0, 640, 480).Empty());
}

class EffectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CGfx::ResetForTest();
    recording_gx::Clear();
    renderer = CreateZethRenderer(nullptr, nullptr);
  }
  void TearDown() override { DestroyZethRenderer(); }
  fixtures::GameHeap heap{std::size_t{8} << 20};
  CZethRenderer* renderer = nullptr;
};

TEST_F(EffectsTest, TheWarpDrawsNothingAtOrBeyondTheFarPlane) {
  recording_gx::Clear();
  renderer->DrawScreenWarp(CVector3f(0, 0, 1.0f), 0.5f);
  EXPECT_EQ(Count("GXCopyToTexture"), 0u);
  renderer->DrawScreenWarp(CVector3f(-1.0f, 1.0f, 0.5f), 0.5f);
  const auto source = Named("GXSetTextureCopySource");
  ASSERT_EQ(source.size(), 1u);
  EXPECT_EQ(source[0].args, (std::vector<double>{0, 0, 96, 96}));
  EXPECT_EQ(Named("GXSetTextureCopyTarget")[0].args[2], 6.0);  // RGBA8
  const auto modes = Named("GXSetDepthSourceMode");
  ASSERT_EQ(modes.size(), 2u);
  EXPECT_EQ(modes[0].args[0], 0.0);
  EXPECT_EQ(modes[1].args[0], 1.0);
}

TEST_F(EffectsTest, TheAlphaMaskNeedsValidDestinationAlphaAndTheGlowTextureIsAQuarterOfTheViewport) {
  renderer->SetFrameFlagsForTest(0);
  recording_gx::Clear();
  EXPECT_FALSE(renderer->BeginAlphaMaskPass());
  EXPECT_EQ(renderer->GetFrameFlags(), 0x04);
  EXPECT_EQ(Count("GXSetColorWrite"), 0u);
  renderer->SetFrameFlagsForTest(0x08);
  EXPECT_TRUE(renderer->BeginAlphaMaskPass());
  EXPECT_EQ(renderer->GetFrameFlags(), 0x08 | 0x04 | 0x80);
  renderer->DrawMaskedStatic(SMaskedStatic{0.3f, 0x102030FF});
  EXPECT_EQ(renderer->GetFrameFlags() & 0x80, 0);

  const SViewport& v = CGfx::GetViewport();
  EXPECT_EQ(renderer->GlowTexture(), nullptr);
  renderer->RequestAlphaGlow();
  ASSERT_NE(renderer->GlowTexture(), nullptr);
  EXPECT_EQ(renderer->GlowTexture()->Width(), v.width / 4);
  EXPECT_EQ(renderer->GlowTexture()->Height(), v.height / 4);
  EXPECT_EQ(renderer->GlowCountdown(), 2);
  // It ages out over two frames without a request.
  renderer->BeginFrameDraw();
  renderer->BeginFrameDraw();
  EXPECT_EQ(renderer->GlowTexture(), nullptr);
}

TEST(ScreenEffectTables, ShimmerMatrixCloudRectsGlowScaleAndUncoveredStrips) {
  // Shimmer: s = x / 2 x (0.25 sin(1.5 clock + 2) + 0.75), turned by the clock, second row x 0.75.
  const SIndirectRows still = ShimmerIndirectRows(1.0f, 0.0f);
  const float s0 = 0.5f * (0.25f * std::sin(2.0f) + 0.75f);
  EXPECT_FLOAT_EQ(still.m[0][0], s0);
  EXPECT_FLOAT_EQ(still.m[0][1], 0.0f);
  EXPECT_FLOAT_EQ(still.m[1][1], 0.75f * s0);
  const SIndirectRows turned = ShimmerIndirectRows(2.0f, 1.5707964f);
  const float s1 = 1.0f * (0.25f * std::sin(1.5f * 1.5707964f + 2.0f) + 0.75f);
  EXPECT_NEAR(turned.m[0][1], -s1, 1e-5f);
  EXPECT_NEAR(turned.m[1][0], 0.75f * s1, 1e-5f);
  EXPECT_NEAR(turned.m[0][0], 0.0f, 1e-5f);

  struct CloudCase {
    int layer;
    float x, y, z;
    SCloudLayerRect want;
  };
  const CloudCase clouds[] = {
      {0, 0.0f, 1.0f, 0.0f, {0.0f, 0.0f, 1.0f, 1.0f}},           // full fade point: half-size 1/2
      {2, 0.0f, 0.0f, 0.0f, {0.5f - 1 / 3.0f, 0.5f - 1 / 3.0f, 0.5f + 1 / 3.0f, 0.5f + 1 / 3.0f}},
      {1, 0.25f, 1.0f, -0.5f, {1.0f - 1 / 3.0f, -0.5f - 1 / 3.0f, 1.0f + 1 / 3.0f, -0.5f + 1 / 3.0f}},
  };
  for (const CloudCase& c : clouds) {
    const SCloudLayerRect r = CloudLayerRect(c.layer, c.x, c.y, c.z);
    EXPECT_FLOAT_EQ(r.s0, c.want.s0) << c.layer;
    EXPECT_FLOAT_EQ(r.t0, c.want.t0) << c.layer;
    EXPECT_FLOAT_EQ(r.s1, c.want.s1) << c.layer;
    EXPECT_FLOAT_EQ(r.t1, c.want.t1) << c.layer;
  }

  struct ScaleCase {
    float in, scale;
    std::int32_t exponent;
  };
  const ScaleCase scales[] = {{0.5f, 0.5f, 1},  {0.99f, 0.99f, 1}, {1.0f, 0.5f, 2},   {3.0f, 0.75f, 3},
                              {0.25f, 0.5f, 0}, {0.1f, 0.8f, -2},  {0.0f, 0.0f, 1},   {-1.0f, 0.0f, 1},
                              {std::nanf(""), 0.0f, 1}};
  for (const ScaleCase& c : scales) {
    const SGlowWarpScale g = GlowWarpScale(c.in);
    EXPECT_FLOAT_EQ(g.scale, c.scale) << c.in;
    EXPECT_EQ(g.exponent, c.exponent) << c.in;
  }

  SPixelRect strips[2];
  ASSERT_EQ(UncoveredStrips(10, 20, 100, 50, 0, 0, strips), 0);
  ASSERT_EQ(UncoveredStrips(10, 20, 100, 50, 8, 0, strips), 1);  // moved right: the left strip
  EXPECT_EQ(strips[0].x, 10);
  EXPECT_EQ(strips[0].width, 8);
  EXPECT_EQ(strips[0].height, 50);
  ASSERT_EQ(UncoveredStrips(10, 20, 100, 50, -8, -6, strips), 2);  // moved left and up
  EXPECT_EQ(strips[0].x, 102);
  EXPECT_EQ(strips[1].y, 64);
  EXPECT_EQ(strips[1].height, 6);
  EXPECT_EQ(strips[1].width, 100);
  ASSERT_EQ(UncoveredStrips(0, 0, 10, 10, 500, 0, strips), 1);  // never wider than the region
  EXPECT_EQ(strips[0].width, 10);
}

TEST_F(EffectsTest, TheWorldWarpNeedsAPerspectiveAndTwoDistinctPointsAndIsTaggedForTextureMatrixZero) {
  renderer->SetPerspectiveProjection(60.0f, 4.0f / 3.0f, 0.2f, 1000.0f);
  recording_gx::Clear();
  renderer->DrawWorldWarp(CVector3f(0, 10, 0), CVector3f(0, 10.0005f, 0), 1.0f);
  EXPECT_EQ(Count("GXCopyToTexture"), 0u);
  renderer->DrawWorldWarp(CVector3f(0, 10, 0), CVector3f(0, 0, 0), 1.0f);
  const auto target = Named("GXSetTextureCopyTarget");
  ASSERT_EQ(target.size(), 1u);
  EXPECT_EQ(target[0].args, (std::vector<double>{640, 480, 6, 0}));
  const auto tags = Named("GXRuviveSetDrawIndices");
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0].args, (std::vector<double>{30, 0}));
  EXPECT_EQ(tags[1].args, (std::vector<double>{60, 0}));
  const auto matrices = Named("GXLoadTextureMatrix");
  ASSERT_FALSE(matrices.empty());
  EXPECT_EQ(matrices[0].args[0], 30.0);
  const auto indirect = Named("GXSetIndirectMatrix");
  ASSERT_EQ(indirect.size(), 1u);
  EXPECT_EQ(indirect[0].args, (std::vector<double>{1, 0.5, 0.5, -1}));
  // An orthographic projection draws nothing.
  renderer->SetOrthoOverViewport(false, -1.0f, 1.0f);
  recording_gx::Clear();
  renderer->DrawWorldWarp(CVector3f(0, 10, 0), CVector3f(0, 0, 0), 1.0f);
  EXPECT_EQ(Count("GXCopyToTexture"), 0u);
}

TEST_F(EffectsTest, ShimmerFilterRemapAndCloudsCopyWhatTheyNeedAndRestoreTheFrame) {
  recording_gx::Clear();
  renderer->DrawScreenShimmer(1.0f);
  auto target = Named("GXSetTextureCopyTarget");
  ASSERT_EQ(target.size(), 1u);
  EXPECT_EQ(target[0].args, (std::vector<double>{320, 240, 6, 1}));  // half size, box filter
  ASSERT_EQ(Named("GXSetIndirectMatrix").size(), 1u);
  EXPECT_EQ(Named("GXSetIndirectMatrix")[0].args[3], -5.0);
  EXPECT_EQ(Named("GXSetBlendState").back().args, (std::vector<double>{1, 4, 5, 0}));  // alpha blending after

  recording_gx::Clear();
  renderer->DrawRedChannelFilter(CColor(10, 20, 30, 255), CColor(100, 60, 40, 255), CColor(1, 2, 3, 4));
  target = Named("GXSetTextureCopyTarget");
  ASSERT_EQ(target.size(), 1u);
  EXPECT_EQ(target[0].args, (std::vector<double>{320, 240, 40, 1}));  // the red channel at half size
  bool threshold = false;
  for (const auto& c : Named("GXSetTevColorRegister")) threshold |= c.args[0] == 1 && std::uint32_t(c.args[1]) == 0x08080808u;
  EXPECT_TRUE(threshold);
  EXPECT_EQ(Named("GXSetTevStageCount")[0].args[0], 4.0);
  EXPECT_EQ(Count("GXBegin"), 2u);  // the filter, then the stripes

  recording_gx::Clear();
  renderer->SetFrameFlagsForTest(0x08);
  renderer->DrawPaletteRemap(CColor::White(), CColor::White(), CColor::White(), CColor::White(), CVector2i{0, 0},
                             CVector2i{33, 41}, CVector2i{101, 51});
  EXPECT_EQ(renderer->GetFrameFlags() & 0x14, 0x14);
  const auto sources = Named("GXSetTextureCopySource");
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[1].args, (std::vector<double>{32, 40, 100, 50}));  // origin and size rounded to even
  target = Named("GXSetTextureCopyTarget");
  EXPECT_EQ(target[0].args[2], 40.0);
  EXPECT_EQ(target[1].args[2], 39.0);
  EXPECT_EQ(Count("GXBegin"), 3u);  // no move: no uncovered strips
  recording_gx::Clear();
  renderer->DrawPaletteRemap(CColor::White(), CColor::White(), CColor::White(), CColor::White(), CVector2i{4, 2},
                             CVector2i{32, 40}, CVector2i{100, 50});
  EXPECT_EQ(Count("GXBegin"), 5u);  // plus a side and a top or bottom strip
  EXPECT_FALSE(Named("GXSetAlphaWrite").back().args[0]);
  // A region reaching past the top-left corner is cut to the viewport; one wholly outside draws
  // only the first pass.
  recording_gx::Clear();
  renderer->DrawPaletteRemap(CColor::White(), CColor::White(), CColor::White(), CColor::White(), CVector2i{0, 0},
                             CVector2i{-20, -10}, CVector2i{100, 50});
  ASSERT_EQ(Named("GXSetTextureCopySource").size(), 2u);
  EXPECT_EQ(Named("GXSetTextureCopySource")[1].args, (std::vector<double>{0, 0, 80, 40}));
  recording_gx::Clear();
  renderer->DrawPaletteRemap(CColor::White(), CColor::White(), CColor::White(), CColor::White(), CVector2i{0, 0},
                             CVector2i{700, 10}, CVector2i{100, 50});
  EXPECT_EQ(Count("GXBegin"), 1u);

  recording_gx::Clear();
  renderer->DrawCloudLayers(1.5f, CVector3f(0.1f, 0.5f, 0.2f), CColor(200, 100, 50, 255));
  const auto begins = Named("GXBegin");
  ASSERT_EQ(begins.size(), 1u);
  EXPECT_EQ(begins[0].args[0], 0x98);
  EXPECT_EQ(CGxCache::GetTevStageCount(), 3);
}

TEST_F(EffectsTest, TheGlowDrawsOnlyWithValidAlphaALiveCountdownAndAQuarterSizeTexture) {
  renderer->SetFrameFlagsForTest(0);
  renderer->RequestAlphaGlow();
  recording_gx::Clear();
  renderer->DrawAlphaGlowEffect(1.0f, CColor::White(), SGlowWarpSource{}, 1.0f, 0, 0, CColor::White());
  EXPECT_EQ(Count("GXCopyToTexture"), 0u);  // destination alpha not valid
  renderer->SetFrameFlagsForTest(0x08);
  renderer->DrawAlphaGlowEffect(1.0f, CColor::White(), SGlowWarpSource{}, 1.0f, 0, 0, CColor::White());
  // Half-size alpha, the corner twice, then the quarter into the glow texture.
  const auto targets = Named("GXSetTextureCopyTarget");
  ASSERT_EQ(targets.size(), 4u);
  EXPECT_EQ(targets[0].args, (std::vector<double>{320, 240, 39, 1}));
  EXPECT_EQ(targets[3].args, (std::vector<double>{160, 120, 39, 0}));
  EXPECT_EQ(Named("GXSetBlendState").back().args, (std::vector<double>{1, 1, 1, 0}));  // the tint form, additive
  EXPECT_EQ(renderer->GlowCountdown(), 2);
  // The warp form with a source texture.
  CTexture source(3, 8, 8, 1);
  recording_gx::Clear();
  renderer->DrawAlphaGlowEffect(1.0f, CColor::White(), SGlowWarpSource{1, &source}, 3.0f, 0.5f, 0.25f, CColor::White());
  const auto indirect = Named("GXSetIndirectMatrix");
  ASSERT_EQ(indirect.size(), 1u);
  EXPECT_EQ(indirect[0].args, (std::vector<double>{1, 0.75, 0.75, 3}));
  // Another viewport size than the texture's: nothing.
  CGfx::SetViewport(0, 0, 320, 240);
  recording_gx::Clear();
  renderer->DrawAlphaGlowEffect(1.0f, CColor::White(), SGlowWarpSource{}, 1.0f, 0, 0, CColor::White());
  EXPECT_EQ(Count("GXCopyToTexture"), 0u);
}

// An animated model standing in for the animation layer's: counts its draws and their values.
class CountingAnimated final : public IAnimatedModelDraw {
 public:
  void DrawWithMode(std::int32_t modeValue, const CModelFlags&) override { values.push_back(modeValue); }
  CAABox FirstModelBounds() const override { return CAABox(CVector3f(-1, -2, -3), CVector3f(1, 2, 3)); }
  std::vector<std::int32_t> values;
};

TEST(ModelEffectTables, HolderModesBlendingLevelsOfDetailAndRampMatrices) {
  EXPECT_EQ(ModelHolderDrawMode(true, true), 2);
  EXPECT_EQ(ModelHolderDrawMode(true, false), 0);
  EXPECT_EQ(ModelHolderDrawMode(false, true), 1);
  EXPECT_EQ(ModelHolderDrawMode(false, false), -1);
  EXPECT_EQ(AnimatedModelModeValue(true, true), 14);
  EXPECT_EQ(AnimatedModelModeValue(false, true), 12);

  struct BlendCase {
    std::uint8_t mode;
    std::uint32_t source, destination;
  };
  for (const BlendCase& c : {BlendCase{0, 1, 0}, BlendCase{4, 1, 0}, BlendCase{5, 4, 5}, BlendCase{6, 4, 5},
                             BlendCase{7, 4, 1}, BlendCase{9, 4, 1}}) {
    const SBlendFactors b = FlatColorBlending(c.mode);
    EXPECT_EQ(b.source, c.source) << int(c.mode);
    EXPECT_EQ(b.destination, c.destination) << int(c.mode);
  }
  EXPECT_EQ(FlatShapeBuiltin(false, 0.5f), 4);  // exactly 0.5 takes the low-detail model
  EXPECT_EQ(FlatShapeBuiltin(false, 0.51f), 3);
  EXPECT_EQ(FlatShapeBuiltin(true, 1.0f), 5);
  EXPECT_EQ(FlatShapeBuiltin(true, 0.0f), 6);
  EXPECT_EQ(FlatShapeHeading(CVector3f(1, 1, 1), CVector3f(1, 1, 5)), 0.0f);  // straight above: no turn
  EXPECT_NEAR(FlatShapeHeading(CVector3f(1, 0, 0), CVector3f(0, 0, 0)), -1.5707964f, 1e-6f);

  float first[3][4], second[3][4];
  RampFadePostMatrices(0.5f, first, second);
  EXPECT_FLOAT_EQ(first[0][3], 0.5f);
  EXPECT_FLOAT_EQ(first[1][3], -2.0f);
  EXPECT_FLOAT_EQ(second[0][3], -0.85f * 0.5f - 0.15f);
  EXPECT_FLOAT_EQ(second[2][3], 1.0f);

  // The box's corners land within 0 ... 5 on every axis, touching both ends.
  const CAABox box(CVector3f(-1, -2, -3), CVector3f(3, 2, 1));
  const CTransform4f m = RampFadeTextureMatrix(box);
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
  for (int i = 0; i < 8; ++i) {
    const CVector3f p = m * CVector3f((i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                                      (i & 4) ? box.max.z : box.min.z);
    const float v[3] = {p.x, p.y, p.z};
    for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], v[a]), hi[a] = std::max(hi[a], v[a]);
  }
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(lo[a], 0.0f, 1e-4f) << a;
    EXPECT_NEAR(hi[a], 5.0f, 1e-4f) << a;
  }
}

TEST_F(EffectsTest, ModelEffectsSetTheirStagesAndDrawTheHolderOnce) {
  CountingAnimated animated;
  const SModelHolder holder{nullptr, &animated};
  renderer->DrawModelHolder(holder, CModelFlags(), false, false);
  EXPECT_TRUE(animated.values.empty());  // both off: nothing
  renderer->DrawModelHolder(SModelHolder{}, CModelFlags(), true, true);  // no model: nothing

  recording_gx::Clear();
  renderer->DrawModelFlatColor(holder, CModelFlags(7, 0, 1, CColor(9, 8, 7, 6)), true);
  EXPECT_EQ(Named("GXSetBlendState").back().args, (std::vector<double>{1, 4, 1, 0}));
  EXPECT_EQ(Named("GXSetDepthState").back().args, (std::vector<double>{1, 3, 0}));
  EXPECT_EQ(animated.values, (std::vector<std::int32_t>{10}));  // colour only for the front

  recording_gx::Clear();
  renderer->DrawModelStatic(holder, CColor(50, 60, 70, 80), true);
  EXPECT_EQ(Named("GXSetBlendState").back().args, (std::vector<double>{1, 1, 1, 0}));
  EXPECT_EQ(Named("GXBindTextureObject").back().args[0], 7.0);
  EXPECT_EQ(animated.values.back(), 10);

  recording_gx::Clear();
  renderer->DrawModelRampFade(holder, nullptr, CColor::White(), 0.5f);
  const auto matrices = Named("GXLoadTextureMatrix");
  ASSERT_EQ(matrices.size(), 3u);
  EXPECT_EQ(matrices[1].args[0], 64.0);
  EXPECT_EQ(matrices[2].args[0], 67.0);
  EXPECT_EQ(Named("GXSetAlphaTest").back().args[0], 7.0);  // back to always
  EXPECT_EQ(animated.values.back(), 14);

  recording_gx::Clear();
  renderer->DrawModelProjectedTexture(holder, nullptr, CVector3f(0, 0, 0), CColor::White(), 1.0f);
  ASSERT_FALSE(Named("GXLoadTextureMatrix").empty());
  EXPECT_EQ(Named("GXLoadTextureMatrix")[0].args, (std::vector<double>{51, 1}));  // texture matrix 7, 2 x 4

  // The flat shape: inside culls the other faces and takes two stages; the no-alpha flag
  // quadruples the last stage and leaves alpha writes alone.
  SFlatShapeEffect shape;
  shape.inside = true;
  shape.noAlpha = true;
  renderer->SetFrameFlagsForTest(0);
  recording_gx::Clear();
  renderer->DrawFlatShapeEffect(shape);
  const auto cull = Named("GXSetCullFaces");
  ASSERT_EQ(cull.size(), 2u);
  EXPECT_EQ(cull[0].args[0], 2.0);
  EXPECT_EQ(cull[1].args[0], 1.0);
  EXPECT_EQ(CGxCache::GetTevStageCount(), 2);
  EXPECT_EQ(Count("GXSetAlphaWrite"), 0u);
  EXPECT_EQ(renderer->GetFrameFlags() & 0x04, 0);
  shape.inside = false;
  shape.noAlpha = false;
  recording_gx::Clear();
  renderer->DrawFlatShapeEffect(shape);
  EXPECT_EQ(CGxCache::GetTevStageCount(), 3);
  EXPECT_EQ(renderer->GetFrameFlags() & 0x04, 0x04);
  EXPECT_EQ(Count("GXSetCullFaces"), 0u);
}

TEST(RingProjection, FullAlphaUpToTheFadeStartThenDownToZero) {
  EXPECT_EQ(RingProjectionAlpha(0.2f, 0.5f), 255);
  EXPECT_EQ(RingProjectionAlpha(0.5f, 0.5f), 255);
  EXPECT_EQ(RingProjectionAlpha(0.75f, 0.5f), 127);
  EXPECT_EQ(RingProjectionAlpha(1.0f, 0.5f), 0);
}

TEST_F(EffectsTest, TheRingIsProjectedOntoTheVisibleOpaqueSurfacesOnly) {
  fixtures::AreaDesc desc;
  fixtures::AreaModelDesc model;
  for (int g = 0; g < 3; ++g) {
    fixtures::AreaSurfaceDesc s;
    s.group = g;
    s.bounds = CAABox(CVector3f(float(g) * 10 - 1, 9, -1), CVector3f(float(g) * 10 + 1, 11, 1));
    if (g == 1) s.materialFlags = 0x10;
    model.surfaces.push_back(s);
    model.lists.push_back({std::uint16_t(g)});
    desc.groups.push_back({s.bounds, 0, std::int16_t(g), -1});
  }
  desc.groups[2].box = CAABox(CVector3f(-1, -60, -1), CVector3f(1, -50, 1));  // behind the camera
  desc.models.push_back(model);
  fixtures::AreaRenderData data;
  fixtures::write_area_render_data(desc, data);
  renderer->AddStaticGeometry(&data.instances, &data.octree, &data.groups, &data.ambientIds, &data.groupAmbientIndices, 0);
  CFrustum frustum;
  frustum.UpdatePerspective(CTransform4f(), 2.5f, 1.0f, 0.1f, true, 1000.0f);
  renderer->PrepareAreaGeometry(nullptr, 0, frustum, nullptr, {}, nullptr, 0);
  recording_gx::Clear();
  renderer->DrawRingProjection(1.0f, 2.0f, 0.5f, 3.0f, 4.0f, -1);
  EXPECT_EQ(Count("GXRunDisplayList"), 1u);  // group 0; group 1 is sorted, group 2 hidden
  const auto registers = Named("GXSetTevColorRegister");
  ASSERT_FALSE(registers.empty());
  EXPECT_EQ(std::uint32_t(registers.back().args[1]) & 0xFF, 0u);  // t = 1: alpha 0
  recording_gx::Clear();
  renderer->DrawRingProjection(0.2f, 2.0f, 0.5f, 3.0f, 4.0f, 7);  // no such area
  EXPECT_EQ(Count("GXRunDisplayList"), 0u);
}

}  // namespace
