// The engine's graphics on the real kit and the CPU Vulkan driver: a frame in which the engine
// draws an untextured quad through its graphics state, the GX state cache and the immediate-mode
// stream, then reads it back and compares it with the expected image (2 per channel).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/foundation/efb_copy_staging.hpp"
#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/texture.hpp"
#include "gx/gx.hpp"
#include "tests/fixtures/game_heap.hpp"
#include "tests/fixtures/gpu_device.hpp"
#include "tests/fixtures/gx_scenes.hpp"

namespace {

constexpr std::uint32_t kWidth = 640, kHeight = 480, kScene = fixtures::kGxSceneSize;

const ::testing::Environment* const kGpuEnvironment =
    ::testing::AddGlobalTestEnvironment(new ruvive::testing::GpuEnvironment);

// The engine's part of the frame: its state over the top-left 32 x 32 pixels (an orthographic
// projection of 32 x 32 world units seen from ten units back, Z up), a black backdrop and a red
// quad from (-12, 12) to (0, 0) in world X and Z, which covers pixels (4, 4) to (16, 16).
void DrawEngineQuad() {
  CGfx::ResetForTest();
  CGfx::SetFrameForTest(kWidth, kHeight);
  CGxCache::ResetAllState();
  CGfx::SetDefaultState();
  CGfx::SetViewport(0, kHeight - kScene, kScene, kScene);
  CGfx::SetScissor(0, kHeight - kScene, kScene, kScene);
  CGfx::SetProjectionParams(-16, 16, 16, -16, 1, 100);
  CGfx::SetCameraTransform(CTransform4f::Translate(0, -10, 0));
  CGfx::SetIdentityModel();
  CGfx::ResetTevStagesToOne();
  auto quad = [](float x0, float z0, float x1, float z1, float y, const CColor& color) {
    CGfx::ImmBegin(0x80);
    CGfx::ImmColor(color);
    CGfx::ImmPosition(x0, y, z0);
    CGfx::ImmPosition(x1, y, z0);
    CGfx::ImmPosition(x1, y, z1);
    CGfx::ImmPosition(x0, y, z1);
    CGfx::ImmFlush();
  };
  quad(-16, 16, 16, -16, 20, CColor(0, 0, 0, 255));
  quad(-12, 12, 0, 0, 0, CColor(255, 0, 0, 255));
}

fixtures::GxSceneImage ExpectedQuad() {
  fixtures::GxSceneImage expected{};
  for (std::uint32_t y = 4; y < 16; ++y) {
    for (std::uint32_t x = 4; x < 16; ++x) expected[y * kScene + x] = 0xFF0000;
  }
  return expected;
}

void ExpectImage(const fixtures::GxSceneImage& got, const fixtures::GxSceneImage& expected) {
  int mismatches = 0;
  for (std::uint32_t i = 0; i < got.size(); ++i) {
    if (fixtures::worst_channel(got[i], expected[i]) <= 2) continue;
    if (mismatches++ == 0) {
      ADD_FAILURE() << "first difference at (" << i % kScene << ", " << i / kScene << "): got " << std::hex << got[i]
                    << ", expected " << expected[i];
    }
  }
  EXPECT_EQ(mismatches, 0);
}

class EngineQuadGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ruvive::testing::ensure_gpu_device());
    fixtures::start_gx_scene_kit(kWidth, kHeight, WGPUTextureFormat_RGBA8Unorm, true);
  }
  void TearDown() override {
    fixtures::stop_gx_scene_kit();
    CGfx::ResetForTest();
  }
};

TEST_F(EngineQuadGpu, UntexturedQuadReadsBackFromTheTarget) {
  ASSERT_TRUE(fixtures::draw_gx_scene_frame(DrawEngineQuad));
  ExpectImage(fixtures::read_gx_scene_image(kWidth, kHeight), ExpectedQuad());
}

// The same quad read back the engine's way: an EFB copy of the 32 x 32 pixels into a texture
// buffer, a staging read-back requested for it, and the newest complete read-back copied into the
// buffer when the engine binds it as a texture. The kit reads back RGB565 copies (among the
// one- and two-byte formats) as rows of big-endian 5-6-5 texels, the copy converted on the GPU.
TEST_F(EngineQuadGpu, UntexturedQuadReadsBackThroughEfbCopyStaging) {
  ResetEfbCopyStagingForTest(1);
  alignas(32) static std::uint8_t texture[kScene * kScene * 2];
  std::memset(texture, 0x55, sizeof texture);
  ASSERT_TRUE(fixtures::draw_gx_scene_frame([] {
    DrawEngineQuad();
    GXSetTextureCopySource(0, 0, kScene, kScene);
    GXSetTextureCopyTarget(kScene, kScene, 4, false);
    RequestEfbCopyReadback(texture, kScene, kScene, 2);
    GXCopyToTexture(texture, false);
  }));
  // Later frames bind the copy, which takes the finished read-back.
  for (int frame = 0; frame < 20 && EfbCopyCounters().fills == 0; ++frame) {
    ASSERT_TRUE(fixtures::draw_gx_scene_frame([] { CGfx::CopyFramebufferToTexture(kScene, kScene, 4, texture, 0); }));
  }
  EXPECT_GE(EfbCopyCounters().fills, 1u);
  fixtures::GxSceneImage got{};
  for (std::uint32_t i = 0; i < kScene * kScene; ++i) {
    const std::uint32_t v = std::uint32_t(texture[i * 2]) << 8 | texture[i * 2 + 1];
    const std::uint32_t r5 = v >> 11, g6 = (v >> 5) & 0x3F, b5 = v & 0x1F;
    const std::uint32_t r = r5 << 3 | r5 >> 2, g = g6 << 2 | g6 >> 4, b = b5 << 3 | b5 >> 2;
    got[i] = r << 16 | g << 8 | b;
  }
  ExpectImage(got, ExpectedQuad());
  ResetEfbCopyStagingForTest(-1);
}

// A textured quad the engine's way: an 8 x 8 RGB565 texture (left half red, right half blue, in
// the console's 4 x 4 tiles) over the whole 32 x 32 viewport through CGfx::DrawScreenQuad, which
// binds it through the texture objects; the stage replaces the colour with the texture's. The
// columns where the halves meet, and the edges (the quad repeats the texture), are filtered
// blends and left out.
TEST_F(EngineQuadGpu, TexturedQuadSamplesItsTexture) {
  fixtures::GameHeap heap;
  static CTexture* texture = nullptr;
  CTexture object(7, 8, 8, 1);  // RGB565
  texture = &object;
  std::uint32_t size = 0;
  auto* texels = static_cast<std::uint8_t*>(object.LockData(&size));
  ASSERT_NE(texels, nullptr);
  ASSERT_EQ(size, 8u * 8u * 2u);
  for (std::uint32_t y = 0; y < 8; ++y) {
    for (std::uint32_t x = 0; x < 8; ++x) {
      const std::uint32_t tile = (y / 4) * 2 + x / 4, within = (y % 4) * 4 + x % 4;
      const std::uint16_t value = x < 4 ? 0xF800 : 0x001F;
      texels[(tile * 16 + within) * 2] = std::uint8_t(value >> 8);
      texels[(tile * 16 + within) * 2 + 1] = std::uint8_t(value);
    }
  }
  object.InitGxObject();
  ASSERT_TRUE(fixtures::draw_gx_scene_frame([] {
    DrawEngineQuad();
    CGfx::ApplyTevStage(0, TevReplace);
    CGfx::DrawScreenQuad(texture, 0, 0, kScene, kScene, CColor(255, 255, 255, 255));
  }));
  const fixtures::GxSceneImage got = fixtures::read_gx_scene_image(kWidth, kHeight);
  int mismatches = 0;
  for (std::uint32_t y = 0; y < kScene; ++y) {
    for (std::uint32_t x = 0; x < kScene; ++x) {
      if (x < 2 || (x >= 14 && x < 18) || x >= kScene - 2) continue;
      const std::uint32_t expected = x < 16 ? 0xFF0000 : 0x0000FF;
      if (fixtures::worst_channel(got[y * kScene + x], expected) <= 2) continue;
      if (mismatches++ == 0) {
        ADD_FAILURE() << "first difference at (" << x << ", " << y << "): got " << std::hex << got[y * kScene + x]
                      << ", expected " << expected;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  texture = nullptr;
}

}  // namespace
