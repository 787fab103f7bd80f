// GX scenes on the CPU driver: GX calls made inside a recorded frame go through the command
// stream, the processor, draw submission and recording, and are replayed into the EFB, whose top
// left 32 x 32 pixels are read back and compared with the expected image (2 per channel). The
// scenes: direct vertices, positions and colours by 8-bit index, positions by 16-bit index, the
// konst and register TEV inputs, blending with an alpha test, and depth in both orders.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <unistd.h>

#include "fifo.hpp"
#include "gfx/frame_cycle.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/frame_statistics.hpp"
#include "gfx/gfx.hpp"
#include "gfx/gpu_selftest.hpp"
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
#include "gx/texture_objects.hpp"
#include "gx/viewport_scale.hpp"
#include "render_worker.hpp"
#include "webgpu/gpu/gpu.hpp"
#include "tests/fixtures/gpu_device.hpp"
#include "tests/fixtures/gx_scenes.hpp"

namespace ruvive::gfx {
namespace {

using fixtures::GxScene;
using fixtures::GxSceneImage;
using fixtures::kGxSceneSize;

constexpr uint32_t kWidth = 640, kHeight = 480, kScene = fixtures::kGxSceneSize;
using Image = GxSceneImage;
using Scene = GxScene;
using Arrays = fixtures::GxSceneArrays;
using fixtures::worst_channel;
void backdrop() { fixtures::gx_scene_backdrop(); }
void descriptors(uint32_t position, uint32_t colour) { fixtures::gx_scene_descriptors(position, colour); }
void fill(Image& image, int x0, int y0, int x1, int y1, uint32_t value) {
  fixtures::gx_scene_fill(image, x0, y0, x1, y1, value);
}
void colour_quad(float x0, float y0, float x1, float y1, float z, std::array<uint8_t, 4> c) {
  fixtures::gx_scene_colour_quad(x0, y0, x1, y1, z, c);
}
void common_state() { fixtures::gx_scene_common_state(); }

using ruvive::testing::submit_present;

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


class GxScenesGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::ensure_gpu_device());
    fixtures::start_gx_scene_kit(kWidth, kHeight, WGPUTextureFormat_RGBA8Unorm, true);
  }
  void TearDown() override { fixtures::stop_gx_scene_kit(); }
  // One frame drawing the scene; the top-left 32 x 32 pixels as 0xRRGGBB.
  GxSceneImage render(const GxScene& scene) {
    if (!fixtures::draw_gx_scene_frame(scene.draw)) {
      ADD_FAILURE() << "no frame began";
      return GxSceneImage{};
    }
    return fixtures::read_gx_scene_image(kWidth, kHeight);
  }
};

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
  for (const Scene& scene : fixtures::texture_free_gx_scenes()) expect_scene(render, scene, mode);
}
TEST_F(GxScenesGpu, TextureFreeScenesMatchTheirExpectedImages) {
  expect_scenes([this](const GxScene& scene) { return render(scene); }, "as sent");
  // The same scenes with indexed attributes resolved on the CPU.
  gx::request_deindex_vertices(true);
  gx::command_processor_end_frame();
  expect_scenes([this](const GxScene& scene) { return render(scene); }, "de-indexed");
  gx::request_deindex_vertices(false);
  gx::command_processor_end_frame();
}

// The self-test's signed spot light: the angle attenuation clamps at zero while a negative distance
// attenuation keeps its sign, so the light subtracts (black), adds (white) or does nothing (the
// ambient grey); lit per vertex and per pixel.
TEST_F(GxScenesGpu, SignedSpotLightSubtractsAddsOrDoesNothing) {
  const SelfTestCase& spot = gpu_selftest_cases()[15];
  const Scene scene{spot.name, spot.draw, [&spot](Image& e) { spot.expected(e); }};
  expect_scene([this](const Scene& s) { return render(s); }, scene, "per vertex");
  gx::set_per_pixel_lighting(true);
  expect_scene([this](const Scene& s) { return render(s); }, scene, "per pixel");
  gx::set_per_pixel_lighting(false);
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
  // Native vertex input is on by default: those surfaces were read through the vertex buffer. The
  // same list kept in the storage layout (another surface) draws the same picture. The switch is
  // processor state; the processor is idle between frames.
  ASSERT_EQ(gx::g_processorState.nativeVertices, 1);
  gfx::set_frame_stats(true);
  gfx::reset_frame_statistics_for_tests(1);  // this frame prints no statistics, which would take the counts
  gx::take_draw_frame_stats();
  check(render({"cached", cached, nullptr}), "native cache hit");
  EXPECT_EQ(gx::take_draw_frame_stats().nativeDraws, 1u);
  gx::g_processorState.nativeVertices = 0;
  check(render({"cached", cached, nullptr}), "storage layout, miss");
  check(render({"cached", cached, nullptr}), "storage layout, hit");
  EXPECT_EQ(gx::take_draw_frame_stats().nativeDraws, 0u);
  EXPECT_EQ(gx::geometry_cache_stats().entries, 2u) << "one surface per layout";
  gx::g_processorState.nativeVertices = 1;
  gfx::set_frame_stats(false);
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

TEST_F(GxScenesGpu, TexturedScenesSampleTheirTextureObjects) {
  const bool bc = has_texture_compression_bc;
  const auto cases = gpu_selftest_cases();
  const auto sampled = std::find_if(cases.begin(), cases.end(), [](const SelfTestCase& c) {
    return std::string_view(c.name) == "texture-ia8-i8-cmpr";
  });
  ASSERT_NE(sampled, cases.end());
  for (const bool useBc : {true, false}) {
    if (useBc && !bc) continue;
    has_texture_compression_bc = useBc;  // as RUVIVE_NO_BC leaves it
    gx::reset_texture_state();
    // The GPU self-test's scene; its expected image follows the BC switch.
    const Scene scene{useBc ? "texture-ia8-i8-cmpr (BC)" : "texture-ia8-i8-cmpr (CPU)", sampled->draw,
                      sampled->expected};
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

// An R8 copy of the EFB (indices 1 and 2 drawn as red levels) bound as a C8 texture through two
// palettes in one frame: the GPU converts the copy, then each palette conversion reads the copy's
// indices, so the top half shows the first palette's entries and the bottom half the second's.
TEST_F(GxScenesGpu, EfbCopyAsC8TextureThroughTwoPalettes) {
  alignas(32) static uint8_t copy[32 * 32];
  alignas(32) static uint8_t first[8], second[8];
  const uint16_t first_entries[4] = {0x0000, 0xF800, 0x07E0, 0x0000};   // RGB565: -, red, green
  const uint16_t second_entries[4] = {0x0000, 0x001F, 0xFFFF, 0x0000};  // -, blue, white
  for (int i = 0; i < 4; ++i) {
    first[2 * i] = uint8_t(first_entries[i] >> 8);
    first[2 * i + 1] = uint8_t(first_entries[i]);
    second[2 * i] = uint8_t(second_entries[i] >> 8);
    second[2 * i + 1] = uint8_t(second_entries[i]);
  }
  gx::reset_texture_state();
  const Scene scene{"R8 copy through two palettes",
                    [] {
                      backdrop();
                      colour_quad(0, 0, 16, 32, -5, {1, 0, 0, 255});
                      colour_quad(16, 0, 32, 32, -5, {2, 0, 0, 255});
                      GXSetTextureCopySource(0, 0, 32, 32);
                      GXSetTextureCopyTarget(32, 32, 40, 0);  // R8
                      GXCopyToTexture(copy, 0);
                      texture_stage();
                      GXPaletteObject a, b;
                      GXInitPaletteObject(&a, first, 1, 4);
                      GXInitPaletteObject(&b, second, 1, 4);
                      GXTextureObject object;
                      GXInitIndexedTextureObject(&object, copy, 32, 32, 9, 0, 0, false, 0);
                      GXBindPaletteObject(&a, 0);
                      bind_texture(object);
                      textured_quad(0, 0, 32, 16);
                      GXBindPaletteObject(&b, 0);
                      bind_texture(object);
                      textured_quad(0, 16, 32, 32);
                    },
                    [](Image& e) {
                      fill(e, 0, 0, 16, 16, 0xFF0000);
                      fill(e, 16, 0, 32, 16, 0x00FF00);
                      fill(e, 0, 16, 16, 32, 0x0000FF);
                      fill(e, 16, 16, 32, 32, 0xFFFFFF);
                    }};
  expect_scene([this](const Scene& s) { return render(s); }, scene, "exact", 0);
}

}  // namespace
}  // namespace ruvive::gfx
