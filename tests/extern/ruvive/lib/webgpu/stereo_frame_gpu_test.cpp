// Stereo frames on the CPU driver: a frame recorded once and replayed into two separate eye
// targets (single-sample and 4x MSAA with its resolve image), the eyes marked recorded, and the
// VR mirror's present pass drawn into a test target standing for the window's surface.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "frame.hpp"
#include "gfx/frame_cycle.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/gfx.hpp"
#include "gfx/pipeline_manager.hpp"
#include "gfx/stereo.hpp"
#include "gfx/stereo_recording.hpp"
#include "gx/processor_state.hpp"
#include "render_worker.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"
#include "tests/fixtures/gpu_device.hpp"

namespace ruvive::gfx {
namespace {

using Rgba = std::array<uint8_t, 4>;
using webgpu::Ref;

constexpr uint64_t kTag = 0x5E;
constexpr uint32_t kWidth = 64, kHeight = 48;

StereoPacket g_packet{};
bool source(uint32_t, StereoPacket* packet, void*) {
  *packet = g_packet;
  return true;
}
bool accept_eyes(WGPUCommandEncoder*, StereoFrameHandoff*, void*) { return true; }

using ruvive::testing::submit_present;

Rgba texel(const StereoEyeOutput& eye, uint32_t x, uint32_t y) {
  const auto texels = testing::read_texture(eye.texture, eye.extent.width, eye.extent.height);
  return testing::rgba_at(texels, eye.extent.width, x, y, eye.format);
}

class StereoFrameGpu : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::ensure_gpu_device());
    saved_config_ = webgpu::render_config;
    // The device's own colour format stays: the present pipelines were made for it.
    webgpu::render_config.depthFormat = WGPUTextureFormat_Depth32Float;
    webgpu::render_config.msaaSamples = GetParam();
    initialize();
    const bool msaa = GetParam() > 1;
    webgpu::color_target = webgpu::create_render_texture(kWidth, kHeight, msaa, webgpu::render_config.format);
    if (msaa) webgpu::resolved_target = webgpu::create_render_texture(kWidth, kHeight, false, webgpu::render_config.format);
    webgpu::depth_target = webgpu::create_depth_texture(kWidth, kHeight);
    gx::ProcessorState& s = gx::g_processorState;
    const float red[4] = {1, 0, 0, 1};
    std::memcpy(s.clearColor, red, sizeof red);
    s.clearDepth = 0xFFFFFF;
    s.gxViewport = {0, 0, 640, 480, 0, 1};
    s.gxScissor = {0, 0, 640, 480};
    s.pixelFormat = 1;
    reset_stereo_tracking_for_tests();
    set_immersive_replay(true);
    set_xr_frame_hook(source, nullptr);
    set_xr_eye_hooks(accept_eyes, nullptr, nullptr);
    g_packet = StereoPacket{};
    g_packet.id = 9;
    g_packet.mode = kStereoModeStereo;
    g_packet.tag = kTag;
    g_packet.timestamp = 1000;
    g_packet.eyes[0] = {40, 24, {}, {1, 0, 0, 0.03f, 0, 1, 0, 0, 0, 0, 1, 0}};
    g_packet.eyes[1] = {48, 30, {}, {1, 0, 0, -0.03f, 0, 1, 0, 0, 0, 0, 1, 0}};
  }
  void TearDown() override {
    render_worker::wait_idle();
    set_xr_eye_hooks(nullptr, nullptr, nullptr);
    set_xr_frame_hook(nullptr, nullptr);
    set_recorder_stereo_state(StereoFrameState{});
    reset_stereo();
    shutdown();
    webgpu::color_target = {};
    webgpu::resolved_target = {};
    webgpu::depth_target = {};
    webgpu::render_config = saved_config_;
  }

  // One stereo frame whose only pass ends in a green EFB copy with colour clear; returns the
  // recorder's state after the frame (eyes_recorded when the pass was replayed per eye).
  StereoFrameState stereo_frame() {
    StereoFrameState begun;
    begin_stereo_frame(begun, kTag);
    EXPECT_TRUE(begun.stereo);
    set_recorder_stereo_state(begun);
    EXPECT_TRUE(begin_frame());
    const float green[4] = {0, 1, 0, 1};
    const int32_t rect[4] = {0, 0, int32_t(kWidth), int32_t(kHeight)};
    float colour[4];
    std::memcpy(colour, green, sizeof colour);
    record_efb_copy(std::make_shared<TextureRef>(), rect, true, true, true, colour, 0.5f, 6, -1, false, nullptr, false);
    finish();
    StereoFrameState after;
    copy_stereo_state(after);
    end_frame(submit_present);
    render_worker::wait_idle();
    return after;
  }

  webgpu::RenderConfig saved_config_;
};

TEST_P(StereoFrameGpu, PassesReplayIntoEachEyeTarget) {
  StereoFrameState state;
  bool drawn = false;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!drawn && std::chrono::steady_clock::now() < give_up) {
    state = stereo_frame();
    ASSERT_TRUE(state.eyes_recorded) << "the EFB pass was replayed per eye";
    drawn = texel(state.eye_outputs[0], 0, 0) == Rgba{0, 255, 0, 255};
  }
  ASSERT_TRUE(drawn) << "the clear draws never reached the eyes";
  const stereo::EyeTarget& left = stereo::eye_target(0);
  EXPECT_EQ(left.samples, GetParam());
  EXPECT_EQ(left.color.texture.get() != nullptr, true);
  EXPECT_EQ(bool(left.resolve.texture), GetParam() > 1) << "a resolve image only with MSAA";
  // Each eye is cleared over its own size, at the eye's corners.
  EXPECT_EQ(texel(state.eye_outputs[0], 39, 23), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(texel(state.eye_outputs[1], 47, 29), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(state.eye_outputs[1].extent.width, 48u);

  // The mirror of the same eyes in a 64 x 32 stand-in for the surface: a red left eye and a blue
  // right eye, so each mode shows which eye lands where.
  const auto encoder = Ref<WGPUCommandEncoder>::adopt(wgpuDeviceCreateCommandEncoder(webgpu::gpu_device, nullptr));
  for (int eye = 0; eye < 2; ++eye) {
    WGPURenderPassColorAttachment attachment{};
    attachment.view = state.eye_outputs[eye].view;
    attachment.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    attachment.loadOp = WGPULoadOp_Clear;
    attachment.storeOp = WGPUStoreOp_Store;
    attachment.clearValue = eye == 0 ? WGPUColor{1, 0, 0, 1} : WGPUColor{0, 0, 1, 1};
    WGPURenderPassDescriptor descriptor{};
    descriptor.colorAttachmentCount = 1;
    descriptor.colorAttachments = &attachment;
    const auto pass = Ref<WGPURenderPassEncoder>::adopt(wgpuCommandEncoderBeginRenderPass(encoder, &descriptor));
    wgpuRenderPassEncoderEnd(pass);
  }
  testing::submit_and_wait(encoder);
  struct Mode {
    uint32_t mode;
    Rgba left, right;
  };
  const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255}, black{0, 0, 0, 0};
  const Mode modes[] = {{1, red, blue}, {2, red, red}, {3, blue, blue}, {4, black, black}};
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.mode);
    // The surface format the present pipelines were made for.
    const webgpu::TargetTexture surface = webgpu::create_render_texture(64, 32, false, webgpu::render_config.format);
    const auto blit = Ref<WGPUCommandEncoder>::adopt(wgpuDeviceCreateCommandEncoder(webgpu::gpu_device, nullptr));
    // The present task runs on the render worker.
    render_worker::post([&] { record_mirror_present(blit, surface.view, m.mode, state.eye_outputs, 64, 32); });
    render_worker::wait_idle();
    testing::submit_and_wait(blit);
    const auto texels = testing::read_texture(surface.texture, 64, 32);
    EXPECT_EQ(testing::rgba_at(texels, 64, 16, 16, surface.format), m.left);
    EXPECT_EQ(testing::rgba_at(texels, 64, 47, 16, surface.format), m.right);
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, StereoFrameGpu, ::testing::Values(1u, 4u));

// Needs the device's limit only: no frame cycle.
TEST(StereoEyeLimit, EyesPastTheDeviceLimitAreShownMono) {
  ASSERT_TRUE(testing::ensure_gpu_device());
  reset_stereo_tracking_for_tests();
  set_immersive_replay(true);
  set_xr_frame_hook(source, nullptr);
  set_xr_eye_hooks(accept_eyes, nullptr, nullptr);
  g_packet = StereoPacket{};
  g_packet.id = 10;
  g_packet.mode = kStereoModeStereo;
  g_packet.tag = kTag;
  g_packet.eyes[0] = {40, 24, {}, {1, 0, 0, 0.03f, 0, 1, 0, 0, 0, 0, 1, 0}};
  g_packet.eyes[1] = {100000, 30, {}, {1, 0, 0, -0.03f, 0, 1, 0, 0, 0, 0, 1, 0}};
  ruvive::testing::LogCapture capture;
  for (int frame = 0; frame < 3; ++frame) {
    StereoFrameState begun;
    begin_stereo_frame(begun, kTag);
    EXPECT_TRUE(begun.valid);
    EXPECT_FALSE(begun.stereo);
  }
  EXPECT_EQ(capture.count("exceeds this device's 2D texture limit"), 1) << capture.all();
  EXPECT_EQ(capture.count("no usable eye size"), 0);
  set_xr_eye_hooks(nullptr, nullptr, nullptr);
  set_xr_frame_hook(nullptr, nullptr);
  reset_stereo();
}

// A density-map service of the test's own: supported, 16 pixels a texel, maps counted.
int g_maps = 0;
uint32_t g_map_columns = 0;
const stereo::DensityMapService kFakeService{
    [] { return true; },
    [] { return 16u; },
    [](uint32_t columns, uint32_t, uint32_t, const uint8_t*) -> uint64_t {
      g_map_columns = columns;
      return uint64_t(++g_maps);
    },
    [] { return true; },
    [](WGPUTextureView view, uint64_t) { return view != nullptr; },
    [](uint64_t) {},
};

TEST_P(StereoFrameGpu, FoveatedEyesDrawIntoTheirFoveatedViews) {
  if (GetParam() > 1) GTEST_SKIP() << "foveation is never combined with multisampling";
  stereo::set_density_map_service(&kFakeService);
  stereo::set_foveation_level(2);
  g_maps = 0;
  StereoFrameState state;
  bool drawn = false;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!drawn && std::chrono::steady_clock::now() < give_up) {
    state = stereo_frame();
    ASSERT_TRUE(state.foveated);
    drawn = texel(state.eye_outputs[0], 0, 0) == Rgba{0, 255, 0, 255};
  }
  EXPECT_TRUE(drawn);
  EXPECT_TRUE(state.left_foveation_map && state.right_foveation_map);
  EXPECT_EQ(g_maps, 2) << "one map per eye, made once for the same packet";
  EXPECT_EQ(g_map_columns, 3u) << "the right eye's 48 pixels at 16 a texel";
  stereo::set_foveation_level(0);
  stereo::set_density_map_service(nullptr);
}

TEST(MirrorPlan, ModesPlaceTheEyes) {
  const WGPUExtent3D eyes[2] = {{1440, 1600, 1}, {1440, 1600, 1}};
  const MirrorPlan both = plan_mirror_draws(1, eyes, 1280, 720);
  ASSERT_EQ(both.count, 2u);
  EXPECT_EQ(both.draws[0].rect, (webgpu::Viewport{0, 4, 640, 711, 0, 1}));
  EXPECT_EQ(both.draws[1].rect, (webgpu::Viewport{640, 4, 640, 711, 0, 1}));
  EXPECT_FALSE(both.draws[0].resample);
  const MirrorPlan right = plan_mirror_draws(3, eyes, 1280, 720);
  ASSERT_EQ(right.count, 1u);
  EXPECT_EQ(right.draws[0].eye, 1u);
  EXPECT_TRUE(right.draws[0].resample);
  EXPECT_EQ(right.draws[0].rect, (webgpu::Viewport{316, 0, 648, 720, 0, 1}));
  EXPECT_EQ(plan_mirror_draws(2, eyes, 1280, 720).draws[0].eye, 0u);
  EXPECT_EQ(plan_mirror_draws(4, eyes, 1280, 720).count, 0u);
  EXPECT_EQ(plan_mirror_draws(0, eyes, 1280, 720).count, 0u);
}

}  // namespace
}  // namespace ruvive::gfx
