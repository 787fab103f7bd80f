// GX draws of a stereo frame on the CPU driver: a frame from a test packet source is recorded once
// through the GX command stream and replayed into each eye's target (single-sample and 4x MSAA).
// A world quad lands where each eye's own projection and view put it, a head-locked quad ignores
// where the head went, a class-5 quad is left to the mono image, and an orthographic backdrop is
// drawn mono into both eyes. EFB copies of a pass replayed per eye are taken per eye (converted
// as the mono copy is, palette conversions per eye too) and each eye samples its own copy.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <cstring>
#include <vector>

#include "fifo.hpp"
#include "gfx/eye_copies.hpp"
#include "gfx/frame_cycle.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/gfx.hpp"
#include "gfx/stereo.hpp"
#include "gfx/scan_peek.hpp"
#include "gfx/stereo_recording.hpp"
#include "gx/draw_recording.hpp"
#include "gx/gx.hpp"
#include "gx/processor_state.hpp"
#include "gx/texture_objects.hpp"
#include "gx/viewport_scale.hpp"
#include "render_worker.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"
#include "webgpu/gpu/gpu.hpp"
#include "tests/fixtures/gpu_device.hpp"
#include "tests/fixtures/gx_scenes.hpp"

namespace ruvive::gfx {
namespace {

using Rgba = std::array<uint8_t, 4>;

constexpr uint64_t kTag = 0x5E;
constexpr uint32_t kEfbWidth = 640, kEfbHeight = 480;
constexpr uint32_t kEyeWidth = 160, kEyeHeight = 120;
// Each eye's projection differs in its off-centre term; both eyes see the head moved by kHeadX.
constexpr float kEyeShift[2] = {0.5f, -0.5f};
constexpr float kHeadX = 0.4f;
constexpr float kDepth = -2.0f;  // every quad's z

StereoPacket g_packet{};
bool source(uint32_t, StereoPacket* packet, void*) {
  *packet = g_packet;
  return true;
}
bool accept_eyes(WGPUCommandEncoder*, StereoFrameHandoff*, void*) { return true; }

const Rgba kBlack{0, 0, 0, 255}, kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255};

// The pixel of an eye image at normalized device coordinates (x, y).
std::array<uint32_t, 2> eye_pixel(float ndc_x, float ndc_y) {
  return {uint32_t((ndc_x + 1.0f) * 0.5f * kEyeWidth), uint32_t((1.0f - ndc_y) * 0.5f * kEyeHeight)};
}

void perspective() {
  const float n = 0.1f, f = 100.0f;
  const float p[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -n / (f - n), -f * n / (f - n)}, {0, 0, -1, 0}};
  GXSetProjectionMatrix(p, 0);
}

void orthographic() {
  const float p[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -0.01f, -0.5f}, {0, 0, 0, 1}};
  GXSetProjectionMatrix(p, 1);
}

// A square of half-size 0.1 centred at (x, y) on the plane z = kDepth.
void square(float x, float y, Rgba c) {
  fixtures::gx_scene_colour_quad(x - 0.1f, y - 0.1f, x + 0.1f, y + 0.1f, kDepth, c);
}

// Starts graphics with EFB targets of the given size and samples, the GX command stream
// interpreted on this thread with synchronous pipelines, and a stereo packet source whose eyes
// have the given size, the eye's off-centre term and the head moved by head_x.
webgpu::RenderConfig start_stereo_kit(uint32_t efb_width, uint32_t efb_height, uint32_t samples, uint32_t eye_width,
                                      uint32_t eye_height, float head_x) {
  const webgpu::RenderConfig saved = webgpu::render_config;
  webgpu::render_config.depthFormat = WGPUTextureFormat_Depth32Float;
  webgpu::render_config.msaaSamples = samples;
  initialize();
  const bool msaa = samples > 1;
  const WGPUTextureFormat format = webgpu::render_config.format;
  webgpu::color_target = webgpu::create_render_texture(efb_width, efb_height, msaa, format);
  if (msaa) webgpu::resolved_target = webgpu::create_render_texture(efb_width, efb_height, false, format);
  webgpu::depth_target = webgpu::create_depth_texture(efb_width, efb_height);
  gx::fifo::set_interpreter(nullptr);
  gx::fifo::init();
  gx::fifo::shutdown();  // no processor thread: publishing interprets on this thread
  gx::reset_draw_state();
  gx::set_synchronous_pipelines(true);
  GXInitialize(nullptr, 0);
  gx::reset_texture_state();
  reset_stereo_tracking_for_tests();
  set_immersive_replay(true);
  set_xr_frame_hook(source, nullptr);
  set_xr_eye_hooks(accept_eyes, nullptr, nullptr);
  g_packet = StereoPacket{};
  g_packet.id = 21;
  g_packet.mode = kStereoModeStereo;
  g_packet.tag = kTag;
  g_packet.timestamp = 1000;
  for (int eye = 0; eye < 2; ++eye) {
    StereoPacketEye& e = g_packet.eyes[eye];
    e.width = eye_width;
    e.height = eye_height;
    e.projection = {1, 0, kEyeShift[eye], 0, 0, 1, 0, 0, 0, 0, -1, -0.1f, 0, 0, -1, 0};
    e.view = {1, 0, 0, head_x, 0, 1, 0, 0, 0, 0, 1, 0};
  }
  return saved;
}

void stop_stereo_kit(const webgpu::RenderConfig& saved) {
  render_worker::wait_idle();
  set_xr_eye_hooks(nullptr, nullptr, nullptr);
  set_xr_frame_hook(nullptr, nullptr);
  set_recorder_stereo_state(StereoFrameState{});
  reset_stereo();
  clear_eye_copies();
  gx::set_synchronous_pipelines(false);
  gx::reset_draw_state();
  shutdown();
  webgpu::color_target = {};
  webgpu::resolved_target = {};
  webgpu::depth_target = {};
  webgpu::render_config = saved;
}

class StereoDrawGpu : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::ensure_gpu_device());
    saved_config_ = start_stereo_kit(kEfbWidth, kEfbHeight, GetParam(), kEyeWidth, kEyeHeight, kHeadX);
  }
  void TearDown() override { stop_stereo_kit(saved_config_); }

  // Publishes what was written and returns how the last draw's eye uniforms were staged.
  static uint8_t publish() {
    GXFlushState();
    gx::fifo::publish();
    return stereo_result();
  }

  // One stereo frame: a black orthographic backdrop, then in perspective a red world quad (top
  // row), a green class-5 quad (middle row) and a blue head-locked quad (bottom row), all centred
  // on x = 0. Returns the recorder's state after the frame.
  StereoFrameState stereo_frame() {
    StereoFrameState begun;
    begin_stereo_frame(begun, kTag);
    EXPECT_TRUE(begun.stereo);
    set_recorder_stereo_state(begun);
    if (!begin_frame()) return {};
    set_pipeline_context(1);
    fixtures::gx_scene_common_state();
    GXSetViewportRect(0, 0, float(kEfbWidth), float(kEfbHeight), 0, 1);
    GXSetScissorRect(0, 0, kEfbWidth, kEfbHeight);
    fixtures::gx_scene_descriptors(1, 1);
    orthographic();
    fixtures::gx_scene_colour_quad(-1, -1, 1, 1, kDepth, {0, 0, 0, 255});
    backdrop_result_ = publish();
    perspective();
    square(0, 0.6f, {255, 0, 0, 255});
    world_result_ = publish();
    world_view_pipeline_ = gx::g_drawState.multiviewMode == 1;
    GXRuviveSetDrawTag(kClassSkipped);
    square(0, 0, {0, 255, 0, 255});
    skipped_result_ = publish();
    GXRuviveSetDrawTag(kClassHeadLocked2D);
    square(0, -0.6f, {0, 0, 255, 255});
    head_result_ = publish();
    GXRuviveSetDrawTag(kClassWorld);
    publish();
    finish();
    StereoFrameState after;
    copy_stereo_state(after);
    end_frame(testing::submit_present);
    render_worker::wait_idle();
    return after;
  }

  webgpu::RenderConfig saved_config_;
  uint8_t backdrop_result_ = 0xFF, world_result_ = 0xFF, skipped_result_ = 0xFF, head_result_ = 0xFF;
  bool world_view_pipeline_ = false;
};

Rgba eye_texel(const StereoEyeOutput& eye, const std::array<uint32_t, 2>& at) {
  const auto texels = testing::read_texture(eye.texture, eye.extent.width, eye.extent.height);
  return testing::rgba_at(texels, eye.extent.width, at[0], at[1], eye.format);
}

TEST_P(StereoDrawGpu, QuadsLandAtEachEyesProjectionByClass) {
  StereoFrameState state;
  const std::array<uint32_t, 2> world_at[2] = {
      // x: (kHeadX + shift x z) / -z; y: 0.6 / 2.
      eye_pixel((kHeadX + kEyeShift[0] * kDepth) / -kDepth, 0.3f),
      eye_pixel((kHeadX + kEyeShift[1] * kDepth) / -kDepth, 0.3f)};
  bool drawn = false;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!drawn && std::chrono::steady_clock::now() < give_up) {
    state = stereo_frame();
    if (!state.eyes_recorded) continue;
    drawn = eye_texel(state.eye_outputs[0], world_at[0]) == kRed;
  }
  ASSERT_TRUE(drawn) << "the world quad never reached eye 0 at its projection";
  EXPECT_EQ(stereo::eye_target(0).samples, GetParam());

  EXPECT_EQ(backdrop_result_, 0) << "an orthographic draw stays mono";
  EXPECT_EQ(world_result_, 1) << "the eye block follows the world quad's uniform";
  EXPECT_TRUE(world_view_pipeline_) << "a draw with the eye block gets the view form of its pipeline";
  EXPECT_EQ(skipped_result_, 0);
  EXPECT_EQ(head_result_, 1);

  const StereoSettings settings = stereo_settings();
  const float o = settings.hud_size, t = settings.hud_distance;
  for (int eye = 0; eye < 2; ++eye) {
    SCOPED_TRACE(eye);
    const StereoEyeOutput& out = state.eye_outputs[eye];
    ASSERT_EQ(out.extent.width, kEyeWidth);
    // The world quad: where this eye's projection and the moved head put it, not the other eye's
    // place nor the mono one.
    EXPECT_EQ(eye_texel(out, world_at[eye]), kRed);
    EXPECT_EQ(eye_texel(out, world_at[1 - eye]), kBlack);
    EXPECT_EQ(eye_texel(out, eye_pixel(0.0f, 0.3f)), kBlack);
    // Class 5: left to the mono image; the eyes have only the backdrop there.
    EXPECT_EQ(eye_texel(out, eye_pixel(0.0f, 0.0f)), kBlack);
    EXPECT_EQ(eye_texel(out, eye_pixel(-kEyeShift[eye], 0.0f)), kBlack);
    // Head-locked: the head's move does not shift it; the quad is scaled by the HUD size and
    // pushed out by the HUD distance.
    const float head_y = o * -0.6f / (-t * kDepth);
    EXPECT_EQ(eye_texel(out, eye_pixel(-kEyeShift[eye], head_y)), kBlue);
    EXPECT_EQ(eye_texel(out, eye_pixel(-kEyeShift[eye] + kHeadX / -kDepth, head_y)), kBlack);
  }

  // The mono image has every quad at the game's own projection, the class-5 one included.
  const std::vector<uint8_t> efb = testing::read_texture(
      GetParam() > 1 ? webgpu::resolved_target.texture : webgpu::color_target.texture, kEfbWidth, kEfbHeight);
  const auto efb_at = [&](float x, float y) {
    return testing::rgba_at(efb, kEfbWidth, uint32_t((x + 1) * 0.5f * kEfbWidth), uint32_t((1 - y) * 0.5f * kEfbHeight),
                            webgpu::render_config.format);
  };
  EXPECT_EQ(efb_at(0, 0.3f), kRed);
  EXPECT_EQ(efb_at(0, 0), kGreen);
  EXPECT_EQ(efb_at(0, -0.3f), kBlue);

}

INSTANTIATE_TEST_SUITE_P(Samples, StereoDrawGpu, ::testing::Values(1u, 4u));

// Eyes of 1,440 x 1,600 over a 640 x 480 EFB: a copy of its top-left quarter has eye copies of
// 720 x 800. Both eyes see a world quad where their own projection puts it; a copy of the EFB's
// top-left quarter holds it for eye 0 only, and a full-screen quad textured with the copy shows
// each eye its own copy.
constexpr uint32_t kCopyEfbWidth = 640, kCopyEfbHeight = 480, kCopyEyeWidth = 1440, kCopyEyeHeight = 1600;

struct CopyCase {
  const char* name;
  uint32_t copy_format;
  uint32_t texture_format;
  bool palette;
};

class StereoCopyGpu : public ::testing::TestWithParam<CopyCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::ensure_gpu_device());
    saved_config_ = start_stereo_kit(kCopyEfbWidth, kCopyEfbHeight, 1, kCopyEyeWidth, kCopyEyeHeight, 0.0f);
  }
  void TearDown() override { stop_stereo_kit(saved_config_); }

  // Pixel-space orthographic projection of the EFB.
  static void efb_orthographic() {
    const float r = float(kCopyEfbWidth), b = float(kCopyEfbHeight), n = 1, f = 100;
    const float p[4][4] = {{2 / r, 0, 0, -1}, {0, -2 / b, 0, 1}, {0, 0, -1 / (f - n), -f / (f - n)}, {0, 0, 0, 1}};
    GXSetProjectionMatrix(p, 1);
  }

  StereoFrameState frame(const std::function<void()>& draw) {
    StereoFrameState begun;
    begin_stereo_frame(begun, kTag);
    EXPECT_TRUE(begun.stereo);
    set_recorder_stereo_state(begun);
    if (!begin_frame()) return {};
    set_pipeline_context(1);
    fixtures::gx_scene_common_state();
    GXSetViewportRect(0, 0, float(kCopyEfbWidth), float(kCopyEfbHeight), 0, 1);
    GXSetScissorRect(0, 0, kCopyEfbWidth, kCopyEfbHeight);
    draw();
    GXFlushState();
    gx::fifo::publish();
    finish();
    StereoFrameState after;
    copy_stereo_state(after);
    end_frame(testing::submit_present);
    render_worker::wait_idle();
    return after;
  }

  webgpu::RenderConfig saved_config_;
};

Rgba texel_at(const StereoEyeOutput& eye, float u, float v) {
  return eye_texel(eye, {uint32_t(u * float(eye.extent.width)), uint32_t(v * float(eye.extent.height))});
}

TEST_P(StereoCopyGpu, EachEyeSamplesItsOwnCopy) {
  const CopyCase& c = GetParam();
  alignas(32) static uint8_t copy[320 * 240 * 4];
  alignas(32) static uint8_t palette[8];
  const uint16_t entries[4] = {0x0000, 0xF800, 0x0000, 0x0000};  // RGB565: -, red
  for (int i = 0; i < 4; ++i) {
    palette[2 * i] = uint8_t(entries[i] >> 8);
    palette[2 * i + 1] = uint8_t(entries[i]);
  }
  // The quad's colour: red, or index 1 for the palette's red.
  const std::array<uint8_t, 4> colour = c.palette ? std::array<uint8_t, 4>{1, 0, 0, 255}
                                                  : std::array<uint8_t, 4>{255, 0, 0, 255};
  const auto draw = [&] {
    fixtures::gx_scene_descriptors(1, 1);
    efb_orthographic();
    fixtures::gx_scene_colour_quad(0, 0, float(kCopyEfbWidth), float(kCopyEfbHeight), -5, {0, 0, 0, 255});
    perspective();
    // World (-0.2, 1.0, -2): mono at x 288 (inside the copied quarter), eye 0 at 0.2 of its width
    // (inside), eye 1 at 0.7 (outside); y at a quarter of the height in all three.
    fixtures::gx_scene_colour_quad(-0.25f, 0.95f, -0.15f, 1.05f, kDepth, colour);
    GXSetTextureCopySource(0, 0, 320, 240);
    GXSetTextureCopyTarget(320, 240, c.copy_format, 0);
    GXCopyToTexture(copy, 0);
    // The copy over the whole target.
    efb_orthographic();
    GXSetTexCoordGeneratorCount(1);
    GXSetTexCoordGenerator(0, 1, 4, 60, 0, 125);
    GXSetTevStageSources(0, 0, 0, 4);
    GXSetTevStagePreset(0, 3);
    GXTextureObject object;
    if (c.palette) {
      GXPaletteObject tlut;
      GXInitPaletteObject(&tlut, palette, 1, 4);
      GXBindPaletteObject(&tlut, 0);
      GXInitIndexedTextureObject(&object, copy, 320, 240, c.texture_format, 0, 0, false, 0);
    } else {
      GXInitTextureObject(&object, copy, 320, 240, c.texture_format, 0, 0, false);
    }
    GXSetTextureObjectFilter(&object, 0, 0, 0.0f, 0.0f, 0.0f, false, false, 0);
    GXBindTextureObject(&object, 0);
    GXClearVertexDescriptors();
    GXSetVertexDescriptor(9, 1);
    GXSetVertexDescriptor(11, 1);
    GXSetVertexDescriptor(13, 1);
    GXBegin(0x80, 0, 4);
    const float w = float(kCopyEfbWidth), h = float(kCopyEfbHeight);
    const float corners[4][4] = {{0, 0, 0, 0}, {w, 0, 1, 0}, {w, h, 1, 1}, {0, h, 0, 1}};
    for (const auto& corner : corners) {
      GXWritePositionF32x3(corner[0], corner[1], -5);
      GXWriteColorU8x4(255, 255, 255, 255);
      GXWriteTexCoordF32x2(corner[2], corner[3]);
    }
    GXEnd();
  };
  const auto efb_at = [](float u, float v) {
    const std::vector<uint8_t> efb =
        testing::read_texture(webgpu::color_target.texture, kCopyEfbWidth, kCopyEfbHeight);
    return testing::rgba_at(efb, kCopyEfbWidth, uint32_t(u * kCopyEfbWidth), uint32_t(v * kCopyEfbHeight),
                            webgpu::render_config.format);
  };
  StereoFrameState state;
  bool drawn = false;
  Rgba quad{}, background{};
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!drawn && std::chrono::steady_clock::now() < give_up) {
    state = frame(draw);
    // The mono image samples the mono copy: the quad at 0.9, the copy's background at 0.4.
    quad = efb_at(0.9f, 0.5f);
    background = efb_at(0.4f, 0.5f);
    drawn = state.eyes_recorded && quad != background && texel_at(state.eye_outputs[0], 0.4f, 0.5f) == quad;
  }
  ASSERT_TRUE(drawn) << c.name << ": eye 0 never showed the quad in its copy";
  if (c.copy_format == 6 || c.palette) {
    EXPECT_EQ(quad, kRed);
  }
  // Eye 1's copy holds no quad, and no eye samples the mono copy.
  EXPECT_EQ(texel_at(state.eye_outputs[1], 0.4f, 0.5f), background);
  EXPECT_EQ(texel_at(state.eye_outputs[1], 0.9f, 0.5f), background);
  EXPECT_EQ(texel_at(state.eye_outputs[0], 0.9f, 0.5f), background);
  EXPECT_EQ(eye_copy_set_count(), c.palette ? 2u : 1u) << "the copy's set, and the palette conversion's";
}

INSTANTIATE_TEST_SUITE_P(Formats, StereoCopyGpu,
                         ::testing::Values(CopyCase{"RGBA8", 6, 6, false}, CopyCase{"I8", 1, 1, false},
                                           CopyCase{"R8 as C8", 40, 9, true}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (ch == ' ') ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace ruvive::gfx
