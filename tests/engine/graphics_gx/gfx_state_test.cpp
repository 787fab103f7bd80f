// Graphics state: transforms, projection, viewport, lights, TEV stages and the animation clock.
#include <gtest/gtest.h>

#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "recording_gx.hpp"

namespace {

using recording_gx::Count;
using recording_gx::Named;

class GfxStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CGfx::ResetForTest();
    recording_gx::Clear();
  }
};

TEST_F(GfxStateTest, ZUpCameraSpaceBecomesGxViewSpace) {
  // A camera at (1, 2, 3) looking along +Y (the world's forward) with Z up.
  CGfx::SetCameraTransform(CTransform4f::Translate(1, 2, 3));
  const float(&v)[3][4] = CGfx::GetViewMatrix();
  // A point straight ahead of the camera lands on GX's -Z axis, one above it on +Y.
  auto apply = [&](float x, float y, float z) {
    return CVector3f(v[0][0] * x + v[0][1] * y + v[0][2] * z + v[0][3], v[1][0] * x + v[1][1] * y + v[1][2] * z + v[1][3],
                     v[2][0] * x + v[2][1] * y + v[2][2] * z + v[2][3]);
  };
  const CVector3f ahead = apply(1, 12, 3);
  EXPECT_FLOAT_EQ(ahead.x, 0);
  EXPECT_FLOAT_EQ(ahead.y, 0);
  EXPECT_FLOAT_EQ(ahead.z, -10);
  const CVector3f above = apply(1, 2, 8);
  EXPECT_FLOAT_EQ(above.y, 5);
  EXPECT_EQ(Count("GXLoadPositionMatrix"), 1u);
  EXPECT_EQ(Count("GXLoadNormalMatrix"), 1u);
}

TEST_F(GfxStateTest, IdentityModelByAddressRebuildsOnce) {
  CGfx::SetModelTransform(CGfx::IdentityTransform());  // flag already set: nothing
  EXPECT_EQ(Count("GXLoadPositionMatrix"), 0u);
  const CTransform4f copy = CGfx::IdentityTransform();
  CGfx::SetModelTransform(copy);
  CGfx::SetModelTransform(copy);
  EXPECT_EQ(Count("GXLoadPositionMatrix"), 2u);
  CGfx::SetModelTransform(CGfx::IdentityTransform());
  CGfx::SetModelTransform(CGfx::IdentityTransform());
  EXPECT_EQ(Count("GXLoadPositionMatrix"), 3u);
}

TEST_F(GfxStateTest, ProjectionsAndSavedProjections) {
  CGfx::SetPerspectiveFov(90, 2, 1, 100);
  const SProjectionParams& p = CGfx::SaveProjection();
  EXPECT_EQ(p.kind, 1);
  EXPECT_NEAR(p.left, -2, 1e-6);
  EXPECT_NEAR(p.right, 2, 1e-6);
  EXPECT_NEAR(p.top, 1, 1e-6);
  EXPECT_NEAR(p.bottom, -1, 1e-6);
  ASSERT_EQ(Count("GXSetProjectionMatrix"), 1u);
  EXPECT_EQ(Named("GXSetProjectionMatrix")[0].args[0], 0);  // perspective
  CGfx::SetProjectionParams(-10, 10, 5, -5, 1, 50);
  const SProjectionParams saved = CGfx::SaveProjection();
  CGfx::SetPerspectiveFov(60, 1, 1, 10);
  CGfx::RestoreProjection(saved);
  const auto loads = Named("GXSetProjectionMatrix");
  ASSERT_EQ(loads.size(), 4u);
  EXPECT_EQ(loads[3].args[0], 1);  // orthographic again
  EXPECT_EQ(loads[3].args, loads[1].args);
  // The start-up projection before the game sets near and far is empty: nothing is sent.
  recording_gx::Clear();
  CGfx::SetPerspectiveFov(60, 4.0f / 3.0f, 0, 0);
  EXPECT_EQ(Count("GXSetProjectionMatrix"), 0u);
  // The engine's perspective matrix maps camera space (Y depth) to clip space.
  CGfx::SetPerspectiveFov(90, 1, 1, 100);
  const CMatrix4f m = CGfx::GetPerspectiveMatrix();
  EXPECT_NEAR(m.ProjectPoint({0, 1, 0}).z, -1, 1e-5);
  EXPECT_NEAR(m.ProjectPoint({0, 100, 0}).z, 1, 1e-4);
}

TEST_F(GfxStateTest, ViewportsAreBottomBasedAndReissuedInPlace) {
  CGfx::SetFrameForTest(640, 480);
  recording_gx::Clear();
  CGfx::SetViewport(0, 0, 640, 240);
  EXPECT_EQ(Named("GXSetViewportRect")[0].args[1], 240);
  EXPECT_EQ(CGfx::FlipViewportY(0), 240);
  CGfx::SetScissor(10, 20, 100, 50);
  EXPECT_EQ(Named("GXSetScissorRect")[0].args, (std::vector<double>{10, 410, 100, 50}));
  recording_gx::Clear();
  CGfx::ReissueState();
  // The re-sent viewport is the stored one, not a mirror of it.
  EXPECT_EQ(Named("GXSetViewportRect").back().args[1], 240);
  EXPECT_EQ(CGfx::GetViewport().top, 240);
}

TEST_F(GfxStateTest, LightUploadAndMasks) {
  CGfx::SetIdentityCamera();
  recording_gx::Clear();
  CGfx::UploadLight(2, CLight::MakeDirectional({0, 0, -1}, CColor::White()));
  const auto dir = Named("GXSetLightDirection");
  ASSERT_EQ(dir.size(), 1u);
  EXPECT_EQ(dir[0].args, (std::vector<double>{0, -1, 0}));
  EXPECT_EQ(Named("GXSetLightPosition")[0].args, (std::vector<double>{0, 1048576, 0}));
  EXPECT_EQ(Named("GXLoadLightToSlot")[0].args[0], 4);
  EXPECT_EQ(CGfx::GetLightKind(2), ELightKind::Directional);
  EXPECT_EQ(CGfx::GetActiveLightMask(), 0);  // upload leaves the mask alone
  CGfx::SetActiveLightMask(0x05);
  EXPECT_EQ(CGfx::GetActiveLightCount(), 2);
  CGfx::SetActiveLightMask(0);
  EXPECT_EQ(CGxCache::State().pendingChannelControls[0], PackChannelControl(false, 0, 0, 0, 0, 2));
  CGfx::EnableLight(3);
  CGfx::EnableLight(3);
  EXPECT_EQ(CGfx::GetActiveLightCount(), 1);
  EXPECT_EQ(CGxCache::State().pendingChannelControls[0], PackChannelControl(true, 0, 0, 8, 2, 1));
  CGfx::UploadLight(0, CLight::MakeSpot({0, 5, 0}, {0, 1, 0}, CColor::White(), 30));
  EXPECT_EQ(Named("GXSetLightSpotCutoff")[0].args, (std::vector<double>{30, 3}));
}

TEST_F(GfxStateTest, TevStagesCountUsedStages) {
  CGfx::InitTevStages();
  EXPECT_EQ(CGxCache::GetTevStageCount(), 1);
  CGfx::ApplyTevStage(1, TevModulate);
  EXPECT_EQ(CGxCache::GetTevStageCount(), 2);
  CGfx::ApplyTevStage(1, TevPassThrough);
  EXPECT_EQ(CGxCache::GetTevStageCount(), 1);
}

TEST_F(GfxStateTest, ClockWrapsEvery900Seconds) {
  CGfx::AdvanceClock(10);
  CGfx::AdvanceClock(53999);
  EXPECT_EQ(CGfx::GetClockCounter(), 9);
  EXPECT_NEAR(CGfx::GetClockSeconds(), 0.15f, 1e-6);
  EXPECT_TRUE(CGfx::TakeClockAdvanced());
  EXPECT_FALSE(CGfx::TakeClockAdvanced());
  CGfx::SetClockReference(5.0);
  EXPECT_NEAR(CGfx::GetWrappedClockSeconds(), 895.15f, 1e-3);
  const float value = 42.0f;
  const float* source = &value;
  CGfx::SetClockOverride(&source);
  EXPECT_EQ(CGfx::GetWrappedClockSeconds(), 42.0f);
  CGfx::SetClockOverride(nullptr);
  CGfx::SetClockReference(0);
  for (int i = 0; i < 53991; ++i) CGfx::TickClock();
  EXPECT_EQ(CGfx::GetClockCounter(), 0);
}

TEST_F(GfxStateTest, QuadProjectsThroughModelCameraAndProjection) {
  CGfx::SetFrameForTest(640, 448);
  CGfx::SetPerspectiveFov(90, 1, 1, 100);
  // The camera ten units behind the origin looking along +Y; the model moved one unit right.
  CGfx::SetCameraTransform(CTransform4f::Translate(1, -10, 0));
  CGfx::SetModelTransform(CTransform4f::Translate(1, 0, 0));
  EXPECT_EQ(CGfx::ProjectToScreen({0, 10, 0}), CVector2i(320, 224));
  // A 10 x 10 square at depth 10 covers (160..480, 112..336) of the 640 x 448 frame.
  const CVector3f quad[4] = {{-5, 0, 5}, {5, 0, 5}, {-5, 0, -5}, {5, 0, -5}};
  SScreenRect rect;
  CGfx::ProjectQuadToScreen(rect, quad, 0);
  ASSERT_EQ(rect.valid, 1);
  EXPECT_EQ(rect.count, 4);
  EXPECT_EQ(rect.left, 160);
  EXPECT_EQ(rect.top, 112);
  EXPECT_EQ(rect.width, 322);
  EXPECT_EQ(rect.height, 226);
  EXPECT_EQ(rect.copyWidth, 324);
  EXPECT_FLOAT_EQ(rect.texCoords[0].x, 0.0f);
  EXPECT_FLOAT_EQ(rect.texCoords[0].y, 0.0f);
  EXPECT_FLOAT_EQ(rect.texCoords[3].x, 320.0f / 323.0f);
  EXPECT_FLOAT_EQ(rect.texCoords[3].y, 224.0f / 225.0f);

  // Any point in front of the near plane or past the far one gives no rectangle.
  const CVector3f nearQuad[4] = {{-5, 0, 5}, {5, 0, 5}, {-5, -9.5f, -5}, {5, 0, -5}};
  CGfx::ProjectQuadToScreen(rect, nearQuad, 0);
  EXPECT_EQ(rect.valid, 0);
  EXPECT_EQ(rect.count, 0);
  const CVector3f farQuad[4] = {{-5, 0, 5}, {5, 0, 5}, {-5, 0, -5}, {5, 95, -5}};
  CGfx::ProjectQuadToScreen(rect, farQuad, 0);
  EXPECT_EQ(rect.valid, 0);
}

TEST_F(GfxStateTest, ScreenRectsAlignToEvenPixelsAndPadToTheCopyTile) {
  CGfx::SetFrameForTest(640, 448);
  struct Case {
    const char* name;
    CVector2i pixels[4];
    std::uint32_t tileKind;
    SScreenRect want;
  };
  const Case cases[] = {
      // Passing the right edge: the padded copy is moved left to end inside the viewport.
      {"right edge, 8-pixel tiles", {{414, 100}, {700, 100}, {414, 200}, {700, 200}}, 1,
       {1, 408, 100, 232, 102, 232, 4, {}}},
      {"right edge, 2-pixel tiles", {{414, 100}, {700, 100}, {414, 200}, {700, 200}}, 9,
       {1, 414, 100, 226, 102, 226, 4, {}}},
      {"right edge, 4-pixel tiles", {{414, 100}, {700, 100}, {414, 200}, {700, 200}}, 0,
       {1, 412, 100, 228, 102, 228, 4, {}}},
      {"odd pixels", {{101, 51}, {201, 51}, {101, 151}, {201, 151}}, 0, {1, 100, 50, 102, 102, 104, 4, {}}},
      {"above the top", {{10, -20}, {50, -20}, {10, 30}, {50, 30}}, 0, {1, 10, 0, 42, 32, 44, 4, {}}},
      {"right of the viewport", {{640, 10}, {700, 10}, {640, 20}, {700, 20}}, 0, {}},
      {"below the viewport", {{10, 448}, {50, 448}, {10, 460}, {50, 460}}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SScreenRect rect;
    CGfx::GetScreenRect(rect, c.pixels, c.tileKind);
    EXPECT_EQ(rect.valid, c.want.valid);
    EXPECT_EQ(rect.left, c.want.left);
    EXPECT_EQ(rect.top, c.want.top);
    EXPECT_EQ(rect.width, c.want.width);
    EXPECT_EQ(rect.height, c.want.height);
    EXPECT_EQ(rect.copyWidth, c.want.copyWidth);
    EXPECT_EQ(rect.count, c.want.count);
  }
  SScreenRect rect;
  const CVector2i odd[4] = {{101, 51}, {201, 51}, {101, 151}, {201, 151}};
  CGfx::GetScreenRect(rect, odd, 0);
  EXPECT_FLOAT_EQ(rect.texCoords[0].x, 1.0f / 103.0f);
  EXPECT_FLOAT_EQ(rect.texCoords[0].y, 1.0f / 101.0f);
}

}  // namespace
