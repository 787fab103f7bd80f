// Fog volumes: queue order, the covered region, the inside path, render option 2, the hull's
// clipping and the tiles of a tiny viewport.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/renderer.hpp"
#include "recording_gx.hpp"
#include "tests/fixtures/game_heap.hpp"

namespace {

using recording_gx::Count;
using recording_gx::Named;

CAABox Box(float x, float y, float z, float half) {
  return CAABox(CVector3f(x - half, y - half, z - half), CVector3f(x + half, y + half, z + half));
}

class FogVolumesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CGfx::ResetForTest();
    CGfx::SetFrameForTest(640, 448);
    recording_gx::Clear();
    renderer = CreateZethRenderer(nullptr, nullptr);
    renderer->SetViewFromCamera(CTransform4f());  // at the origin looking along +y
    renderer->SetPerspectiveProjection(60.0f, 1.33f, 1.0f, 1000.0f);
    CGfx::SetIdentityModel();
  }
  void TearDown() override { DestroyZethRenderer(); }
  // Fog colours in the order the volumes were drawn.
  std::vector<double> FogColours() {
    std::vector<double> out;
    for (const auto& call : Named("GXSetTevConstantColor")) {
      if (call.args[0] != 0) continue;
      if (out.empty() || out.back() != call.args[1]) out.push_back(call.args[1]);
    }
    return out;
  }
  fixtures::GameHeap heap{std::size_t{8} << 20};
  CZethRenderer* renderer = nullptr;
};

TEST_F(FogVolumesTest, VolumesAreOrderedOutsideFirstThenFarthestReach) {
  renderer->DrawFogVolumeModel(CColor(1, 0, 0, 255), Box(0, 0, 0, 5), nullptr, 0);    // holds the camera
  renderer->DrawFogVolumeModel(CColor(2, 0, 0, 255), Box(0, 20, 0, 2), nullptr, 0);   // reaches 22
  renderer->DrawFogVolumeModel(CColor(3, 0, 0, 255), Box(0, 50, 0, 2), nullptr, 0);   // reaches 52
  EXPECT_EQ(renderer->FogQueueSize(), 3u);
  recording_gx::Clear();
  renderer->DrawFogVolumes();
  EXPECT_EQ(renderer->FogQueueSize(), 0u);
  EXPECT_EQ(FogColours(), (std::vector<double>{0x030000FF, 0x020000FF, 0x010000FF}));
}

TEST_F(FogVolumesTest, ABoxBehindTheCameraCoversTheWholeViewport) {
  const SFogRegion region = FogVolumeRegion(Box(0, -30, 0, 2), CTransform4f(), 640, 448);
  EXPECT_EQ(region.left, 0);
  EXPECT_EQ(region.top, 0);
  EXPECT_EQ(region.width, 640);
  EXPECT_EQ(region.height, 448);
  const SFogRegion ahead = FogVolumeRegion(Box(0, 50, 0, 2), CTransform4f(), 640, 448);
  EXPECT_GT(ahead.width, 0);
  EXPECT_LT(ahead.width, 200);
  EXPECT_EQ(ahead.left % 4, 0);
  recording_gx::Clear();
  renderer->DrawFogVolume(CColor(9, 9, 9, 255), Box(0, -30, 0, 2), nullptr, 0);
  EXPECT_EQ(Count("GXSetTextureCopySource"), 4u);  // four half-size tiles
  // Each tile's fog pass reads the second depth copy (map 1) first, then the first (map 0).
  const auto sources = Named("GXSetIndirectStageSources");
  ASSERT_EQ(sources.size(), 8u);
  EXPECT_EQ(sources[0].args, (std::vector<double>{0, 0, 1}));
  EXPECT_EQ(sources[1].args, (std::vector<double>{1, 0, 0}));
}

TEST_F(FogVolumesTest, ACameraInsideTakesTheTwoPassPath) {
  renderer->SetFrameFlagsForTest(0x08);  // destination alpha valid
  recording_gx::Clear();
  renderer->DrawFogVolume(CColor(9, 9, 9, 255), Box(0, 0, 0, 5), nullptr, 1);
  const auto blends = Named("GXSetBlendState");
  int secondPasses = 0;
  for (const auto& b : blends) secondPasses += b.args == std::vector<double>{1, 6, 1, 0};
  EXPECT_EQ(secondPasses, 4);  // once per tile
  EXPECT_TRUE(renderer->GetFrameFlags() & 0x04);

  renderer->SetFrameFlagsForTest(0);  // not valid: one pass
  recording_gx::Clear();
  renderer->DrawFogVolume(CColor(9, 9, 9, 255), Box(0, 0, 0, 5), nullptr, 1);
  secondPasses = 0;
  for (const auto& b : Named("GXSetBlendState")) secondPasses += b.args == std::vector<double>{1, 6, 1, 0};
  EXPECT_EQ(secondPasses, 0);
}

TEST_F(FogVolumesTest, RenderOptionTwoQueuesNothing) {
  renderer->SetRenderOption(2, 1);
  renderer->DrawFogVolumeModel(CColor(1, 0, 0, 255), Box(0, 10, 0, 2), nullptr, 0);
  EXPECT_EQ(renderer->FogQueueSize(), 0u);
  recording_gx::Clear();
  renderer->DrawFogVolumes();
  EXPECT_TRUE(recording_gx::Calls().empty());
}

TEST_F(FogVolumesTest, HullsAreTheBoxFacesAndTheNearPlaneClippedBySevenPlanes) {
  const CAABox box = Box(0, 20, 0, 2);
  const auto outside = BuildVolumeHull(box, CTransform4f(), CTransform4f());
  ASSERT_EQ(outside.size(), 6u);
  for (const auto& polygon : outside) {
    EXPECT_EQ(polygon.size(), 4u);
    for (const CVector3f& v : polygon) {
      EXPECT_NEAR(std::max({std::fabs(v.x), std::fabs(v.y - 20), std::fabs(v.z)}), 2.0f, 1e-3f);
    }
  }
  // From the box's centre: the face behind the camera is cut away and the near plane closes it.
  CTransform4f camera;
  camera.m[1][3] = 20.0f;
  const auto inside = BuildVolumeHull(box, CTransform4f(), camera);
  ASSERT_EQ(inside.size(), 6u);
  int near = 0;
  for (const auto& polygon : inside) {
    bool onNear = true;
    for (const CVector3f& v : polygon) {
      EXPECT_GE(v.y, 20.3f - 1e-3f);
      onNear = onNear && std::fabs(v.y - 20.3f) < 1e-3f;
    }
    near += onNear;
  }
  EXPECT_EQ(near, 1);
}

TEST_F(FogVolumesTest, ATinyViewportStillGetsWholeTiles) {
  CGfx::SetViewport(0, 0, 1, 1);
  recording_gx::Clear();
  renderer->DrawFogVolume(CColor(9, 9, 9, 255), Box(0, -30, 0, 2), nullptr, 0);
  // The one-pixel viewport at frame row 447 starts on the even row 446: two one-row tiles.
  EXPECT_EQ(Count("GXSetTextureCopySource"), 2u);
}

}  // namespace
