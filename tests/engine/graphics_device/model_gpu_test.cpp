// Models on the CPU driver: a CMDL from a fixture pak, built by the resource factory the start-up
// registers, drawn by CModel through the GX emulation and read back from the EFB (2 per channel):
// konst colours, a channel lit by its ambient colour, blend modes 5 and 7 and the depth pre-pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/foundation/object_pool.hpp"
#include "engine/foundation/res_factory.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/model.hpp"
#include "engine/graphics/zeth_model.hpp"
#include "fifo.hpp"
#include "gfx/frame_cycle.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/gfx.hpp"
#include "gx/draw_recording.hpp"
#include "gx/gx.hpp"
#include "gx/gx_vertex.hpp"
#include "gx/viewport_scale.hpp"
#include "render_worker.hpp"
#include "tests/fixtures/cmdl_writer.hpp"
#include "tests/fixtures/engine_boot.hpp"
#include "tests/fixtures/gpu_device.hpp"
#include "tests/fixtures/gx_scenes.hpp"
#include "tests/fixtures/pak_writer.hpp"
#include "tests/fixtures/txtr_writer.hpp"

namespace {

using namespace ruvive;
using fixtures::fourcc;
constexpr std::uint32_t kWidth = 640, kHeight = 480;
constexpr std::uint32_t kOpaque = 0x700, kOver = 0x701, kTextured = 0x710, kWire = 0x711, kTexture = 0x720;

constexpr std::uint32_t Inputs(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return a | b << 5 | c << 10 | d << 15;
}

// One quad as two triangles over positions 4q .. 4q + 3.
std::vector<std::uint8_t> Quad(std::uint16_t q) {
  const std::uint16_t b = std::uint16_t(4 * q);
  return fixtures::dl_primitive(0x90, 6, fixtures::dl_indices16({b, std::uint16_t(b + 1), std::uint16_t(b + 2),
                                                                   std::uint16_t(b + 2), std::uint16_t(b + 3), b}));
}

void AddQuad(std::vector<float>& p, float x0, float y0, float x1, float y1) {
  const float z = -5;
  p.insert(p.end(), {x0, y0, z, x1, y0, z, x1, y1, z, x0, y1, z});
}

fixtures::CmdlMaterial Konst(std::uint32_t rgba, std::uint32_t group) {
  fixtures::CmdlMaterial m;
  m.group = group;
  m.flags = 0x80;
  m.konst = {rgba};
  // Colour and alpha from konst 0, no texture, no channel.
  m.stages.push_back({Inputs(15, 15, 15, 14), Inputs(7, 7, 7, 6), 0x100, 0x100, 0x1C0CFF, 0xFFFF});
  return m;
}

fixtures::CmdlMaterial Lit(std::uint32_t group) {
  fixtures::CmdlMaterial m;
  m.group = group;
  m.flags = 0x80;
  m.channels = {0};  // unlit: the channel gives its material colour (the ambient colour without lights)
  m.stages.push_back({Inputs(15, 15, 15, 10), Inputs(7, 7, 7, 5), 0x100, 0x100, 0x000004, 0xFFFF});
  return m;
}

fixtures::DiscLayout Disc() {
  fixtures::CmdlModel opaque;
  fixtures::CmdlMaterialSet set;
  set.materials = {Konst(0xFF0000FF, 1), Lit(2)};
  opaque.sets.push_back(set);
  AddQuad(opaque.positions, 2, 2, 14, 30);
  AddQuad(opaque.positions, 18, 2, 30, 30);
  fixtures::CmdlSurface red, green;
  red.display_list = Quad(0);
  green.material = 1;
  green.display_list = Quad(1);
  opaque.surfaces = {red, green};

  fixtures::CmdlModel over;
  fixtures::CmdlMaterialSet overSet;
  overSet.materials = {Konst(0x0000FF80, 1)};
  over.sets.push_back(overSet);
  AddQuad(over.positions, 4, 4, 12, 12);
  AddQuad(over.positions, 20, 4, 28, 12);
  fixtures::CmdlSurface first, second;
  first.display_list = Quad(0);
  second.display_list = Quad(1);
  over.surfaces = {first};
  fixtures::CmdlModel overRight = over;
  overRight.surfaces = {second};

  // A quad textured with a 4 x 4 magenta RGB565 texture (coordinates as 16-bit indices).
  fixtures::CmdlModel textured;
  fixtures::CmdlMaterialSet texturedSet;
  texturedSet.textures = {kTexture};
  fixtures::CmdlMaterial sampled;
  sampled.flags = 0x80;
  sampled.textures = {0};
  sampled.vertex_descriptor = 0x3 | 0x3 << 8;  // position and texture coordinate 0 indexed
  // TEX0 through the identity into coordinate 0; colour and alpha from texture map 0.
  sampled.texgens = {1u | 4u << 4 | (60u - 30u) << 9 | (125u & 63u) << 15};
  sampled.stages.push_back({Inputs(15, 15, 15, 8), Inputs(7, 7, 7, 4), 0x100, 0x100, 0x0000FF, 0x0000});
  texturedSet.materials = {sampled};
  textured.sets.push_back(texturedSet);
  AddQuad(textured.positions, 2, 18, 14, 30);
  textured.texcoords = {0, 0, 1, 0, 1, 1, 0, 1};
  fixtures::CmdlSurface texturedSurface;
  texturedSurface.display_list = fixtures::dl_primitive(
      0x90, 6, fixtures::dl_indices16({0, 0, 1, 1, 2, 2, 2, 2, 3, 3, 0, 0}));
  textured.surfaces = {texturedSurface};
  fixtures::TxtrImage magenta;
  magenta.format = 7;
  magenta.texels.assign(32, 0);
  for (std::size_t i = 0; i < 32; i += 2) magenta.texels[i] = 0xF8, magenta.texels[i + 1] = 0x1F;

  // A konst-white quad for the wireframe pass: only its edges are drawn.
  fixtures::CmdlModel wire;
  fixtures::CmdlMaterialSet wireSet;
  wireSet.materials = {Konst(0xFFFFFFFF, 1)};
  wire.sets.push_back(wireSet);
  AddQuad(wire.positions, 18, 18, 30, 30);
  fixtures::CmdlSurface wireSurface;
  wireSurface.display_list = Quad(0);
  wire.surfaces = {wireSurface};

  fixtures::PakLayout layout;
  layout.resources.push_back({fourcc("CMDL"), kTextured, fixtures::write_cmdl(textured)});
  layout.resources.push_back({fourcc("CMDL"), kWire, fixtures::write_cmdl(wire)});
  layout.resources.push_back({fourcc("TXTR"), kTexture, fixtures::write_txtr(magenta)});
  layout.resources.push_back({fourcc("CMDL"), kOpaque, fixtures::write_cmdl(opaque)});
  layout.resources.push_back({fourcc("CMDL"), kOver, fixtures::write_cmdl(over)});
  layout.resources.push_back({fourcc("CMDL"), kOver + 1, fixtures::write_cmdl(overRight)});
  fixtures::DiscLayout disc;
  disc.files.push_back({"/Models.pak", fixtures::write_pak(layout).bytes});
  return disc;
}

using ruvive::testing::submit_present;

class ModelGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ruvive::testing::ensure_gpu_device());
    fixtures::start_gx_scene_kit(kWidth, kHeight, WGPUTextureFormat_RGBA8Unorm, true);
  }
  void TearDown() override { fixtures::stop_gx_scene_kit(); }
  // The scenes' common state and an opaque black backdrop, drawn directly.
  static void CommonState() {
    fixtures::gx_scene_common_state();
    fixtures::gx_scene_backdrop();
  }
};

TEST_F(ModelGpu, UntexturedMaterialsReadBackAsExpected) {
  fixtures::EngineBootOptions options;
  options.startupPaks = false;
  options.paks = {"Models"};
  fixtures::EngineBoot boot(Disc(), options);
  ASSERT_TRUE(boot.ok()) << boot.error();
  CToken opaque = boot.pool().GetObj(SObjectTag{fourcc("CMDL"), kOpaque});
  CToken over = boot.pool().GetObj(SObjectTag{fourcc("CMDL"), kOver});
  CToken overRight = boot.pool().GetObj(SObjectTag{fourcc("CMDL"), kOver + 1});
  opaque.Lock();
  over.Lock();
  overRight.Lock();
  CModel* a = opaque.GetObjAs<CModel>();
  CModel* b = over.GetObjAs<CModel>();
  CModel* c = overRight.GetObjAs<CModel>();
  ASSERT_TRUE(a && b && c);
  ASSERT_EQ(a->Surfaces().size(), 2u);

  ASSERT_TRUE(gfx::begin_frame());
  CommonState();
  CGxCache::Reset();
  CGxCache::SetChannelAmbientColor(0, CColor(0, 255, 0, 255));
  a->DrawWithFlags(CModelFlags(0, 0, 0x1 | 0x2 | 0x20, CColor(255, 255, 255, 255)));  // depth pre-pass first
  b->DrawWithFlags(CModelFlags(5, 0, 0x1, CColor(255, 255, 255, 255)));
  c->DrawWithFlags(CModelFlags(7, 0, 0x1, CColor(255, 255, 255, 255)));
  GXFlushState();
  gx::fifo::publish();
  gfx::finish();
  gfx::end_frame(submit_present);
  gfx::render_worker::wait_idle();
  const std::vector<uint8_t> pixels = ruvive::testing::read_texture(webgpu::color_target.texture, kWidth, kHeight);
  auto at = [&](int x, int y) {
    const auto p = ruvive::testing::rgba_at(pixels, kWidth, std::uint32_t(x), std::uint32_t(y), WGPUTextureFormat_RGBA8Unorm);
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  const struct {
    int x, y;
    std::array<int, 3> rgb;
    const char* what;
  } rows[] = {
      {8, 20, {255, 0, 0}, "konst red"},
      {24, 20, {0, 255, 0}, "channel green"},
      {8, 8, {127, 0, 128}, "blend 5: half blue over red"},
      {24, 8, {0, 255, 128}, "blend 7: half blue added to green"},
      {16, 16, {0, 0, 0}, "backdrop"},
  };
  for (const auto& row : rows) {
    const auto got = at(row.x, row.y);
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_LE(std::abs(got[ch] - row.rgb[ch]), 2)
          << row.what << " at (" << row.x << ", " << row.y << "): " << got[0] << "," << got[1] << "," << got[2];
  }
}

TEST_F(ModelGpu, ATexturedModelAndAWireframeReadBackAsExpected) {
  fixtures::EngineBootOptions options;
  options.startupPaks = false;
  options.paks = {"Models"};
  fixtures::EngineBoot boot(Disc(), options);
  ASSERT_TRUE(boot.ok()) << boot.error();
  CToken texturedToken = boot.pool().GetObj(SObjectTag{fourcc("CMDL"), kTextured});
  CToken wireToken = boot.pool().GetObj(SObjectTag{fourcc("CMDL"), kWire});
  texturedToken.Lock();
  wireToken.Lock();
  CModel* textured = texturedToken.GetObjAs<CModel>();
  CModel* wire = wireToken.GetObjAs<CModel>();
  ASSERT_TRUE(textured && wire);
  // The model draws once its texture has loaded.
  ASSERT_TRUE(boot.PumpUntil([&] { return textured->IsMaterialSetLoaded(0); }));

  ASSERT_TRUE(gfx::begin_frame());
  CommonState();
  CGxCache::Reset();
  textured->DrawWithFlags(CModelFlags(0, 0, 0x3, CColor(255, 255, 255, 255)));
  CZethModel::SetWireframe(true);
  wire->DrawWithFlags(CModelFlags(0, 0, 0x3, CColor(255, 255, 255, 255)));
  CZethModel::SetWireframe(false);
  GXFlushState();
  gx::fifo::publish();
  gfx::finish();
  gfx::end_frame(submit_present);
  gfx::render_worker::wait_idle();
  const std::vector<uint8_t> pixels = ruvive::testing::read_texture(webgpu::color_target.texture, kWidth, kHeight);
  auto at = [&](int x, int y) {
    const auto p = ruvive::testing::rgba_at(pixels, kWidth, std::uint32_t(x), std::uint32_t(y), WGPUTextureFormat_RGBA8Unorm);
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  // Whether any pixel of the wire quad's bottom edge row (y = 18) is lit, and its middle not.
  int edge = 0;
  for (int y = 17; y <= 19; ++y) {
    for (int x = 19; x <= 29; ++x) edge = std::max(edge, at(x, y)[0]);
  }
  EXPECT_GE(edge, 253) << "the wireframe's edge";
  const struct {
    int x, y;
    std::array<int, 3> rgb;
    const char* what;
  } rows[] = {
      {8, 24, {255, 0, 255}, "magenta texture"},
      {27, 21, {0, 0, 0}, "inside the wireframe quad, off its diagonal"},
      {16, 8, {0, 0, 0}, "backdrop"},
  };
  for (const auto& row : rows) {
    const auto got = at(row.x, row.y);
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_LE(std::abs(got[ch] - row.rgb[ch]), 2)
          << row.what << " at (" << row.x << ", " << row.y << "): " << got[0] << "," << got[1] << "," << got[2];
  }
}

}  // namespace
