// GX scenes on the CPU driver: GX calls made inside a recorded frame go through the command
// stream, the processor, draw submission and recording, and are replayed into the EFB, whose top
// left 32 x 32 pixels are read back and compared with the expected image (2 per channel). The
// scenes: direct vertices, positions and colours by 8-bit index, positions by 16-bit index, the
// konst and register TEV inputs, blending with an alpha test, and depth in both orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "fifo.hpp"
#include "gfx/frame_cycle.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/gfx.hpp"
#include "gfx/overdraw.hpp"
#include "gfx/frame_buffer_sizes.hpp"
#include "gfx/resident_store.hpp"
#include "kit_config.hpp"
#include "gx/command_processor.hpp"
#include "gx/draw_recording.hpp"
#include "gx/geometry_cache.hpp"
#include "gx/gx.hpp"
#include "gx/gx_vertex.hpp"
#include "gx/processor_state.hpp"
#include "gx/viewport_scale.hpp"
#include "render_worker.hpp"
#include "tests/fixtures/gpu_device.hpp"

namespace ruvive::gfx {
namespace {

using webgpu::Ref;

constexpr uint32_t kWidth = 640, kHeight = 480, kScene = 32;
using Image = std::array<uint32_t, kScene * kScene>;

void submit_present(WGPUCommandEncoder& encoder, AfterSubmitList callbacks) {
  const auto commands = Ref<WGPUCommandBuffer>::adopt(wgpuCommandEncoderFinish(encoder, nullptr));
  const WGPUCommandBuffer buffer = commands;
  wgpuQueueSubmit(webgpu::gpu_queue, 1, &buffer);
  for (auto& callback : callbacks) callback();
  note_present();
}

void fill(Image& image, int x0, int y0, int x1, int y1, uint32_t value) {
  for (int y = y0; y < y1; ++y) {
    for (int x = std::max(x0, 0); x < std::min(x1, int(kScene)); ++x) image[y * kScene + x] = value;
  }
}

// Vertex descriptors: position mode, colour mode (0 none).
void descriptors(uint32_t position, uint32_t colour) {
  GXClearVertexDescriptors();
  GXSetVertexDescriptor(9, position);
  if (colour != 0) GXSetVertexDescriptor(11, colour);
}

void colour_quad(float x0, float y0, float x1, float y1, float z, std::array<uint8_t, 4> c) {
  GXBegin(0x80, 0, 4);
  const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (const auto& p : corners) {
    GXWritePositionF32x3(p[0], p[1], z);
    GXWriteColorU8x4(c[0], c[1], c[2], c[3]);
  }
  GXEnd();
}

// A stage adding its four colour inputs' lerp, alpha from the rasterised alpha, into the previous
// register.
void tev_stage(uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  GXSetTevStageColorInputs(stage, a, b, c, d);
  GXSetTevStageAlphaInputs(stage, 7, 7, 7, 5);
  GXSetTevStageColorOperation(stage, 0, 0, 0, 1, 0);
  GXSetTevStageAlphaOperation(stage, 0, 0, 0, 1, 0);
}
void tev_inputs(uint32_t stage, uint32_t d) { tev_stage(stage, 15, 15, 15, d); }

void backdrop() {
  descriptors(1, 1);
  colour_quad(0, 0, 32, 32, -50, {0, 0, 0, 255});
}

// The state every scene starts from.
void common_state() {
  GXSetViewportRect(0, 0, 32, 32, 0, 1);
  GXSetScissorRect(0, 0, 32, 32);
  // Orthographic: top 0, bottom 32, left 0, right 32, near 1, far 100.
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
  GXSetVertexAttributeFormat(0, 9, 1, 4, 0);   // position XYZ f32
  GXSetVertexAttributeFormat(0, 11, 1, 5, 0);  // colour RGBA8
  GXSetVertexAttributeFormat(0, 13, 1, 4, 0);  // texture coordinate ST f32
  GXSetColorChannelCount(1);
  GXSetColorChannelControl(4, 0, 0, 1, 0, 0, 2);
  GXSetTexCoordGeneratorCount(0);
  GXSetTevStageCount(1);
  GXSetTevStageSources(0, 0xFF, 0xFF, 4);
  GXSetTevStagePreset(0, 4);  // pass the rasterised colour
}

struct Scene {
  const char* name;
  std::function<void()> draw;
  std::function<void(Image&)> expected;
};

// Little-endian arrays of the indexed scenes.
struct Arrays {
  std::vector<float> positions8;
  uint8_t colours8[12] = {1, 2, 3, 4, 255, 0, 0, 255, 0, 0, 255, 255};
  std::vector<float> positions16;
  Arrays() {
    const float p8[10][3] = {{900, 900, -5}, {900, -900, -5}, {2, 2, -5},   {14, 2, -5},  {14, 30, -5},
                             {2, 30, -5},    {18, 2, -5},     {30, 2, -5},  {30, 30, -5}, {18, 30, -5}};
    positions8.assign(&p8[0][0], &p8[0][0] + 30);
    positions16.resize(304 * 3);
    for (int i = 0; i < 304; ++i) {
      positions16[3 * i] = 900;
      positions16[3 * i + 1] = 900;
      positions16[3 * i + 2] = -5;
    }
    const float a[4][2] = {{16, 16}, {28, 16}, {28, 28}, {16, 28}};
    const float c[4][2] = {{4, 4}, {16, 4}, {16, 16}, {4, 16}};
    for (int i = 0; i < 4; ++i) {
      positions16[3 * (1 + i)] = a[i][0];
      positions16[3 * (1 + i) + 1] = a[i][1];
      positions16[3 * (256 + i)] = c[i][0];
      positions16[3 * (256 + i) + 1] = c[i][1];
    }
  }
};

std::vector<Scene> scenes(Arrays& arrays) {
  std::vector<Scene> out;
  out.push_back({"direct-vertices",
                 [] {
                   backdrop();
                   colour_quad(4, 4, 16, 16, -5, {255, 0, 0, 255});
                   colour_quad(16, 16, 28, 28, -5, {0, 255, 0, 255});
                 },
                 [](Image& e) {
                   fill(e, 4, 4, 16, 16, 0xFF0000);
                   fill(e, 16, 16, 28, 28, 0x00FF00);
                 }});
  out.push_back({"indexed8-pos-color",
                 [&arrays] {
                   backdrop();
                   descriptors(2, 2);
                   GXSetAttributeArray(9, arrays.positions8.data(), 120, 12, true);
                   GXSetAttributeArray(11, arrays.colours8, 12, 4, true);
                   GXBegin(0x80, 0, 8);
                   for (uint8_t p : {2, 3, 4, 5}) {
                     GXWritePositionIndex8(p);
                     GXWritePositionIndex8(1);
                   }
                   for (uint8_t p : {6, 7, 8, 9}) {
                     GXWritePositionIndex8(p);
                     GXWritePositionIndex8(2);
                   }
                   GXEnd();
                 },
                 [](Image& e) {
                   fill(e, 2, 2, 14, 30, 0xFF0000);
                   fill(e, 18, 2, 30, 30, 0x0000FF);
                 }});
  out.push_back({"indexed16-pos",
                 [&arrays] {
                   backdrop();
                   descriptors(3, 1);
                   GXSetAttributeArray(9, arrays.positions16.data(), 3648, 12, true);
                   GXBegin(0x80, 0, 8);
                   for (uint16_t p : {256, 257, 258, 259}) {
                     GXWritePositionIndex16(p);
                     GXWriteColorU8x4(0, 255, 0, 255);
                   }
                   for (uint16_t p : {1, 2, 3, 4}) {
                     GXWritePositionIndex16(p);
                     GXWriteColorU8x4(255, 0, 255, 255);
                   }
                   GXEnd();
                 },
                 [](Image& e) {
                   fill(e, 4, 4, 16, 16, 0x00FF00);
                   fill(e, 16, 16, 28, 28, 0xFF00FF);
                 }});
  out.push_back({"tev-konst-register",
                 [] {
                   backdrop();
                   descriptors(1, 1);
                   GXSetTevConstantColor(0, GXColor{10, 200, 90, 255});
                   GXSelectTevConstantColor(0, 0x0C);  // konst colour 0
                   tev_inputs(0, 14);                  // konst
                   colour_quad(0, 0, 16, 32, -5, {255, 255, 255, 255});
                   GXSetTevColorRegister(1, GXColor{250, 30, 130, 255});
                   tev_inputs(0, 2);  // register 0 colour
                   colour_quad(16, 0, 32, 32, -5, {255, 255, 255, 255});
                 },
                 [](Image& e) {
                   fill(e, 0, 0, 16, 32, 0x0AC85A);
                   fill(e, 16, 0, 32, 32, 0xFA1E82);
                 }});
  out.push_back({"tev-3-stage",
                 [] {
                   backdrop();
                   descriptors(1, 1);
                   GXSetTevStageCount(3);
                   GXSetTevConstantColor(1, GXColor{200, 100, 50, 255});
                   GXSetTevColorRegister(1, GXColor{0, 100, 200, 255});
                   for (uint32_t stage = 0; stage < 3; ++stage) GXSetTevStageSources(stage, 0xFF, 0xFF, 4);
                   GXSelectTevConstantColor(0, 0x0D);  // konst colour 1
                   tev_inputs(0, 14);
                   tev_stage(1, 15, 0, 10, 15);  // previous x raster
                   tev_stage(2, 0, 2, 13, 15);   // the average of previous and register 0
                   colour_quad(4, 4, 28, 28, -5, {255, 128, 0, 255});
                 },
                 [](Image& e) { fill(e, 4, 4, 28, 28, 0x644B64); }});
  out.push_back({"blend-alpha-compare",
                 [] {
                   descriptors(1, 1);
                   colour_quad(0, 0, 32, 32, -5, {0, 0, 255, 255});
                   GXSetBlendState(1, 4, 5, 0);
                   colour_quad(0, 0, 16, 32, -5, {255, 0, 0, 128});
                   GXSetBlendState(0, 4, 5, 0);
                   GXSetAlphaTest(4, 100, 0, 7, 0);  // greater than 100, and always
                   colour_quad(16, 0, 32, 16, -5, {0, 255, 0, 50});
                   colour_quad(16, 16, 32, 32, -5, {0, 255, 0, 200});
                 },
                 [](Image& e) {
                   fill(e, 0, 0, 32, 32, 0x0000FF);
                   fill(e, 0, 0, 16, 32, 0x7F007F);
                   fill(e, 16, 16, 32, 32, 0x00FF00);
                 }});
  out.push_back({"depth-both-orders",
                 [] {
                   backdrop();
                   GXSetDepthState(true, 3, true);
                   colour_quad(2, 2, 12, 30, -2, {0, 255, 0, 255});
                   colour_quad(4, 4, 14, 28, -8, {255, 0, 0, 255});
                   colour_quad(20, 4, 30, 28, -8, {255, 0, 0, 255});
                   colour_quad(18, 2, 28, 30, -2, {0, 255, 0, 255});
                 },
                 [](Image& e) {
                   fill(e, 4, 4, 14, 28, 0xFF0000);
                   fill(e, 20, 4, 30, 28, 0xFF0000);
                   fill(e, 2, 2, 12, 30, 0x00FF00);
                   fill(e, 18, 2, 28, 30, 0x00FF00);
                 }});
  // The first two scenes again, drawn as indexed triangles: the index list picks the corners.
  out.push_back({"indexed-triangles",
                 [] {
                   backdrop();
                   descriptors(1, 1);
                   const uint16_t indices[12] = {0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4};
                   GXBeginIndexed(0, 8, indices, 12);
                   const float corners[8][2] = {{4, 4},   {16, 4},  {16, 16}, {4, 16},
                                                {16, 16}, {28, 16}, {28, 28}, {16, 28}};
                   for (int i = 0; i < 8; ++i) {
                     GXWritePositionF32x3(corners[i][0], corners[i][1], -5);
                     GXWriteColorU8x4(i < 4 ? 255 : 0, i < 4 ? 0 : 255, 0, 255);
                   }
                   GXEnd();
                 },
                 [](Image& e) {
                   fill(e, 4, 4, 16, 16, 0xFF0000);
                   fill(e, 16, 16, 28, 28, 0x00FF00);
                 }});
  return out;
}

#define ASSERT_TRUE_OR_EMPTY(condition) \
  if (!(condition)) {                   \
    ADD_FAILURE() << #condition;        \
    return Image{};                     \
  }

class GxScenesGpu : public ::testing::Test {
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
    gx::fifo::shutdown();  // no processor thread: publishing interprets on this thread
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
  // One frame drawing the scene; the top-left 32 x 32 pixels as 0xRRGGBB.
  Image render(const Scene& scene) {
    ASSERT_TRUE_OR_EMPTY(begin_frame());
    common_state();
    scene.draw();
    GXFlushState();
    gx::fifo::publish();
    finish();
    end_frame(submit_present);
    render_worker::wait_idle();
    const std::vector<uint8_t> pixels = testing::read_texture(webgpu::color_target.texture, kWidth, kHeight);
    Image out{};
    for (uint32_t y = 0; y < kScene; ++y) {
      for (uint32_t x = 0; x < kScene; ++x) {
        const auto p = testing::rgba_at(pixels, kWidth, x, y, WGPUTextureFormat_RGBA8Unorm);
        out[y * kScene + x] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      }
    }
    return out;
  }
  webgpu::RenderConfig saved_config_;
};

int worst_channel(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift : {16, 8, 0}) worst = std::max(worst, std::abs(int(a >> shift & 255) - int(b >> shift & 255)));
  return worst;
}

void expect_scenes(const std::function<Image(const Scene&)>& render, const char* mode) {
  Arrays arrays;
  for (const Scene& scene : scenes(arrays)) {
    const Image got = render(scene);
    Image expected{};
    scene.expected(expected);
    int mismatches = 0;
    std::string first;
    for (uint32_t i = 0; i < got.size(); ++i) {
      if (worst_channel(got[i], expected[i]) <= 2) continue;
      if (mismatches++ == 0) {
        first = fmt::format("({}, {}): got {:06X}, expected {:06X}", i % kScene, i / kScene, got[i], expected[i]);
      }
    }
    EXPECT_EQ(mismatches, 0) << scene.name << " (" << mode << "): first at " << first;
  }
}

TEST_F(GxScenesGpu, TextureFreeScenesMatchTheirExpectedImages) {
  expect_scenes([this](const Scene& scene) { return render(scene); }, "as sent");
  // The same scenes with indexed attributes resolved on the CPU.
  gx::request_deindex_vertices(true);
  gx::command_processor_end_frame();
  expect_scenes([this](const Scene& scene) { return render(scene); }, "de-indexed");
  gx::request_deindex_vertices(false);
  gx::command_processor_end_frame();
}

// A list of indexed quads (positions and colours by 8-bit index) drawn the plain way, through the
// geometry cache (a miss, then hits), kept resident, and through a cache too small to hold it: each
// picture equals the in-place one, and that one the expected image.
TEST_F(GxScenesGpu, CachedAndResidentListsDrawTheSamePicture) {
  Arrays arrays;
  alignas(32) static uint8_t list[512];
  GXOpenDisplayList(list, sizeof list);
  GXBegin(0x80, 0, 8);
  for (uint8_t p : {2, 3, 4, 5, 6, 7, 8, 9}) {
    GXWritePositionIndex8(p);
    GXWritePositionIndex8(p < 6 ? 1 : 2);
  }
  GXEnd();
  const uint32_t size = GXCloseDisplayList();
  ASSERT_GT(size, 0u);
  const auto setup = [&arrays] {
    backdrop();
    descriptors(2, 2);
    GXSetAttributeArray(9, arrays.positions8.data(), 120, 12, true);
    GXSetAttributeArray(11, arrays.colours8, 12, 4, true);
  };
  Image expected{};
  fill(expected, 2, 2, 14, 30, 0xFF0000);
  fill(expected, 18, 2, 30, 30, 0x0000FF);
  const auto check = [&expected](const Image& got, const char* how) {
    int mismatches = 0;
    for (uint32_t i = 0; i < got.size(); ++i) mismatches += worst_channel(got[i], expected[i]) > 2 ? 1 : 0;
    EXPECT_EQ(mismatches, 0) << how;
  };
  check(render({"in place", [&] { setup(); GXRunDisplayList(list, size); }, nullptr}), "in place");

  gx::request_deindex_vertices(true);
  gx::command_processor_end_frame();
  check(render({"in place", [&] { setup(); GXRunDisplayList(list, size); }, nullptr}), "de-indexed in place");
  const auto cached = [&] {
    setup();
    GXRuviveRunCachedDisplayList(7, list, size);
  };
  check(render({"cached", cached, nullptr}), "cache miss");
  EXPECT_EQ(gx::geometry_cache_stats().entries, 1u);
  const uint64_t hits = gx::geometry_cache_counters().hits;
  check(render({"cached", cached, nullptr}), "cache hit");
  EXPECT_EQ(gx::geometry_cache_counters().hits, hits + 1);
  GXRuviveForgetCachedGeometry(7);
  gx::set_geometry_cache_size_for_testing(64);  // smaller than the list's 8 vertices of 16 bytes
  check(render({"cached", cached, nullptr}), "cache full");
  EXPECT_EQ(gx::geometry_cache_stats().entries, 0u);
  gx::set_geometry_cache_size_for_testing(~uint64_t{0});
  gx::request_deindex_vertices(false);
  gx::command_processor_end_frame();

  // Resident geometry needs its buffer regions: graphics start again with a budget for them.
  render_worker::wait_idle();
  gx::reset_draw_state();
  shutdown();
  const uint32_t budget = kit_config().frameBufferBudgetMiB;
  kit_config().frameBufferBudgetMiB = 16;
  initialize();
  gx::reset_draw_state();
  GXInitialize(nullptr, 0);
  ASSERT_NE(resident_range(0) >> 32, 0u);
  bool retained = false;
  const auto resident = [&] {
    setup();
    if (!retained) GXRuviveRetainDisplayList(list, size);
    retained = true;
    GXRunDisplayList(list, size);
  };
  check(render({"resident", resident, nullptr}), "resident, first call");
  check(render({"resident", resident, nullptr}), "resident");
  const gfx::ResidentEntry* entry = gfx::find_resident(reinterpret_cast<uintptr_t>(list));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->recordedDraws.size(), 1u) << "drawn from the resident buffers";
  check(render({"released", [&] { setup(); GXRuviveReleaseDisplayList(list); GXRunDisplayList(list, size); }, nullptr}),
        "released");
  EXPECT_EQ(gfx::find_resident(reinterpret_cast<uintptr_t>(list)), nullptr);
  kit_config().frameBufferBudgetMiB = budget;
}

// RUVIVE_OVERDRAW: the 240th frame measures each GX draw of its EFB pass with an occlusion query
// and writes one row per draw; three joined quads of 32 x 32, 12 x 12 and 12 x 12 pixels cover
// 1,312 samples.
TEST_F(GxScenesGpu, OverdrawCaptureWritesItsTableAtFrame240) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zk2_overdraw_gpu_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "overdraw.tsv").string();
  set_overdraw_path_for_testing(path);
  const auto present = [](WGPUCommandEncoder& encoder, AfterSubmitList callbacks) {
    overdraw_resolve(encoder);
    submit_present(encoder, std::move(callbacks));
    overdraw_collect();
  };
  const auto scene = [] {
    backdrop();
    colour_quad(4, 4, 16, 16, -5, {255, 0, 0, 255});
    colour_quad(16, 16, 28, 28, -5, {0, 255, 0, 255});
  };
  for (uint32_t frame = 1; frame <= kOverdrawInterval; ++frame) {
    ASSERT_TRUE(begin_frame());
    common_state();
    scene();
    GXFlushState();
    gx::fifo::publish();
    finish();
    end_frame(present);
    render_worker::wait_idle();
    if (frame < kOverdrawInterval) ASSERT_FALSE(std::filesystem::exists(path)) << "frame " << frame;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline) {
    overdraw_collect();  // the render worker is idle
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line.rfind("pass\twidth\theight\tmsaa\tdraw\tsamples\tpipeline", 0), 0u);
  uint64_t samples = 0;
  int rows = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
      const size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    ASSERT_EQ(fields.size(), 17u) << line;
    samples += std::stoull(fields[5]);
    EXPECT_NE(fields[7], "?") << "GX draws have a described pipeline";
    ++rows;
  }
  EXPECT_GE(rows, 1);
  EXPECT_EQ(samples, 1312u);
  set_overdraw_path_for_testing(std::nullopt);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace ruvive::gfx
