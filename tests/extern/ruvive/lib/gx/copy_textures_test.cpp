// EFB copies on the processor side: the registry reuses, trims and names the latest texture per
// address; sizes follow the render scale; linear and mipmap rules; the copy reaches the frame.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gx/copy_textures.hpp"
#include "gx/viewport_scale.hpp"
#include "processor_test_util.hpp"

namespace {

using namespace gxtest;
namespace gfx = ruvive::gfx;
namespace gx = ruvive::gx;

class CopyTextures : public ProcessorTest {
 protected:
  void SetUp() override {
    ProcessorTest::SetUp();
    initialize_gx();
    start_test_frame();
  }
  void TearDown() override {
    gx::request_render_scale_mode(0);
    gx::apply_render_scale_mode();
    ProcessorTest::TearDown();
  }
  void copy(void* destination, uint16_t width, uint16_t height, uint32_t format, uint8_t mipmap = 0,
            uint8_t clear = 0) {
    GXSetTextureCopySource(0, 0, width, height);
    GXSetTextureCopyTarget(width, height, format, mipmap);
    GXCopyToTexture(destination, clear);
    flush();
  }
  static uint64_t address(const void* p) { return reinterpret_cast<uintptr_t>(p); }
};

TEST_F(CopyTextures, SameCopyEveryFrameReusesOneTexture) {
  static uint8_t destination[16];
  copy(destination, 640, 480, 6);
  ruvive::gx::command_processor_end_frame();
  copy(destination, 640, 480, 6);
  EXPECT_EQ(gx::copy_texture_count(address(destination)), 1u);
  const gx::CopyTextureByAddress* latest = gx::latest_copy(address(destination));
  ASSERT_NE(latest, nullptr);
  EXPECT_EQ(latest->copies, 2u);
  EXPECT_EQ(recorded_copies().size(), 2u);
  EXPECT_EQ(gx::find_copy_texture(address(destination), 640, 480), latest->texture);
  EXPECT_EQ(gx::find_copy_texture(address(destination), 320, 480), nullptr);
}

TEST_F(CopyTextures, FiveSizesLeaveAtMostFourEntriesAndTheNewestIsNamed) {
  static uint8_t destination[16];
  for (uint16_t w : {64, 96, 128, 160, 192}) copy(destination, w, 32, 6);
  EXPECT_LE(gx::copy_texture_count(address(destination)), 4u);
  EXPECT_EQ(gx::latest_copy(address(destination))->logicalWidth, 192u);
  EXPECT_EQ(gx::latest_copy(address(destination))->texture->size.width, 192u);
}

TEST_F(CopyTextures, SizeFollowsTheRenderScale) {
  static uint8_t destination[16];
  set_target_size(1920, 1440);
  copy(destination, 320, 240, 6);
  EXPECT_EQ(gx::latest_copy(address(destination))->texture->size.width, 960u);
  EXPECT_EQ(gx::latest_copy(address(destination))->texture->size.height, 720u);
  gx::request_render_scale_mode(2);
  gx::apply_render_scale_mode();
  static uint8_t other[16];
  copy(other, 320, 240, 6);
  EXPECT_EQ(gx::latest_copy(address(other))->texture->size.width, 320u);
}

TEST_F(CopyTextures, MipLevelsAndLinearity) {
  static uint8_t a[16], b[16], c[16];
  // The current pass draws into the HDR scene target (only its size exists without a device).
  ruvive::webgpu::hdr_scene_target.size = {640, 480, 1};
  gfx::detail::recorder().hdr_scene_active = true;
  gfx::attach_scene_targets(*gfx::current_pass());
  GXRuviveCopySceneToTexture(a, 0);
  GXSetTextureCopySource(0, 0, 256, 128);
  GXSetTextureCopyTarget(256, 128, 6, 1);
  GXRuviveCopySceneToTexture(a, 0);
  flush();
  const auto* linear = gx::latest_copy(address(a));
  ASSERT_NE(linear, nullptr);
  EXPECT_EQ(linear->texture->mipCount, 9u);
  EXPECT_STREQ(linear->texture->label, "Linear Scene Copy");
  EXPECT_EQ(ps().copyScene, 0);  // left at 0 after the copy
  copy(b, 256, 128, 0x28, 1);  // a format that needs a conversion pass, not linear
  EXPECT_EQ(gx::latest_copy(address(b))->texture->mipCount, 1u);
  EXPECT_STREQ(gx::latest_copy(address(b))->texture->label, "Copy Conv Texture");
  // A depth format is never linear, even in copy-scene mode.
  GXSetTextureCopySource(0, 0, 64, 64);
  GXSetTextureCopyTarget(64, 64, 0x16, 0);
  GXRuviveCopySceneToTexture(c, 0);
  flush();
  EXPECT_EQ(recorded_copies().back()->copy_mode, 1);  // tone-mapped, not linear
  ASSERT_GE(recorded_copies().size(), 2u);
  EXPECT_EQ(recorded_copies()[1]->copy_mode, 2) << "the 256x128 scene copy is linear";
  gfx::detail::recorder().hdr_scene_active = false;
  ruvive::webgpu::hdr_scene_target.size = {0, 1, 1};
}

TEST_F(CopyTextures, CopyRecordsClearsAndReversedDepth) {
  static uint8_t destination[16];
  GXSetCopyClearValues(GXColor{255, 0, 0, 255}, 0);
  GXSetAlphaWrite(false);
  copy(destination, 64, 64, 6, 0, 1);
  // A 64x64 copy of a 640x480 pass with colour and depth cleared: the colour cannot fold into
  // the next pass's load (alpha is kept), so a clear draw over the copied rectangle follows.
  ASSERT_EQ(recorded_copies().size(), 1u);
  const gfx::PassRecord& copied = *recorded_copies().back();
  EXPECT_EQ(copied.copy_face, -1);
  const gfx::PassRecord& next = *gfx::current_pass();
  EXPECT_FALSE(next.colors[0].clear);
  const auto clears = recorded_commands(gfx::DrawCommand::kDraw);
  ASSERT_EQ(clears.size(), 1u);
  const auto& data = *static_cast<const gfx::ClearDrawData*>(clears[0]->payload.get());
  EXPECT_EQ(data.color[0], 1.0);
  EXPECT_EQ(data.depth, 1.0f);
  EXPECT_EQ(data.width, 64);
  EXPECT_EQ(data.reference_width, 640u);
  EXPECT_EQ(ruvive::gx::fifo::copy_destination_count() > 0, true);
}

TEST_F(CopyTextures, MaterialKindElevenSkipsCopiesWithoutClearButStillRegisters) {
  static uint8_t destination[16];
  GXRuviveSetPbrMaterialKind(11);
  copy(destination, 64, 64, 6, 0, 0);
  GXRuviveSetPbrMaterialKind(0);
  EXPECT_TRUE(recorded_copies().empty());
  EXPECT_EQ(gx::copy_texture_count(address(destination)), 1u);
  // The kind is the one in force when the copy was written, even if it changes before processing.
  GXRuviveSetPbrMaterialKind(11);
  GXSetTextureCopySource(0, 0, 64, 64);
  GXSetTextureCopyTarget(64, 64, 6, 0);
  GXCopyToTexture(destination, 0);
  GXRuviveSetPbrMaterialKind(0);
  flush();
  EXPECT_TRUE(recorded_copies().empty());
}

TEST_F(CopyTextures, NoPassNoCopyAndInvalidationForgetsTheAddress) {
  static uint8_t destination[16];
  abandon_test_frame();
  copy(destination, 64, 64, 6);
  EXPECT_EQ(gx::copy_texture_count(), 0u);
  start_test_frame();
  copy(destination, 64, 64, 6);
  copy(destination, 32, 64, 6);
  EXPECT_EQ(gx::copy_texture_count(address(destination)), 2u);
  GXRuviveInvalidateTexData(destination);
  flush();
  EXPECT_EQ(gx::copy_texture_count(address(destination)), 0u);
  EXPECT_EQ(gx::latest_copy(address(destination)), nullptr);
}

TEST_F(CopyTextures, DisplayCopyOnlyWarns) {
  run(Stream().bp(0x52, 1u << 14));
  EXPECT_TRUE(recorded_copies().empty());
}

TEST_F(CopyTextures, PbrFaceCaptureCopiesIntoTheProbeFace) {
  GXSetTextureCopySource(0, 0, 32, 32);
  GXRuviveCapturePbrEnvironmentFace(7);
  flush();
  ASSERT_EQ(recorded_copies().size(), 1u);
  EXPECT_EQ(recorded_copies()[0]->copy_face, 1);
  EXPECT_EQ(recorded_copies()[0]->copy.format, 6u);
  EXPECT_EQ(recorded_copies()[0]->copy_destination, gfx::probe::map_face_texture(1));
}

TEST(EnvFlag, ReadsFlagsCaseInsensitively) {
  struct Case {
    const char* value;
    bool expected;
  };
  const Case cases[] = {{"", false}, {"0", false}, {"OFF", false}, {"False", false}, {"no", false},
                        {"1", true}, {"yes", true}, {"anything", true}};
  for (const Case& c : cases) {
    setenv("ZK2_TEST_FLAG", c.value, 1);
    EXPECT_EQ(gx::env_flag("ZK2_TEST_FLAG", !c.expected), c.expected) << c.value;
  }
  unsetenv("ZK2_TEST_FLAG");
  EXPECT_TRUE(gx::env_flag("ZK2_TEST_FLAG", true));
}

}  // namespace
