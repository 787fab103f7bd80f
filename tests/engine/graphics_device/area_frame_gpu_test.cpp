// The world renderer's passes on the CPU driver, read back from the frame: a fixture area handed
// to the renderer, culled by PrepareAreaGeometry and drawn by the opaque pass through the GX
// emulation, then the scan pass writing each group's scan index into destination alpha (2 per
// channel); the scan composite over that pass and its scan peek reaching the engine's read
// through the kit's read-back; the collision overlay blended over a backdrop; and a fog
// volume's tiles over a backdrop.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/entities/entities_interim.hpp"
#include "engine/foundation/area_vis_octree.hpp"
#include "engine/foundation/collision_view.hpp"
#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/renderer.hpp"
#include "engine/graphics/scan_visor.hpp"
#include "fifo.hpp"
#include "gfx/frame_cycle.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/gfx.hpp"
#include "gx/draw_recording.hpp"
#include "gx/gx.hpp"
#include "gx/gx_vertex.hpp"
#include "gx/viewport_scale.hpp"
#include "render_worker.hpp"
#include "tests/fixtures/area_geometry.hpp"
#include "tests/fixtures/game_heap.hpp"
#include "tests/fixtures/gpu_device.hpp"
#include "tests/fixtures/gx_scenes.hpp"

namespace {

using namespace ruvive;
constexpr std::uint32_t kWidth = 640, kHeight = 480;
using ruvive::testing::submit_present;
using Rgba = std::array<int, 4>;

// World x and z are the screen's x and y under the identity camera; y is the depth (5 here).
// Three groups side by side, one triangle pair (a quad) each; group 2 is hidden by the
// visibility set.
fixtures::AreaDesc Area() {
  fixtures::AreaDesc desc;
  fixtures::AreaModelDesc model;
  model.positions.clear();
  for (int g = 0; g < 3; ++g) {
    const float x0 = 2.0f + 10.0f * float(g), x1 = x0 + 8.0f;
    model.positions.insert(model.positions.end(), {{x0, 5, 2}, {x1, 5, 2}, {x1, 5, 30}, {x0, 5, 30}});
    fixtures::AreaSurfaceDesc s;
    s.group = g;
    s.id = std::uint16_t(0x40 + g);
    s.bounds = CAABox(CVector3f(x0, 4, 2), CVector3f(x1, 6, 30));
    const std::uint16_t b = std::uint16_t(4 * g);
    s.triangle = {b, std::uint16_t(b + 1), std::uint16_t(b + 2), std::uint16_t(b + 2), std::uint16_t(b + 3), b};
    model.surfaces.push_back(s);
    model.lists.push_back({std::uint16_t(g)});
    desc.groups.push_back({s.bounds, 0, std::int16_t(g), std::int8_t(g == 1 ? 0 : -1)});
  }
  desc.ambientIds = {0x77};
  desc.models.push_back(model);
  return desc;
}

class AreaFrameGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ruvive::testing::ensure_gpu_device());
    fixtures::start_gx_scene_kit(kWidth, kHeight, WGPUTextureFormat_RGBA8Unorm, true);
    CGfx::SetFrameForTest(int(kWidth), int(kHeight));
    CGfx::SetSpareTextureBufferForTest(spare.data(), std::uint32_t(spare.size()));
  }
  void TearDown() override {
    fixtures::stop_gx_scene_kit();
    CGfx::SetSpareTextureBufferForTest(nullptr, 0);
  }
  // An EFB with destination alpha (RGBA6), the engine's 32 x 32 viewport at the top left with an
  // orthographic projection over it (view depth 1 ... 100, world y the depth), the engine's
  // vertex formats and a backdrop of `backdrop` at depth `depth`, its depth written when asked.
  static void CommonState(std::array<std::uint8_t, 4> backdrop, float depth, bool writeDepth) {
    GXSetPixelFmt(1, 0);
    fixtures::gx_scene_common_state();
    fixtures::gx_scene_descriptors(1, 1);
    GXSetDepthState(writeDepth, 7, writeDepth);
    fixtures::gx_scene_colour_quad(0, 0, 32, 32, -depth, backdrop);
    GXSetDepthState(false, 7, false);
    GXClearVertexDescriptors();
    CGfx::SetVertexFormats();
    CGxCache::Reset();
    CGfx::SetViewport(0, int(kHeight) - 32, 32, 32);
    CGfx::SetIdentityCamera();
    CGfx::SetIdentityModel();
  }
  // The fixture area handed to the renderer and prepared for a camera 60 units before its middle
  // that sees all three groups; group 2 hidden by the area's visibility set (option 1 makes the
  // pair apply); scan classes 1 and 3 for groups 0 and 1.
  void PrepareFixtureArea(CZethRenderer* renderer) {
    fixtures::write_area_render_data(Area(), data);
    renderer->AddStaticGeometry(&data.instances, &data.octree, &data.groups, &data.ambientIds, &data.groupAmbientIndices, 0);
    const CTransform4f eye = CTransform4f::Translate(16.0f, -55.0f, 16.0f);
    CFrustum frustum;
    frustum.UpdatePerspective(eye, 1.0f, 1.0f, 1.0f, true, 1000.0f);
    const std::uint8_t visibleBits[1] = {0x3};  // groups 0 and 1
    const CAreaVisSet vis(3, 0, visibleBits, 1);
    const SAreaVisPair pair{0, &vis};
    renderer->SetRenderOption(1, 1);
    const SAmbientLevel ambient{0x77, 1.0f};
    renderer->PrepareAreaGeometry(&pair, 1, frustum, nullptr, {}, &ambient, 1);
    renderer->SetAreaScanGroups(0, {{0, 1}, {1, 3}});
  }
  // The scan pass of the prepared area, raster colour and alpha straight through: channel 0
  // unlit gives its material colour.
  static void DrawScanPass(CZethRenderer* renderer) {
    CGxCache::SetChannelMaterialColor(0, CColor(0, 200, 100, 255));
    CGxCache::SetColorChannelCount(1);
    CGxCache::SetTevStageCount(1);
    CGxCache::SetTexCoordGeneratorCount(0);
    CGxCache::SetTevStageSources(0, 0xFF, 0xFF, 4);
    CGxCache::SetTevStageColorInputs(0, 15, 15, 15, 10);
    CGxCache::SetTevStageAlphaInputs(0, 7, 7, 7, 5);
    CGxCache::SetTevStageColorOperation(0, 0, 0, 0, true, 0);
    CGxCache::SetTevStageAlphaOperation(0, 0, 0, 0, true, 0);
    CGfx::SetBlending(0, 1, 0, 0);
    renderer->SetFrameFlagsForTest(0x08);
    renderer->DrawGeometryScan(0);
  }
  void PresentAndRead() {
    GXFlushState();
    gx::fifo::publish();
    gfx::finish();
    gfx::end_frame(submit_present);
    gfx::render_worker::wait_idle();
    pixels = ruvive::testing::read_texture(webgpu::color_target.texture, kWidth, kHeight);
  }
  Rgba At(int x, int y) const {
    const auto p = ruvive::testing::rgba_at(pixels, kWidth, std::uint32_t(x), std::uint32_t(y), WGPUTextureFormat_RGBA8Unorm);
    return {p[0], p[1], p[2], p[3]};
  }
  static bool Near(const Rgba& a, const Rgba& b, int tolerance = 2) {
    for (int c = 0; c < 4; ++c) {
      if (std::abs(a[std::size_t(c)] - b[std::size_t(c)]) > tolerance) return false;
    }
    return true;
  }
  static std::string Show(const Rgba& a) {
    return std::to_string(a[0]) + "," + std::to_string(a[1]) + "," + std::to_string(a[2]) + "," + std::to_string(a[3]);
  }
  fixtures::GameHeap heap{std::size_t{16} << 20};
  fixtures::AreaRenderData data;
  std::vector<std::uint8_t> pixels;
  alignas(32) static inline std::array<std::uint8_t, 640 * 480 * 4> spare{};
};

TEST_F(AreaFrameGpu, OpaqueAndScanPassesOfAFixtureAreaReadBackAsExpected) {
  CZethRenderer* renderer = CreateZethRenderer(nullptr, nullptr);
  ASSERT_NE(renderer, nullptr);
  PrepareFixtureArea(renderer);
  const auto& bytes = renderer->AreaRecords().front().lightSetBytes;
  ASSERT_EQ(bytes.size(), 3u);
  // Group 0: no lights, no ambient (set 0); group 1: ambient 1.0 (a second set); group 2 hidden.
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 1);
  EXPECT_EQ(bytes[2], 0xFF);

  ASSERT_TRUE(gfx::begin_frame());
  CommonState({0, 0, 0, 0}, 50.0f, false);
  DrawScanPass(renderer);
  PresentAndRead();
  const struct {
    int x, y;
    Rgba rgba;
    const char* what;
  } rows[] = {
      {6, 16, {0, 200, 100, 4}, "group 0: scan class 1"},
      {16, 16, {0, 200, 100, 12}, "group 1: scan class 3"},
      {26, 16, {0, 0, 0, 0}, "group 2: hidden by the visibility set"},
      {6, 31, {0, 0, 0, 0}, "below the area"},
  };
  for (const auto& row : rows) {
    const Rgba got = At(row.x, row.y);
    EXPECT_TRUE(Near(got, row.rgba)) << row.what << " at (" << row.x << ", " << row.y << "): " << Show(got);
  }
  renderer->RemoveStaticGeometry(&data.instances);
  DestroyZethRenderer();
}

TEST_F(AreaFrameGpu, TheCollisionOverlayBlendsShadedTrianglesOverTheFrame) {
  // Two triangles making a quad over x 4 ... 28, z 4 ... 28 at depth 10, one material each.
  const COBBTree tree = fixtures::write_collision_tree(
      {CVector3f(4, 10, 4), CVector3f(28, 10, 4), CVector3f(28, 10, 28), CVector3f(4, 10, 28)},
      {{0, 1, 2, 0}, {0, 2, 3, 1}}, {0x80, 0x200});
  const CGameAreaPostConstructed post{&tree, nullptr};
  CGameArea area;
  area.mState = CGameArea::kLoaded;
  area.mPostConstructed = &post;
  const CGameArea* areas[] = {&area};
  CStateManager mgr;
  SetCollisionViewMode(1);
  ASSERT_TRUE(gfx::begin_frame());
  CommonState({0, 0, 100, 255}, 80.0f, true);
  DrawCollisionView(mgr, areas, 1);
  SetCollisionViewMode(0);
  PresentAndRead();
  // Each triangle's colour: its material's, shaded by the facing, at alpha 110 over the backdrop.
  const CVector3f light = CVector3f(0.35f, 0.55f, 0.76f).Normalized();
  const auto expected = [&](int a, int b, int c, std::uint32_t rgb) {
    const CVector3f& p0 = tree.vertices[std::size_t(a)];
    const CVector3f n = (tree.vertices[std::size_t(b)] - p0).Cross(tree.vertices[std::size_t(c)] - p0).Normalized();
    const std::uint32_t word = ScaleColorWord(rgb, (n.Dot(light) * 0.5f + 0.5f) * 0.65f + 0.35f, 110);
    const float alpha = 110.0f / 255.0f;
    const int backdrop[3] = {0, 0, 100};
    Rgba out{};
    for (int ch = 0; ch < 3; ++ch) {
      const float src = float((word >> (24 - 8 * ch)) & 0xFF);
      out[std::size_t(ch)] = int(src * alpha + float(backdrop[ch]) * (1.0f - alpha) + 0.5f);
    }
    return out;
  };
  const struct {
    int x, y;
    Rgba rgba;
    const char* what;
  } rows[] = {
      {22, 9, expected(0, 1, 2, 0x30C0D0), "upper-right triangle, material 0x80"},
      {9, 22, expected(0, 2, 3, 0xE0602A), "lower-left triangle, material 0x200"},
      {1, 1, {0, 0, 100, 0}, "outside: the backdrop"},
  };
  for (const auto& row : rows) {
    Rgba got = At(row.x, row.y);
    Rgba want = row.rgba;
    got[3] = want[3] = 0;  // alpha is the overlay's own business
    EXPECT_TRUE(Near(got, want)) << row.what << ": " << Show(got) << " want " << Show(want);
  }
}

// The volume's thickness reaches the fog ramp only through the emulation's depth-source mode,
// which the kit's command processor does not evaluate yet: the frame shows the region and its
// tiles leave everything outside the volume as it was, and the volume never darkens the scene.
TEST_F(AreaFrameGpu, AFogVolumeLeavesEverythingOutsideItsRegionAsItWas) {
  CZethRenderer* renderer = CreateZethRenderer(nullptr, nullptr);
  ASSERT_NE(renderer, nullptr);
  ASSERT_TRUE(gfx::begin_frame());
  CommonState({0, 0, 100, 255}, 80.0f, false);
  renderer->BeginFrameDraw();
  // A camera at the origin looking along +y (90 degrees) at a box 20 ... 60 ahead, a third of the
  // view wide; nothing else has depth.
  CGfx::SetPerspectiveFov(90.0f, 1.0f, 1.0f, 100.0f);
  CGfx::SetIdentityCamera();
  renderer->SetFrameFlagsForTest(0x08);
  renderer->DrawFogVolumeModel(CColor(255, 0, 0, 255), CAABox(CVector3f(-6, 20, -6), CVector3f(6, 60, 6)), nullptr, 0);
  ASSERT_EQ(renderer->FogQueueSize(), 1u);
  renderer->DrawFogVolumes();
  EXPECT_EQ(renderer->FogQueueSize(), 0u);
  PresentAndRead();
  const Rgba inside = At(16, 16), outside = At(2, 2), beside = At(29, 16);
  EXPECT_TRUE(Near(outside, {0, 0, 100, outside[3]})) << Show(outside);
  EXPECT_TRUE(Near(beside, {0, 0, 100, beside[3]})) << Show(beside);
  EXPECT_GE(inside[2], 98) << "the fog only adds: " << Show(inside);
  EXPECT_LE(inside[1], 2) << Show(inside);
  DestroyZethRenderer();
}

// The scan pass writes each group's scan index into destination alpha; the scan peek of that
// frame reaches the engine's read through the kit's read-back, and the composite over it colours
// the scanned groups from the palette.
TEST_F(AreaFrameGpu, TheScanPeekReadsTheScanPassAndTheCompositeColoursTheGroups) {
  ResetScanPeekForTest();
  CZethRenderer* renderer = CreateZethRenderer(nullptr, nullptr);
  ASSERT_NE(renderer, nullptr);
  PrepareFixtureArea(renderer);
  ASSERT_TRUE(gfx::begin_frame());
  CommonState({0, 0, 0, 0}, 50.0f, false);
  DrawScanPass(renderer);
  ASSERT_TRUE(RequestScanPeek(0, 0, 32, 32));
  // Four palette colours: scan index 4k ... 4k + 3 shows colour k.
  const std::uint8_t palette[4 * 4] = {0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 255};
  renderer->DrawScanEffects(0.0f, 16, 16, CColor(255, 255, 255, 255), CColor(255, 255, 255, 255),
                            CColor(255, 255, 255, 255), palette, 4, SScanSweep{});
  PresentAndRead();
  const Rgba group0 = At(6, 16), group1 = At(16, 16), hidden = At(26, 16);
  // The composite adds the palette colour of each group's index: red for class 1, blue for 3.
  EXPECT_GT(group0[0], group0[2]) << Show(group0);
  EXPECT_GT(group1[2], group1[0]) << Show(group1);
  EXPECT_FALSE(Near(group0, {0, 200, 100, group0[3]})) << "group 0 unchanged: " << Show(group0);
  EXPECT_LE(hidden[0], hidden[1] + 2) << Show(hidden);

  // The peek: the kit writes the planes after the frame's present, the sequence word goes 0, 1, 2.
  const SScanPeekPlanes planes = ScanPeekPlanes();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (planes.sequence->load(std::memory_order_acquire) < 2 && std::chrono::steady_clock::now() < deadline) {
    wgpuInstanceProcessEvents(webgpu::gpu_instance);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::vector<std::uint8_t> a(32 * 32), c(32 * 32);
  std::vector<std::uint16_t> b(32 * 32);
  ASSERT_EQ(ReadScanPeek(a.data(), b.data(), c.data(), 32, 32), EScanPeekRead::Read)
      << "sequence " << planes.sequence->load();
  EXPECT_EQ(a[16 * 32 + 6], 4) << "group 0: scan class 1";
  EXPECT_EQ(a[16 * 32 + 16], 12) << "group 1: scan class 3";
  EXPECT_EQ(a[16 * 32 + 26], 0) << "group 2: hidden";
  EXPECT_EQ(a[31 * 32 + 6], 0) << "below the area";
  // Depth (high words stored big-endian): the groups' quads lie in front of the backdrop.
  const auto high = [&](int cell) { return int(std::uint16_t(b[std::size_t(cell)] >> 8 | b[std::size_t(cell)] << 8)); };
  EXPECT_LT(high(16 * 32 + 6), high(31 * 32 + 6));
  EXPECT_EQ(ReadScanPeek(a.data(), b.data(), c.data(), 32, 32), EScanPeekRead::Pending);  // read once
  renderer->RemoveStaticGeometry(&data.instances);
  DestroyZethRenderer();
}

}  // namespace
