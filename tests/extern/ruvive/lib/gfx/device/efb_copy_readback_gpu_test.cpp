// EFB copy read-backs on the CPU driver: a GX clear and draw, a texture copy and the engine's
// read-back command in one frame; a frame or two later the requester's buffer holds the copy in
// the GX format and its sequence word went up by two.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "fifo.hpp"
#include "gfx/depth_peek.hpp"
#include "gfx/efb_copy.hpp"
#include "gfx/frame_cycle.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/scan_peek.hpp"
#include "gfx/gfx.hpp"
#include "gx/command_processor.hpp"
#include "gx/draw_recording.hpp"
#include "gx/gx.hpp"
#include "gfx/gx_pixel_api.hpp"
#include "gx/viewport_scale.hpp"
#include "render_worker.hpp"
#include "tests/fixtures/gpu_device.hpp"

namespace ruvive::gfx {
namespace {

using webgpu::Ref;

constexpr uint32_t kWidth = 640, kHeight = 480;

using ruvive::testing::submit_present;

void quad_state() {
  GXSetViewportRect(0, 0, kWidth, kHeight, 0, 1);
  GXSetScissorRect(0, 0, kWidth, kHeight);
  const float l = 0, r = 32, t = 0, b = 32, n = 1, f = 100;
  const float projection[4][4] = {{2 / (r - l), 0, 0, -(r + l) / (r - l)},
                                  {0, 2 / (t - b), 0, -(t + b) / (t - b)},
                                  {0, 0, -1 / (f - n), -f / (f - n)},
                                  {0, 0, 0, 1}};
  GXSetProjectionMatrix(projection, 1);
  const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  GXLoadPositionMatrix(identity, 0);
  GXSelectMatrixSlot(0);
  GXSetCullFaces(0);
  GXSetFogParameters(0, 0, 0, 0, 0, GXColor{0, 0, 0, 0});
  GXSetBlendState(0, 4, 5, 0);
  GXSetDepthState(false, 7, false);
  GXSetAlphaTest(7, 0, 0, 7, 0);
  GXSetColorWrite(true);
  GXSetAlphaWrite(true);
  GXSetVertexAttributeFormat(0, 9, 1, 4, 0);
  GXSetVertexAttributeFormat(0, 11, 1, 5, 0);
  GXSetColorChannelCount(1);
  GXSetColorChannelControl(4, 0, 0, 1, 0, 0, 2);
  GXSetTexCoordGeneratorCount(0);
  GXSetTevStageCount(1);
  GXSetTevStageSources(0, 0xFF, 0xFF, 4);
  GXSetTevStagePreset(0, 4);
  GXClearVertexDescriptors();
  GXSetVertexDescriptor(9, 1);
  GXSetVertexDescriptor(11, 1);
}

// A quad over the top-left 32 x 32 pixels of the EFB, in the given colour.
void colour_quad(GXColor c) {
  GXBegin(0x80, 0, 4);
  const float corners[4][2] = {{0, 0}, {32, 0}, {32, 32}, {0, 32}};
  for (const auto& p : corners) {
    GXWritePositionF32x3(p[0], p[1], -5);
    GXWriteColorU8x4(c.r, c.g, c.b, c.a);
  }
  GXEnd();
}

class EfbCopyReadbackGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::ensure_gpu_device());
    saved_config_ = webgpu::render_config;
    webgpu::render_config.format = WGPUTextureFormat_RGBA8Unorm;
    webgpu::render_config.depthFormat = WGPUTextureFormat_Depth32Float;
    webgpu::render_config.msaaSamples = 1;
    initialize();
    webgpu::color_target = webgpu::create_render_texture(kWidth, kHeight, false, WGPUTextureFormat_RGBA8Unorm);
    webgpu::depth_target = webgpu::create_depth_texture(kWidth, kHeight);
    gx::fifo::set_interpreter(nullptr);
    gx::fifo::init();
    gx::fifo::shutdown();
    gx::reset_draw_state();
    gx::set_synchronous_pipelines(true);
    GXInitialize(nullptr, 0);
  }
  void TearDown() override {
    gx::set_synchronous_pipelines(false);
    render_worker::wait_idle();
    gx::reset_draw_state();
    shutdown();
    webgpu::color_target = {};
    webgpu::depth_target = {};
    webgpu::render_config = saved_config_;
  }
  // One frame: the quad, then a 32 x 32 copy in `format` whose read-back goes to `buffer`.
  void copy_frame(GXColor colour, uint32_t format, std::vector<uint8_t>& buffer, uint32_t* sequence,
                  void* destination) {
    ASSERT_TRUE(begin_frame());
    quad_state();
    colour_quad(colour);
    GXSetTextureCopySource(0, 0, 32, 32);
    GXSetTextureCopyTarget(32, 32, format, 0);
    GXRuviveRequestEfbCopyReadback(buffer.data(), sequence, uint32_t(buffer.size()));
    GXCopyToTexture(destination, 0);
    GXFlushState();
    gx::fifo::publish();
    finish();
    end_frame(submit_present);
    render_worker::wait_idle();
  }
  static bool wait_for(const uint32_t* sequence, uint32_t value) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::atomic_ref<const uint32_t>(*sequence).load() != value) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      wgpuInstanceProcessEvents(webgpu::gpu_instance);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  webgpu::RenderConfig saved_config_;
};

TEST_F(EfbCopyReadbackGpu, CopiesReachMainMemoryInTheirFormat) {
  struct Case {
    const char* name;
    GXColor colour;
    uint32_t format;
    std::vector<uint8_t> texel;
  };
  const Case cases[] = {
      {"RGB565 red", {255, 0, 0, 255}, 4, {0xF8, 0x00}},
      {"RGB565 blue", {0, 0, 255, 255}, 4, {0x00, 0x1F}},
      // Converted on the GPU first, then read as they are (not converted twice).
      {"I8 white", {255, 255, 255, 255}, 1, {235}},
      {"I8 black", {0, 0, 0, 255}, 1, {16}},
      {"A8 of an EFB without alpha is opaque", {10, 20, 30, 0}, 39, {255}},
      {"R8", {11, 22, 33, 255}, 40, {11}},
      {"G8", {11, 22, 33, 255}, 41, {22}},
      {"B8", {11, 22, 33, 255}, 42, {33}},
  };
  alignas(32) static uint8_t destination[32 * 32 * 2];
  for (const Case& c : cases) {
    std::vector<uint8_t> buffer(32 * 32 * c.texel.size(), 0x55);
    alignas(4) static uint32_t sequence;
    sequence = 0;
    const uint64_t before = efb_copy::deliveries();
    copy_frame(c.colour, c.format, buffer, &sequence, destination);
    ASSERT_TRUE(wait_for(&sequence, 2)) << c.name << ": sequence " << sequence;
    EXPECT_EQ(efb_copy::deliveries(), before + 1);
    for (size_t t = 0; t < 32 * 32; ++t) {
      for (size_t b = 0; b < c.texel.size(); ++b) {
        ASSERT_EQ(buffer[t * c.texel.size() + b], c.texel[b]) << c.name << " texel " << t;
      }
    }
  }
}

// The console's Z read through a whole frame: the request rides on the GX stream into the pass,
// the replay peeks the pass's depth, and a frame later reads see the quad and the cleared depth.
TEST_F(EfbCopyReadbackGpu, ZReadsSeeTheFrameDepth) {
  if (!depth_peek::enabled()) GTEST_SKIP() << "no depth peek on this device";
  depth_peek::reset();
  ASSERT_TRUE(begin_frame());
  quad_state();
  GXSetViewportRect(0, 0, 32, 32, 0, 1);  // the quad covers the top-left 32 x 32 pixels
  GXSetDepthState(true, 7, true);
  colour_quad({255, 255, 255, 255});
  uint32_t ignored = 0;
  GXRuvivePeekDepth(0, 0, &ignored);
  GXFlushState();
  gx::fifo::publish();
  finish();
  end_frame(submit_present);
  render_worker::wait_idle();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  uint32_t inside = 0, outside = 0;
  while (!depth_peek::read_value(100, 100, &outside)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no depth arrived";
    wgpuInstanceProcessEvents(webgpu::gpu_instance);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(depth_peek::read_value(10, 10, &inside));
  EXPECT_EQ(outside, 0xFFFFFFu);  // cleared: far
  EXPECT_LT(inside, 0xFFFFFFu);   // the quad
  EXPECT_FALSE(depth_peek::is_requested());
}

// The scan visor's read: ids drawn into the EFB alpha reach the requester's cells a frame or two
// later, with the GX depth of each cell (the quad's, or far where nothing was drawn); the counter
// goes up by two. The rectangle reaches past the 32 x 32 quad.
TEST_F(EfbCopyReadbackGpu, ScanPeekDeliversIdsAndDepth) {
  constexpr uint32_t kCells = 16;
  alignas(4) static uint8_t ids[kCells * kCells];
  alignas(4) static uint16_t high[kCells * kCells];
  alignas(4) static uint8_t low[kCells * kCells];
  alignas(4) static uint32_t sequence;
  std::memset(ids, 0xAA, sizeof ids);
  std::memset(high, 0xAA, sizeof high);
  std::memset(low, 0xAA, sizeof low);
  sequence = 0;
  const uint64_t before = scan_peek::deliveries();
  ASSERT_TRUE(begin_frame());
  quad_state();
  GXSetPixelFmt(1, 0);  // an EFB with alpha, where the ids are drawn
  GXSetViewportRect(0, 0, 32, 32, 0, 1);  // the quad covers the top-left 32 x 32 pixels
  GXSetDepthState(true, 7, true);
  colour_quad({255, 255, 255, 77});
  GXRuviveRequestScanPeek(24, 24, kCells, kCells, ids, high, low, &sequence);
  GXFlushState();
  gx::fifo::publish();
  finish();
  end_frame(submit_present);
  render_worker::wait_idle();
  ASSERT_TRUE(wait_for(&sequence, 2)) << "sequence " << sequence;
  EXPECT_EQ(scan_peek::deliveries(), before + 1);
  const auto z24 = [&](uint32_t cell) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&high[cell]);
    return uint32_t(bytes[0]) << 16 | uint32_t(bytes[1]) << 8 | low[cell];
  };
  for (uint32_t y = 0; y < kCells; ++y) {
    for (uint32_t x = 0; x < kCells; ++x) {
      const uint32_t cell = y * kCells + x;
      const bool inside = x < 8 && y < 8;  // pixels 24 to 31
      EXPECT_EQ(ids[cell], inside ? 77 : 255) << x << "," << y;  // outside: the cleared EFB's alpha
      if (inside) {
        EXPECT_LT(z24(cell), 0xFFFFFFu) << x << "," << y;
      } else {
        EXPECT_EQ(z24(cell), 0xFFFFFFu) << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace ruvive::gfx
