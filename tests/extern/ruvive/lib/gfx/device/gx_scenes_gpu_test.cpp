// GX scenes on the CPU driver: GX calls made inside a recorded frame go through the command
// stream, the processor, draw submission and recording, and are replayed into the EFB, whose top
// left 32 x 32 pixels are read back and compared with the expected image (2 per channel). The
// scenes: direct vertices, positions and colours by 8-bit index, positions by 16-bit index, the
// konst and register TEV inputs, blending with an alpha test, and depth in both orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fifo.hpp"
#include "gfx/frame_cycle.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/gfx.hpp"
#include "gx/command_processor.hpp"
#include "gx/draw_recording.hpp"
#include "gx/gx.hpp"
#include "gx/gx_vertex.hpp"
#include "gx/processor_state.hpp"
#include "gx/texture_objects.hpp"
#include "gx/viewport_scale.hpp"
#include "render_worker.hpp"
#include "webgpu/gpu/gpu.hpp"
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

// Textured scenes: texture objects resolved by the draw path and sampled (nearest, clamped).
void texture_stage() {
  GXSetTexCoordGeneratorCount(1);
  GXSetTexCoordGenerator(0, 1, 4, 60, 0, 125);  // 2x4 from texture coordinate 0, identity
  GXSetTevStageSources(0, 0, 0, 4);
  GXSetTevStagePreset(0, 3);  // replace: the texture colour
}

void bind_texture(GXTextureObject& object) {
  GXSetTextureObjectFilter(&object, 0, 0, 0.0f, 0.0f, 0.0f, false, false, 0);
  GXBindTextureObject(&object, 0);
}

void textured_quad(float x0, float y0, float x1, float y1) {
  GXClearVertexDescriptors();
  GXSetVertexDescriptor(9, 1);
  GXSetVertexDescriptor(11, 1);
  GXSetVertexDescriptor(13, 1);
  GXBegin(0x80, 0, 4);
  const float corners[4][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1}, {x0, y1, 0, 1}};
  for (const auto& c : corners) {
    GXWritePositionF32x3(c[0], c[1], -5);
    GXWriteColorU8x4(255, 255, 255, 255);
    GXWriteTexCoordF32x2(c[2], c[3]);
  }
  GXEnd();
}

// The 8 x 8 textures of the grey, intensity and compressed scene, in the console's layouts.
struct SampleTextures {
  alignas(32) uint8_t ia8[128];
  alignas(32) uint8_t i8[64];
  alignas(32) uint8_t cmpr[32];
  SampleTextures() {
    for (uint32_t y = 0; y < 8; ++y) {
      for (uint32_t x = 0; x < 8; ++x) {
        const uint8_t grey = uint8_t(30 * x + 4 * y);
        const uint32_t tile = (y / 4) * 2 + x / 4, inTile = (y % 4) * 4 + x % 4;
        ia8[(tile * 16 + inTile) * 2] = 255;
        ia8[(tile * 16 + inTile) * 2 + 1] = grey;
        i8[y * 8 + x] = grey;  // 8 x 4 tiles: the rows lie in order
      }
    }
    const uint8_t indices[4] = {0x00, 0x55, 0x1B, 0xFF};
    for (int b = 0; b < 4; ++b) {
      uint8_t* block = cmpr + 8 * b;
      block[0] = 0xF8;
      block[1] = 0x00;
      block[2] = 0x00;
      block[3] = 0x1F;
      for (int row = 0; row < 4; ++row) block[4 + row] = indices[b];
    }
  }
};

void expect_grey_and_cmpr(Image& e, bool bc) {
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      const uint32_t tx = (x % 16) / 2, ty = y / 2, grey = 30 * tx + 4 * ty;
      e[y * kScene + x] = grey << 16 | grey << 8 | grey;
    }
  }
  for (int y = 16; y < 32; ++y) {
    for (int x = 0; x < 16; ++x) {
      const int tx = x / 2, ty = (y - 16) / 2;
      uint32_t v;
      if (ty < 4) {
        v = tx < 4 ? 0xFF0000 : 0x0000FF;
      } else {
        v = tx == 0 ? 0xFF0000 : tx == 1 ? 0x0000FF : tx == 2 ? (bc ? 0xAA0055 : 0x9F005F) : (bc ? 0x5500AA : 0x5F009F);
      }
      e[y * kScene + x] = v;
    }
  }
}

// Index images of 8 x 8 texels holding (x + y) mod 4, in the console's layouts.
std::vector<uint8_t> index_texture(uint32_t format) {
  std::vector<uint8_t> out;
  auto index = [](uint32_t x, uint32_t y) { return uint8_t((x + y) & 3); };
  if (format == 8) {  // C4: one 8 x 8 tile, two texels a byte
    for (uint32_t y = 0; y < 8; ++y) {
      for (uint32_t x = 0; x < 8; x += 2) out.push_back(uint8_t(index(x, y) << 4 | index(x + 1, y)));
    }
  } else if (format == 9) {  // C8: 8 x 4 tiles
    for (uint32_t y = 0; y < 8; ++y) {
      for (uint32_t x = 0; x < 8; ++x) out.push_back(index(x, y));
    }
  } else {  // C14X2: 4 x 4 tiles, big-endian 16-bit
    for (uint32_t ty = 0; ty < 8; ty += 4) {
      for (uint32_t tx = 0; tx < 8; tx += 4) {
        for (uint32_t y = ty; y < ty + 4; ++y) {
          for (uint32_t x = tx; x < tx + 4; ++x) {
            out.push_back(0);
            out.push_back(index(x, y));
          }
        }
      }
    }
  }
  return out;
}

struct PaletteScene {
  const char* name;
  uint32_t tlutFormat;
  uint16_t entries[4];
  uint32_t colours[4];
};
const PaletteScene kPaletteScenes[] = {
    {"IA8", 0, {0xFF10, 0xFF80, 0x40FF, 0xFF00}, {0x101010, 0x808080, 0xFFFFFF, 0x000000}},
    {"RGB565", 1, {0xF800, 0x07E0, 0x001F, 0xFFFF}, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}},
    {"RGB5A3", 2, {0xFC00, 0x83E0, 0x0F0F, 0x7000}, {0xFF0000, 0x00FF00, 0xFF00FF, 0x000000}},
};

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

// Renders the scene and expects its image within `tolerance` per channel.
void expect_scene(const std::function<Image(const Scene&)>& render, const Scene& scene, const char* mode,
                  int tolerance = 2) {
  const Image got = render(scene);
  Image expected{};
  scene.expected(expected);
  int mismatches = 0;
  std::string first;
  for (uint32_t i = 0; i < got.size(); ++i) {
    if (worst_channel(got[i], expected[i]) <= tolerance) continue;
    if (mismatches++ == 0) {
      first = fmt::format("({}, {}): got {:06X}, expected {:06X}", i % kScene, i / kScene, got[i], expected[i]);
    }
  }
  EXPECT_EQ(mismatches, 0) << scene.name << " (" << mode << "): first at " << first;
}

void expect_scenes(const std::function<Image(const Scene&)>& render, const char* mode) {
  Arrays arrays;
  for (const Scene& scene : scenes(arrays)) expect_scene(render, scene, mode);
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

TEST_F(GxScenesGpu, TexturedScenesSampleTheirTextureObjects) {
  const bool bc = has_texture_compression_bc;
  static SampleTextures textures;
  for (const bool useBc : {true, false}) {
    if (useBc && !bc) continue;
    has_texture_compression_bc = useBc;  // as RUVIVE_NO_BC leaves it
    gx::reset_texture_state();
    const Scene scene{useBc ? "texture-ia8-i8-cmpr (BC)" : "texture-ia8-i8-cmpr (CPU)",
                      [] {
                        backdrop();
                        texture_stage();
                        GXTextureObject ia8, i8, cmpr;
                        GXInitTextureObject(&ia8, textures.ia8, 8, 8, 3, 0, 0, false);
                        GXInitTextureObject(&i8, textures.i8, 8, 8, 1, 0, 0, false);
                        GXInitTextureObject(&cmpr, textures.cmpr, 8, 8, 14, 0, 0, false);
                        bind_texture(ia8);
                        textured_quad(0, 0, 16, 16);
                        bind_texture(i8);
                        textured_quad(16, 0, 32, 16);
                        bind_texture(cmpr);
                        textured_quad(0, 16, 16, 32);
                      },
                      [useBc](Image& e) { expect_grey_and_cmpr(e, useBc); }};
    expect_scene([this](const Scene& s) { return render(s); }, scene, "sampled");
  }
  has_texture_compression_bc = bc;
}

TEST_F(GxScenesGpu, IndexedTexturesThroughEachPaletteFormatAreExact) {
  static std::vector<uint8_t> indices[3] = {index_texture(8), index_texture(9), index_texture(10)};
  for (const PaletteScene& p : kPaletteScenes) {
    alignas(32) static uint8_t palette[32];
    for (int i = 0; i < 4; ++i) {
      palette[2 * i] = uint8_t(p.entries[i] >> 8);
      palette[2 * i + 1] = uint8_t(p.entries[i]);
    }
    gx::reset_texture_state();
    const Scene scene{p.name,
                      [&p] {
                        backdrop();
                        texture_stage();
                        GXPaletteObject tlut;
                        GXInitPaletteObject(&tlut, palette, p.tlutFormat, 4);
                        GXBindPaletteObject(&tlut, 0);
                        const float quads[3][4] = {{0, 0, 16, 16}, {16, 0, 32, 16}, {0, 16, 16, 32}};
                        for (uint32_t k = 0; k < 3; ++k) {
                          GXTextureObject object;
                          GXInitIndexedTextureObject(&object, indices[k].data(), 8, 8, 8 + k, 0, 0, false, 0);
                          bind_texture(object);
                          textured_quad(quads[k][0], quads[k][1], quads[k][2], quads[k][3]);
                        }
                      },
                      [&p](Image& e) {
                        for (int y = 0; y < 32; ++y) {
                          for (int x = 0; x < 32; ++x) {
                            if (x >= 16 && y >= 16) continue;
                            const uint32_t tx = (x % 16) / 2, ty = (y % 16) / 2;
                            e[y * kScene + x] = p.colours[(tx + ty) & 3];
                          }
                        }
                      }};
    expect_scene([this](const Scene& s) { return render(s); }, scene, "exact", 0);
  }
}

}  // namespace
}  // namespace ruvive::gfx
