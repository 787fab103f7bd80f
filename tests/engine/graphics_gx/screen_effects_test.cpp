// Screen and projected effects: the noise bank and smooth noise, the warp region's clipping, the
// alpha mask pass and glow request, and the ring projected onto the visible area surfaces.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/renderer.hpp"
#include "engine/graphics/screen_effects.hpp"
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
