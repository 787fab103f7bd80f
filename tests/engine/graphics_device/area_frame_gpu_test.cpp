// The world renderer's area passes on the CPU driver: a fixture area handed to the renderer,
// culled by PrepareAreaGeometry and drawn by the opaque pass through the GX emulation, then the
// scan pass writing each group's scan index into destination alpha, read back from the EFB
// (2 per channel).
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "engine/foundation/area_vis_octree.hpp"
#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/renderer.hpp"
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
  }
  void TearDown() override { fixtures::stop_gx_scene_kit(); }
  // An EFB with destination alpha (RGBA6), a 32 x 32 viewport with an orthographic projection
  // over it (view depth 1 .. 100) and a black, alpha-0 backdrop.
  static void CommonState() {
    GXSetPixelFmt(1, 0);
    fixtures::gx_scene_common_state();
    fixtures::gx_scene_descriptors(1, 1);
    fixtures::gx_scene_colour_quad(0, 0, 32, 32, -50, {0, 0, 0, 0});
    GXClearVertexDescriptors();
  }
};

TEST_F(AreaFrameGpu, OpaqueAndScanPassesOfAFixtureAreaReadBackAsExpected) {
  fixtures::GameHeap heap{std::size_t{16} << 20};
  CZethRenderer* renderer = CreateZethRenderer(nullptr, nullptr);
  ASSERT_NE(renderer, nullptr);
  fixtures::AreaRenderData data;
  fixtures::write_area_render_data(Area(), data);
  renderer->AddStaticGeometry(&data.instances, &data.octree, &data.groups, &data.ambientIds, &data.groupAmbientIndices, 0);

  // A camera 60 units before the area's middle sees all three groups.
  const CTransform4f eye = CTransform4f::Translate(16.0f, -55.0f, 16.0f);
  CFrustum frustum;
  frustum.UpdatePerspective(eye, 1.0f, 1.0f, 1.0f, true, 1000.0f);
  // Group 2 is hidden by the area's visibility set (option 1 makes the pair apply).
  const std::uint8_t hiddenBits[1] = {0x3};  // groups 0 and 1 visible
  const CAreaVisSet vis(3, 0, hiddenBits, 1);
  const SAreaVisPair pair{0, &vis};
  renderer->SetRenderOption(1, 1);
  const SAmbientLevel ambient{0x77, 1.0f};
  renderer->PrepareAreaGeometry(&pair, 1, frustum, nullptr, {}, &ambient, 1);
  const auto& bytes = renderer->AreaRecords().front().lightSetBytes;
  ASSERT_EQ(bytes.size(), 3u);
  // Group 0: no lights, no ambient (set 0); group 1: ambient 1.0 (a second set); group 2 hidden.
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 1);
  EXPECT_EQ(bytes[2], 0xFF);
  renderer->SetAreaScanGroups(0, {{0, 1}, {1, 3}});

  ASSERT_TRUE(gfx::begin_frame());
  CommonState();
  CGxCache::Reset();
  CGfx::SetIdentityCamera();
  // Raster colour and alpha straight through: channel 0 unlit gives its material colour.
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
  GXFlushState();
  gx::fifo::publish();
  gfx::finish();
  gfx::end_frame(submit_present);
  gfx::render_worker::wait_idle();
  const std::vector<uint8_t> pixels = ruvive::testing::read_texture(webgpu::color_target.texture, kWidth, kHeight);
  auto at = [&](int x, int y) {
    const auto p = ruvive::testing::rgba_at(pixels, kWidth, std::uint32_t(x), std::uint32_t(y), WGPUTextureFormat_RGBA8Unorm);
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  const struct {
    int x, y;
    std::array<int, 4> rgba;
    const char* what;
  } rows[] = {
      {6, 16, {0, 200, 100, 4}, "group 0: scan class 1"},
      {16, 16, {0, 200, 100, 12}, "group 1: scan class 3"},
      {26, 16, {0, 0, 0, 0}, "group 2: hidden by the visibility set"},
      {6, 31, {0, 0, 0, 0}, "below the area"},
  };
  for (const auto& row : rows) {
    const auto got = at(row.x, row.y);
    for (int ch = 0; ch < 4; ++ch)
      EXPECT_LE(std::abs(got[ch] - row.rgba[ch]), 2) << row.what << " at (" << row.x << ", " << row.y
                                                      << "): " << got[0] << "," << got[1] << "," << got[2] << ","
                                                      << got[3];
  }
  renderer->RemoveStaticGeometry(&data.instances);
  DestroyZethRenderer();
}

}  // namespace
