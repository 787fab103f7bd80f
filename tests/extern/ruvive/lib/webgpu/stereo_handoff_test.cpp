// The stereo frame on a real device: a packet taken at frame begin, the frame replayed into two
// eye targets, and the eyes (or the flat screen image fitted into eye-sized targets) handed to a
// frame hook of the test's own before the submit.
#include <gtest/gtest.h>

#include <vector>

#include "gfx/gfx.hpp"
#include "gfx/stereo.hpp"
#include "gfx/stereo_recording.hpp"
#include "log.hpp"
#include "render_worker.hpp"
#include "ruvive.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"
#include "tests/fixtures/gpu_device.hpp"

namespace ruvive::gfx {
namespace {

using ruvive::testing::LogCapture;
using ruvive::testing::read_texture;
using ruvive::testing::rgba_at;
using ruvive::testing::submit_and_wait;
using Rgba = std::array<uint8_t, 4>;

constexpr uint64_t kTag = 0xABC;
constexpr uint32_t kSourceSize = 32;

struct Recorder {
  StereoPacket packet{};
  bool accept = true;
  int frame_calls = 0;
  int post_calls = 0;
  StereoFrameHandoff seen{};
  uint64_t post_packet = 0;
};

bool source(uint32_t, StereoPacket* packet, void* context) {
  *packet = static_cast<Recorder*>(context)->packet;
  return true;
}

bool frame_hook(WGPUCommandEncoder* encoder, StereoFrameHandoff* handoff, void* context) {
  auto* recorder = static_cast<Recorder*>(context);
  EXPECT_TRUE(encoder != nullptr && *encoder != nullptr);
  ++recorder->frame_calls;
  recorder->seen = *handoff;
  return recorder->accept;
}

void post_submit(const StereoHandoverResult* result, void* context) {
  auto* recorder = static_cast<Recorder*>(context);
  ++recorder->post_calls;
  recorder->post_packet = result->handoff.packet_id;
}

StereoPacket packet(uint64_t id, uint32_t mode, uint32_t w0, uint32_t h0, uint32_t w1, uint32_t h1) {
  StereoPacket p{};
  p.id = id;
  p.mode = mode;
  p.tag = kTag;
  p.timestamp = 1000;
  p.eyes[0] = {w0, h0, {}, {1, 0, 0, 0.03f, 0, 1, 0, 0, 0, 0, 1, 0}};
  p.eyes[1] = {w1, h1, {}, {1, 0, 0, -0.03f, 0, 1, 0, 0, 0, 0, 1, 0}};
  return p;
}

void clear_view(WGPUCommandEncoder encoder, WGPUTextureView view, WGPUColor colour) {
  WGPURenderPassColorAttachment attachment{};
  attachment.view = view;
  attachment.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  attachment.loadOp = WGPULoadOp_Clear;
  attachment.storeOp = WGPUStoreOp_Store;
  attachment.clearValue = colour;
  WGPURenderPassDescriptor descriptor{};
  descriptor.colorAttachmentCount = 1;
  descriptor.colorAttachments = &attachment;
  const auto pass =
      webgpu::Ref<WGPURenderPassEncoder>::adopt(wgpuCommandEncoderBeginRenderPass(encoder, &descriptor));
  wgpuRenderPassEncoderEnd(pass);
}

class StereoHandoffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ruvive::testing::ensure_gpu_device());
    render_worker::start();
    webgpu::render_config.msaaSamples = 1;
    webgpu::resize_targets(kSourceSize, kSourceSize, kSourceSize, kSourceSize, true);
    render_worker::wait_idle();
    // The flat screen image: green.
    const auto encoder = new_encoder();
    clear_view(encoder, webgpu::present_source().view, {0.0, 1.0, 0.0, 1.0});
    submit_and_wait(encoder);
    reset_stereo_tracking_for_tests();
    set_immersive_replay(true);
    set_xr_frame_hook(source, &recorder_);
    set_xr_eye_hooks(frame_hook, post_submit, &recorder_);
  }
  void TearDown() override {
    set_xr_eye_hooks(nullptr, nullptr, nullptr);
    reset_stereo();
    render_worker::stop();
  }

  // The hand-over runs in the frame task on the render worker.
  static void hand_over(StereoHandoverResult& result, WGPUCommandEncoder encoder, const StereoFrameState& state,
                        uint32_t frame_number, uint64_t frame_tag) {
    render_worker::post([&] { hand_over_stereo_frame(result, encoder, state, frame_number, frame_tag); });
    render_worker::wait_idle();
  }

  static webgpu::Ref<WGPUCommandEncoder> new_encoder() {
    return webgpu::Ref<WGPUCommandEncoder>::adopt(wgpuDeviceCreateCommandEncoder(webgpu::gpu_device, nullptr));
  }

  Rgba texel(const StereoEyeRef& eye, uint32_t x, uint32_t y) {
    const auto texels = read_texture(*eye.texture, eye.extent.width, eye.extent.height);
    return rgba_at(texels, eye.extent.width, x, y, eye.format);
  }

  Recorder recorder_;
};

TEST_F(StereoHandoffTest, StereoFrameReplayedIntoTwoEyeTargetsAndHandedOver) {
  recorder_.packet = packet(41, kStereoModeStereo, 40, 24, 48, 30);
  StereoFrameState begun;
  begin_stereo_frame(begun, kTag);
  ASSERT_TRUE(begun.valid);
  ASSERT_TRUE(begun.stereo);
  EXPECT_FALSE(begun.multiview);
  EXPECT_FALSE(begun.foveated);
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(begun.eye_outputs[i].texture);
    EXPECT_EQ(begun.eye_outputs[i].format, webgpu::render_config.format);
    EXPECT_EQ(begun.eye_outputs[i].layer, 0u);
  }
  EXPECT_EQ(begun.eye_outputs[0].extent.width, 40u);
  EXPECT_EQ(begun.eye_outputs[1].extent.height, 30u);
  set_recorder_stereo_state(begun);

  // The recording replays the frame once per eye, then marks the eyes recorded.
  const auto encoder = new_encoder();
  clear_view(encoder, begun.eye_outputs[0].view, {1.0, 0.0, 0.0, 1.0});
  clear_view(encoder, begun.eye_outputs[1].view, {0.0, 0.0, 1.0, 1.0});
  mark_eyes_recorded();
  StereoFrameState sealed;
  copy_stereo_state(sealed);
  ASSERT_TRUE(sealed.eyes_recorded);

  StereoHandoverResult result;
  hand_over(result, encoder, sealed, 7, kTag);
  EXPECT_TRUE(result.handed);
  EXPECT_EQ(recorder_.frame_calls, 1);
  EXPECT_EQ(recorder_.seen.packet_id, 41u);
  EXPECT_EQ(recorder_.seen.frame_number, 7u);
  EXPECT_EQ(recorder_.seen.single_eye, 0u);
  EXPECT_EQ(*recorder_.seen.eyes[0].texture, sealed.eye_outputs[0].texture.get());
  EXPECT_EQ(recorder_.seen.eyes[1].extent.width, 48u);
  submit_and_wait(encoder);
  EXPECT_EQ(recorder_.post_calls, 0);
  run_xr_post_submit_hook(result);
  EXPECT_EQ(recorder_.post_calls, 1);
  EXPECT_EQ(recorder_.post_packet, 41u);

  EXPECT_EQ(texel(result.handoff.eyes[0], 39, 23), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(texel(result.handoff.eyes[1], 0, 0), (Rgba{0, 0, 255, 255}));
}

TEST_F(StereoHandoffTest, FlatPacketHandsOverOneScreenEyeWithBlackBars) {
  recorder_.packet = packet(5, kStereoModeFlat, 64, 32, 64, 32);
  StereoFrameState state;
  begin_stereo_frame(state, kTag);
  ASSERT_TRUE(state.valid);
  ASSERT_FALSE(state.stereo);
  const auto encoder = new_encoder();
  StereoHandoverResult result;
  hand_over(result, encoder, state, 1, kTag);
  submit_and_wait(encoder);
  ASSERT_TRUE(result.handed);
  const StereoFrameHandoff& handoff = result.handoff;
  EXPECT_EQ(handoff.single_eye, 1u);
  EXPECT_EQ(handoff.eyes[0].extent.width, 64u);
  EXPECT_EQ(handoff.eyes[0].extent.height, 32u);
  EXPECT_EQ(handoff.eyes[0].format, webgpu::render_config.format);
  EXPECT_EQ(handoff.eyes[1].texture, nullptr);
  EXPECT_EQ(handoff.eyes[1].view, nullptr);
  EXPECT_EQ(handoff.eyes[1].extent.width, 0u);
  EXPECT_EQ(handoff.eyes[1].extent.height, 1u);
  EXPECT_EQ(handoff.eyes[1].format, WGPUTextureFormat_Undefined);
  // The square screen image sits in the middle of the 2:1 eye, opaque black around it.
  EXPECT_EQ(texel(handoff.eyes[0], 0, 16), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(texel(handoff.eyes[0], 15, 16), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(texel(handoff.eyes[0], 16, 0), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(texel(handoff.eyes[0], 47, 31), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(texel(handoff.eyes[0], 48, 16), (Rgba{0, 0, 0, 255}));
}

TEST_F(StereoHandoffTest, ScreenPathWhenTheEyesWereNotRecordedOrTheTagChanged) {
  recorder_.packet = packet(9, kStereoModeStereo, 16, 16, 16, 16);
  StereoFrameState state;
  begin_stereo_frame(state, kTag);
  ASSERT_TRUE(state.stereo);
  ASSERT_FALSE(state.eyes_recorded);
  {
    LogCapture capture;
    const auto encoder = new_encoder();
    StereoHandoverResult result;
    hand_over(result, encoder, state, 1, kTag);
    submit_and_wait(encoder);
    ASSERT_TRUE(result.handed);
    EXPECT_EQ(result.handoff.single_eye, 0u);
    EXPECT_EQ(*result.handoff.eyes[1].texture, eye_screen_target(1).texture.get());
    EXPECT_EQ(texel(result.handoff.eyes[1], 8, 8), (Rgba{0, 255, 0, 255}));
    EXPECT_FALSE(capture.contains("Stereo packet")) << capture.all();
  }
  state.eyes_recorded = true;
  LogCapture capture;
  const auto encoder = new_encoder();
  StereoHandoverResult result;
  hand_over(result, encoder, state, 2, 0x123);
  submit_and_wait(encoder);
  ASSERT_TRUE(result.handed);
  EXPECT_EQ(*result.handoff.eyes[0].texture, eye_screen_target(0).texture.get());
  EXPECT_TRUE(capture.contains("Stereo packet 9 sealed with tag 0x123 after beginning with 0xabc; shown as mono"))
      << capture.all();
}

TEST_F(StereoHandoffTest, ZeroSizedEyeDropsTheHandOver) {
  recorder_.packet = packet(3, kStereoModeFlat, 0, 24, 0, 24);
  StereoFrameState state;
  begin_stereo_frame(state, kTag);
  ASSERT_TRUE(state.valid);
  LogCapture capture;
  const auto encoder = new_encoder();
  StereoHandoverResult result;
  hand_over(result, encoder, state, 1, kTag);
  submit_and_wait(encoder);
  EXPECT_FALSE(result.handed);
  EXPECT_EQ(recorder_.frame_calls, 0);
  const auto line = capture.find("Stereo packet 3 eye 0 has no usable size (0x24); dropped");
  ASSERT_TRUE(line.has_value()) << capture.all();
  EXPECT_EQ(line->level, static_cast<uint32_t>(kLogWarning));
  run_xr_post_submit_hook(result);
  EXPECT_EQ(recorder_.post_calls, 0);
}

TEST_F(StereoHandoffTest, RefusedOrInvalidFramesGetNoPostSubmitHook) {
  recorder_.packet = packet(4, kStereoModeFlat, 8, 8, 8, 8);
  recorder_.accept = false;
  StereoFrameState state;
  begin_stereo_frame(state, kTag);
  const auto encoder = new_encoder();
  StereoHandoverResult result;
  hand_over(result, encoder, state, 1, kTag);
  EXPECT_EQ(recorder_.frame_calls, 1);
  EXPECT_FALSE(result.handed);
  run_xr_post_submit_hook(result);
  EXPECT_EQ(recorder_.post_calls, 0);

  hand_over(result, encoder, StereoFrameState{}, 2, kTag);
  EXPECT_EQ(recorder_.frame_calls, 1);
  submit_and_wait(encoder);
}

TEST_F(StereoHandoffTest, ScreenTargetsFollowSizeAndSurfaceFormat) {
  const WGPUTextureFormat surface = webgpu::render_config.format;
  const WGPUTextureFormat other =
      surface == WGPUTextureFormat_BGRA8Unorm ? WGPUTextureFormat_RGBA8Unorm : WGPUTextureFormat_BGRA8Unorm;
  LogCapture capture;
  ASSERT_TRUE(ensure_eye_screen_target(0, 16, 8));
  const WGPUTexture first = eye_screen_target(0).texture;
  ASSERT_TRUE(ensure_eye_screen_target(0, 16, 8));
  EXPECT_EQ(eye_screen_target(0).texture.get(), first);
  EXPECT_EQ(capture.count("Stereo eye 0 screen target 16x8"), 1);
  webgpu::render_config.format = other;
  ASSERT_TRUE(ensure_eye_screen_target(0, 16, 8));
  webgpu::render_config.format = surface;
  EXPECT_NE(eye_screen_target(0).texture.get(), first);
  EXPECT_EQ(eye_screen_target(0).format, other);
  EXPECT_FALSE(ensure_eye_screen_target(1, 0, 8));

  reset_stereo();
  EXPECT_FALSE(eye_screen_target(0).texture);
  EXPECT_EQ(eye_screen_target(0).size.width, 0u);
  EXPECT_EQ(eye_screen_target(0).size.height, 1u);
}

TEST_F(StereoHandoffTest, ScreenAspectFollowsThePresentSource) {
  webgpu::resize_targets(64, 32, 64, 32, true);
  float a = 0.0f;
  float b = 0.0f;
  ASSERT_TRUE(screen_aspect(&a, &b));
  EXPECT_FLOAT_EQ(a, 2.0f);
  EXPECT_FLOAT_EQ(b, 2.0f);
  EXPECT_TRUE(screen_aspect(nullptr, nullptr));
}

// Frame begin asks for the packet and gives the checked state to the recorder; frame end carries
// it (headless frames are not rendered, so nothing is handed over).
TEST_F(StereoHandoffTest, KitFrameBeginTakesThePacketForTheRecorder) {
  gfx::initialize();
  recorder_.packet = packet(61, kStereoModeStereo, 16, 16, 16, 16);
  ASSERT_TRUE(ruvive::begin_frame(kTag));
  StereoFrameState recorded;
  copy_stereo_state(recorded);
  EXPECT_TRUE(recorded.valid);
  EXPECT_TRUE(recorded.stereo);
  EXPECT_EQ(recorded.packet_id, 61u);
  ruvive::end_frame(kTag);
  render_worker::wait_idle();
  EXPECT_EQ(recorder_.frame_calls, 0);

  set_xr_frame_hook(nullptr, nullptr);
  ASSERT_TRUE(ruvive::begin_frame(kTag));
  copy_stereo_state(recorded);
  EXPECT_FALSE(recorded.valid);
  ruvive::end_frame(kTag);
  gfx::shutdown();
}

}  // namespace
}  // namespace ruvive::gfx
