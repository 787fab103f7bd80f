// The world renderer: its static block, generated textures, blend table, grey level, EFB region
// copies, fog switch and frame flags, against the recording fake GX.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/renderer.hpp"
#include "recording_gx.hpp"
#include "tests/fixtures/game_heap.hpp"

namespace {

using recording_gx::Count;
using recording_gx::Named;

class ZethRendererTest : public ::testing::Test {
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

// The texels in GX tile order, written by walking tiles then texels (not by an offset formula).
template <typename Texel>
std::vector<std::uint8_t> Tiled(int width, int height, int tileW, int tileH, int bits, Texel texel) {
  std::vector<std::uint8_t> out;
  for (int ty = 0; ty < height; ty += tileH) {
    for (int tx = 0; tx < width; tx += tileW) {
      for (int y = ty; y < ty + tileH; ++y) {
        for (int x = tx; x < tx + tileW; ++x) {
          const std::uint32_t v = texel(x, y);
          if (bits == 8) out.push_back(std::uint8_t(v));
          else if (bits == 16) {
            const std::uint16_t word = std::uint16_t(v);
            std::uint8_t b[2];
            std::memcpy(b, &word, 2);  // native order
            out.insert(out.end(), b, b + 2);
          } else if (x % 2 == 0) {
            out.push_back(std::uint8_t(v << 4));
          } else {
            out.back() |= std::uint8_t(v & 15);
          }
        }
      }
    }
  }
  return out;
}

std::vector<std::uint8_t> Data(CTexture& texture, std::size_t bytes) {
  const auto* p = static_cast<const std::uint8_t*>(texture.PeekData());
  return std::vector<std::uint8_t>(p, p + bytes);
}

std::uint32_t WarpTexel(int x, int y) {
  float vx = float(x) - 14.0f, vy = float(y) - 14.0f;
  const float r = std::sqrt(vx * vx + vy * vy);
  if (r <= 14.0f) {
    const float k = (1.0f / r) * ((14.0f - r) / 14.0f);
    vx *= k;
    vy *= k;
  } else {
    vx = vy = 0.0f;
  }
  auto c = [](float v) -> std::uint32_t {
    const float f = v * 128.0f + 128.0f;
    if (!(f > 0.0f)) return 0;  // negative and the centre's NaN
    return f >= 255.0f ? 255u : std::uint32_t(f);
  };
  return c(vx) << 8 | c(vy);
}

TEST_F(ZethRendererTest, GeneratedTexturesFollowTheirFormulasInTileOrder) {
  EXPECT_EQ(Data(renderer->WarpMap(), 2048), Tiled(32, 32, 4, 4, 16, WarpTexel));
  EXPECT_EQ(Data(renderer->FogRamp(), 65536), Tiled(256, 256, 8, 4, 8, [](int x, int y) {
              const float z = float(y * 65536 + x * 256 + 127) / 16777215.0f;
              const float d = 150.0f / (750.0f - 749.8f * z) - 0.2f;
              float t = 3.0f * d / 749.8f;
              t = t < 0 ? 0 : (t > 1 ? 1 : t);
              const float v = 255.0f * (t * t + t) / 2.0f;
              return std::uint32_t(v > 255.0f ? 255.0f : v);
            }));
  EXPECT_EQ(Data(renderer->SpotTexture(), 1024), Tiled(32, 32, 8, 4, 8, [](int x, int y) {
              const float a = float(x) / 15.5f - 1.0f, b = float(y) / 15.5f - 1.0f;
              float v = 1.0f - (a * a + b * b);
              v = v < 0 ? 0 : (v > 1 ? 1 : v);
              return std::uint32_t(255.0f * v);
            }));
  std::vector<std::uint8_t> step(128, 0x00);
  std::fill(step.begin() + 64, step.end(), 0xFF);
  EXPECT_EQ(Data(renderer->StepTexture(), 128), step);
  std::vector<std::uint8_t> stripe(32, 0x00);
  std::fill(stripe.begin(), stripe.begin() + 8, 0xFF);
  std::fill(stripe.begin() + 16, stripe.begin() + 24, 0xFF);
  EXPECT_EQ(Data(renderer->StripeTexture(), 32), stripe);
  // A texel of the warp map read as IA8: the first byte is the y component, the second x.
  const auto warp = Data(renderer->WarpMap(), 2048);
  const std::size_t corner = 0;  // texel (0, 0) lies outside the disc: (128, 128)
  EXPECT_EQ(warp[corner], 128);
  EXPECT_EQ(warp[corner + 1], 128);
  EXPECT_EQ(renderer->WarpMap().Format(), 3);
  EXPECT_EQ(renderer->FogRamp().Format(), 1);
  EXPECT_EQ(renderer->StepTexture().Format(), 0);
}

TEST_F(ZethRendererTest, TheRendererLivesInItsStaticBlockOnce) {
  EXPECT_LE(sizeof(CZethRenderer), 2000u);
  EXPECT_EQ(GetZethRenderer(), renderer);
  EXPECT_EQ(GetWeaponRenderer(), static_cast<IWeaponRenderer*>(renderer));
  EXPECT_EQ(RendererBlockReferences(), 1);
  EXPECT_EQ(CreateZethRenderer(nullptr, nullptr), renderer);
  EXPECT_EQ(RendererBlockReferences(), 1);
  DestroyZethRenderer();
  EXPECT_EQ(GetZethRenderer(), nullptr);
  EXPECT_EQ(GetWeaponRenderer(), nullptr);
  EXPECT_EQ(RendererBlockReferences(), 0);
  renderer = CreateZethRenderer(nullptr, nullptr);
  EXPECT_EQ(RendererBlockReferences(), 1);
}

TEST_F(ZethRendererTest, BlendOperationsFollowTheTable) {
  struct Case {
    void (CZethRenderer::*op)();
    std::vector<double> args;
  } cases[] = {
      {&CZethRenderer::BlendAddAlpha, {1, 4, 1, 0}},   {&CZethRenderer::BlendAlpha, {1, 4, 5, 0}},
      {&CZethRenderer::BlendNoColor, {1, 0, 1, 0}},    {&CZethRenderer::BlendMultiply, {1, 0, 2, 0}},
      {&CZethRenderer::BlendInvert, {1, 3, 0, 0}},     {&CZethRenderer::BlendLogicInvCopy, {2, 1, 0, 12}},
      {&CZethRenderer::BlendOpaque, {1, 1, 0, 0}},     {&CZethRenderer::BlendAddDstColor, {1, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    CGfx::SetBlending(0, 0, 0, 0);  // a state no operation sets, so that the cache sends the next
    recording_gx::Clear();
    (renderer->*c.op)();
    const auto calls = Named("GXSetBlendState");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, c.args);
  }
}

TEST_F(ZethRendererTest, GreyLevelMakesAnOpaqueGreyTint) {
  const struct {
    float level;
    std::uint32_t tint;
  } cases[] = {{0.0f, 0xFF000000}, {-3.0f, 0xFF000000}, {1.0f, 0xFFFFFFFF},
               {7.0f, 0xFFFFFFFF}, {0.5f, 0xFF7F7F7F}, {NAN, 0xFF000000}};
  EXPECT_EQ(renderer->GeometryTint(), 0xFFFF00FFu);
  for (const auto& c : cases) {
    renderer->SetGeometryGreyLevel(c.level);
    EXPECT_EQ(renderer->GeometryTint(), c.tint) << c.level;
  }
}

TEST_F(ZethRendererTest, EfbRegionCopiesRoundToEvenWithAMinimumOfEight) {
  const struct {
    int format, x, y, w, h;
    std::vector<double> source;
    double gxFormat;  // 0: source only
  } cases[] = {
      {0, 3, 5, 5, 13, {2, 4, 8, 12}, 39},
      {1, 0, 0, 13, 9, {0, 0, 12, 8}, 19},
      {2, 7, 1, 640, 8, {6, 0, 640, 8}, 58},
      {3, 2, 2, 20, 20, {2, 2, 20, 20}, 0},
      {-1, 2, 2, 20, 20, {2, 2, 20, 20}, 0},
  };
  std::uint8_t destination[64];
  for (const auto& c : cases) {
    recording_gx::Clear();
    renderer->CopyEfbRegion(destination, c.format, c.x, c.y, c.w, c.h);
    ASSERT_EQ(Count("GXSetTextureCopySource"), 1u);
    EXPECT_EQ(Named("GXSetTextureCopySource")[0].args, c.source);
    if (c.gxFormat == 0) {
      EXPECT_EQ(Count("GXCopyToTexture"), 0u);
      continue;
    }
    const std::vector<double> target{c.source[2], c.source[3], c.gxFormat, 0};
    EXPECT_EQ(Named("GXSetTextureCopyTarget")[0].args, target);
    ASSERT_EQ(Count("GXCopyToTexture"), 1u);
    EXPECT_EQ(Named("GXCopyToTexture")[0].args[1], 0);  // no clear
  }
}

TEST_F(ZethRendererTest, RenderOptionTwoTurnsFogOff) {
  renderer->SetRenderOption(2, 1);
  EXPECT_TRUE(renderer->GetFrameFlags() & 0x20);
  recording_gx::Clear();
  renderer->SetFog(2, 10.0f, 100.0f, CColor::White());
  auto fog = Named("GXSetFogParameters");
  if (!fog.empty()) EXPECT_EQ(fog.back().args[0], 0);
  renderer->SetRenderOption(2, 0);
  recording_gx::Clear();
  renderer->SetFog(2, 10.0f, 100.0f, CColor::White());
  fog = Named("GXSetFogParameters");
  ASSERT_FALSE(fog.empty());
  EXPECT_EQ(fog.back().args[0], 2);
}

TEST_F(ZethRendererTest, FrameFlagsCarryDestinationAlphaAcrossFrames) {
  auto pixelFormat = [] {
    const auto calls = Named("GXSetPixelFmt");
    return calls.empty() ? -1.0 : calls.back().args[0];
  };
  // Frame 1: destination alpha written; the display copy keeps the frame buffer.
  renderer->BeginFrameDraw();
  renderer->BeginDstAlphaPass(0x80);
  CGfx::SetClearOnDisplayCopy(false);
  renderer->EndFrameDraw();
  EXPECT_EQ(renderer->GetFrameFlags() & 0x44, 0x44);
  // Frame 2: bit 3 from bit 2; bits 2 and 6 survive; RGBA6.
  recording_gx::Clear();
  renderer->BeginFrameDraw();
  EXPECT_EQ(pixelFormat(), 1);
  EXPECT_TRUE(renderer->IsDstAlphaValid());
  EXPECT_EQ(renderer->GetFrameFlags() & 0x44, 0x44);
  CGfx::SetClearOnDisplayCopy(true);
  renderer->EndFrameDraw();
  EXPECT_EQ(renderer->GetFrameFlags() & 0x40, 0);
  // Frame 3: still RGBA6 and valid, then bits 2 and 6 go.
  recording_gx::Clear();
  renderer->BeginFrameDraw();
  EXPECT_EQ(pixelFormat(), 1);
  EXPECT_TRUE(renderer->IsDstAlphaValid());
  EXPECT_EQ(renderer->GetFrameFlags() & 0x44, 0);
  renderer->EndFrameDraw();
  // Frame 4: nothing written last frame.
  recording_gx::Clear();
  renderer->BeginFrameDraw();
  EXPECT_EQ(pixelFormat(), 0);
  EXPECT_FALSE(renderer->IsDstAlphaValid());
}

TEST_F(ZethRendererTest, PaletteRemapSkipsOneAlphaWriteEnable) {
  renderer->SetFrameFlagsForTest(0x10);
  recording_gx::Clear();
  renderer->BeginFrameDraw();
  EXPECT_EQ(Count("GXSetAlphaWrite"), 0u);
  EXPECT_EQ(renderer->GetFrameFlags() & 0x10, 0);
  recording_gx::Clear();
  renderer->BeginFrameDraw();
  EXPECT_EQ(Count("GXSetAlphaWrite"), 1u);
}

int g_reflectionCalls = 0;
void CountReflection(void*, void*) { ++g_reflectionCalls; }

TEST_F(ZethRendererTest, ReflectionIsDrawnOnlyWhenRequestedAndDroppedAfterTwoIdleFrames) {
  g_reflectionCalls = 0;
  EXPECT_EQ(renderer->ReflectionIdleCount(), 2);
  recording_gx::Clear();
  renderer->RenderReflectionTexture(CountReflection, nullptr, true);
  EXPECT_TRUE(recording_gx::Calls().empty());
  EXPECT_EQ(renderer->ReflectionIdleCount(), 2);
  EXPECT_EQ(g_reflectionCalls, 0);

  CTexture* fallback = renderer->GetReflectionTexture();  // material drawing: marks the frame
  EXPECT_EQ(fallback->Width(), 4);
  EXPECT_EQ(renderer->GetFrameFlags() & 1, 1);
  renderer->RenderReflectionTexture(CountReflection, nullptr, true);
  EXPECT_EQ(renderer->GetFrameFlags() & 1, 0);
  EXPECT_EQ(g_reflectionCalls, 1);
  ASSERT_NE(renderer->ReflectionTexture(), nullptr);
  EXPECT_EQ(renderer->ReflectionTexture()->Width(), 128);
  const auto copies = Named("GXCopyToTexture");
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0].args[1], 1);  // the corner cleared first
  EXPECT_EQ(copies[1].args[1], 1);  // the caller's clear flag
  EXPECT_EQ(Named("GXSetTextureCopyTarget")[0].args, (std::vector<double>{128, 128, 4, 1}));
  EXPECT_EQ(renderer->GetReflectionTexture(), renderer->ReflectionTexture());
  renderer->RenderReflectionTexture(CountReflection, nullptr, true);  // draws again: resets the idle count

  for (int frame = 0; frame < 2; ++frame) {
    renderer->EndFrameDraw();
    EXPECT_NE(renderer->ReflectionTexture(), nullptr) << frame;
  }
  renderer->EndFrameDraw();
  EXPECT_EQ(renderer->ReflectionTexture(), nullptr);
}

TEST_F(ZethRendererTest, TheNearestReflectionPointOfTheFrameIsKept) {
  EXPECT_FALSE(renderer->GetReflectionPoint().recorded);
  renderer->RecordReflectionPoint(CVector3f(1, 0, 0), 5.0f);
  renderer->RecordReflectionPoint(CVector3f(2, 0, 0), 7.0f);
  EXPECT_EQ(renderer->GetReflectionPoint().point.x, 1.0f);
  renderer->RecordReflectionPoint(CVector3f(3, 0, 0), 2.0f);
  EXPECT_EQ(renderer->GetReflectionPoint().point.x, 3.0f);
  renderer->ClearReflectionPoint();
  EXPECT_FALSE(renderer->GetReflectionPoint().recorded);
  EXPECT_EQ(renderer->GetStepTexture(), &renderer->StepTexture());
}

TEST_F(ZethRendererTest, SmallOperations) {
  recording_gx::Clear();
  EXPECT_EQ(renderer->DrawDebugText("text", 10, 10), CColor::White());
  EXPECT_TRUE(recording_gx::Calls().empty());

  CTransform4f camera;
  camera.m[0][3] = 0.0f;
  camera.m[1][3] = 5.0f;  // standing at y = 5, looking along +y
  camera.m[2][3] = 0.0f;
  renderer->SetViewFromCamera(camera);
  EXPECT_EQ(renderer->ViewPlane().normal.y, 1.0f);
  EXPECT_EQ(renderer->ViewPlane().d, 5.0f);

  renderer->SetRenderOption(1, 2);
  EXPECT_EQ(renderer->RenderOption1(), 2);

  // Immediate primitives are padded to the announced count.
  recording_gx::Clear();
  renderer->ImmTriangles(3);
  renderer->ImmVertex(CVector3f(1, 2, 3));
  renderer->EndImmediate();
  EXPECT_EQ(Named("GXBegin").at(0).args, (std::vector<double>{0x90, 0, 3}));
}

}  // namespace
