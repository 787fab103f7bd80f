// Materials against the recorded GX calls: blending, alpha test, depth, channels, the tint and
// its konst fold, the same-group path, texture animations, reflections, the plane cut, projected
// shadows, the silhouette and the single-stage variant.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/foundation/resource_loader.hpp"
#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/material.hpp"
#include "engine/graphics/model.hpp"
#include "engine/graphics/renderer.hpp"
#include "engine/graphics/zeth_model.hpp"
#include "recording_gx.hpp"
#include "tests/fixtures/cmdl_writer.hpp"
#include "tests/fixtures/game_heap.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Args = std::vector<double>;
using recording_gx::Named;

constexpr std::uint32_t Inputs(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return a | b << 5 | c << 10 | d << 15;
}
constexpr std::uint32_t kStandard = 0x100;  // add, no bias, scale 1, clamp, into PREV

fixtures::CmdlMaterial Plain(std::uint32_t flags = 0) {
  fixtures::CmdlMaterial m;
  m.flags = flags;
  m.stages.push_back({Inputs(15, 15, 15, 10), Inputs(7, 7, 7, 5), kStandard, kStandard, 0x00000004, 0x0000FFFF});
  m.texgens = {0};
  m.channels = {0x1};
  return m;
}

float Bits(std::uint32_t v) {
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
std::uint32_t Word(float f) {
  std::uint32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}

class MaterialTest : public ::testing::Test {
 protected:
  fixtures::GameHeap heap{std::size_t{8} << 20};
  void SetUp() override {
    CGfx::ResetForTest();
    CGxCache::ResetAllState();
    CZethMaterial::StartUp();
    CZethMaterial::UseStandardStages();
    CZethMaterial::SetSimpleMode(false);
    CreateZethRenderer();
  }
  void TearDown() override {
    CZethMaterial::EndProjectedShadow();
    CZethMaterial::SetSimpleMode(false);
    CZethMaterial::UseStandardStages();
    DestroyZethRenderer();
  }
  // One model whose surfaces use the given materials in order; drawn once with the flags, the GX
  // state first set to values no material asks for, so every change shows in the log.
  CModel& Draw(const std::vector<fixtures::CmdlMaterial>& materials, const CModelFlags& flags) {
    fixtures::CmdlModel m;
    fixtures::CmdlMaterialSet set;
    set.materials = materials;
    m.sets.push_back(set);
    m.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    for (std::uint32_t i = 0; i < materials.size(); ++i) {
      fixtures::CmdlSurface s;
      s.material = i;
      s.display_list = fixtures::dl_primitive(0x90, 3, fixtures::dl_indices16({0, 1, 2}));
      m.surfaces.push_back(s);
    }
    const Bytes bytes = fixtures::write_cmdl(m);
    std::uint8_t* buffer = AllocResourceBuffer(std::uint32_t(bytes.size()));
    std::memcpy(buffer, bytes.data(), bytes.size());
    models.push_back(std::make_unique<CModel>(buffer, std::uint32_t(bytes.size()), nullptr));
    CGxCache::SetBlendMode(3, 7, 7, 15);
    CGxCache::SetAlphaTest(0, 1, 1, 0, 1);
    CGxCache::SetDepthState(false, 0, false);
    CGxCache::SetTevStageCount(9);
    CGxCache::SetTexCoordGeneratorCount(7);
    CGxCache::FlushState();
    recording_gx::Clear();
    models.back()->DrawWithFlags(flags);
    return *models.back();
  }
  static Args Last(const char* name) {
    const auto calls = Named(name);
    return calls.empty() ? Args{} : calls.back().args;
  }
  std::vector<std::unique_ptr<CModel>> models;
};

TEST_F(MaterialTest, BlendingAndAlphaTest) {
  fixtures::CmdlMaterial tested = Plain(0x20);
  tested.blend = 5 << 16 | 4;  // says SRCALPHA, INVSRCALPHA; the alpha test wins
  Draw({tested}, CModelFlags(0, 0, 0x4, CColor()));
  EXPECT_EQ(Last("GXSetBlendState"), (Args{1, 1, 0, 0}));
  EXPECT_EQ(Last("GXSetAlphaTest"), (Args{6, 64, 0, 7, 0}));
  const struct {
    std::uint8_t mode;
    Args blend;
  } rows[] = {{5, {1, 4, 5, 0}}, {7, {1, 4, 1, 0}}, {4, {1, 1, 0, 0}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(int(row.mode));
    Draw({Plain()}, CModelFlags(row.mode, 0, 0x4, CColor()));
    EXPECT_EQ(Last("GXSetBlendState"), row.blend);
    EXPECT_EQ(Last("GXSetAlphaTest"), (Args{7, 0, 1, 7, 0}));
  }
  // An additive record keeps its destination under blend mode 5.
  fixtures::CmdlMaterial additive = Plain();
  additive.blend = 1 << 16 | 1;
  Draw({additive}, CModelFlags(5, 0, 0x4, CColor()));
  EXPECT_EQ(Last("GXSetBlendState"), (Args{1, 4, 1, 0}));
}

TEST_F(MaterialTest, DepthFromModelAndMaterialFlags) {
  const struct {
    std::uint16_t flags;
    std::uint32_t material;
    Args depth;
  } rows[] = {
      {0x0, 0x80, {1, 7, 0}},     {0x1, 0x80, {1, 3, 0}},     {0x3, 0x80, {1, 3, 1}},     {0x3, 0x0, {1, 3, 0}},
      {0x201, 0x80, {1, 2, 0}},   {0x209, 0x80, {1, 6, 0}},   {0x211, 0x80, {1, 1, 0}},   {0x219, 0x80, {1, 4, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.flags);
    Draw({Plain(row.material)}, CModelFlags(0, 0, std::uint16_t(row.flags | 0x4), CColor()));
    EXPECT_EQ(Last("GXSetDepthState"), row.depth);
  }
}

TEST_F(MaterialTest, LightingChannels) {
  for (std::uint32_t c = 0; c <= 2; ++c) {
    SCOPED_TRACE(c);
    fixtures::CmdlMaterial m = Plain();
    m.channels.assign(c, 0x1);
    Draw({m}, CModelFlags(0, 0, 0x4, CColor()));
    EXPECT_EQ(Last("GXSetColorChannelCount"), (Args{double(c)}));
    if (c == 2) {
      EXPECT_EQ(Last("GXSetChannelAmbientColor"), (Args{5, 0x000000FF}));
    }
  }
}

TEST_F(MaterialTest, TintStageAndKonstFold) {
  fixtures::CmdlMaterial m = Plain();
  m.konst = {0x80808080};
  Draw({m}, CModelFlags(1, 0, 0x4, CColor(255, 0, 0, 255)));
  EXPECT_EQ(Last("GXSetTevStageCount"), (Args{2}));
  EXPECT_EQ(Last("GXSetTevConstantColor"), (Args{1, double(0xFF0000FFu)}));
  EXPECT_EQ(Last("GXSetTevStageColorInputs"), (Args{1, 15, 14, 0, 15}));
  EXPECT_EQ(GetTintKonstRegister(), 1);

  // Fold: one stage (ZERO, RASC, KONST, ZERO) / (ZERO, KONST, TEXA, ZERO), one konst, blend 5.
  fixtures::CmdlMaterial fold = Plain();
  fold.konst = {0x80808080};
  fold.stages[0].color_inputs = Inputs(15, 10, 14, 15);
  fold.stages[0].alpha_inputs = Inputs(7, 6, 4, 7);
  Draw({fold, fold}, CModelFlags(5, 0, 0x4 | 0x400, CColor(255, 0, 0, 255)));
  EXPECT_EQ(Last("GXSetTevStageCount"), (Args{1}));
  EXPECT_EQ(Last("GXSetTevConstantColor"), (Args{0, double(0x80000080u)}));
}

TEST_F(MaterialTest, SameGroupSendsOnlyTexturesAndKonst) {
  fixtures::CmdlMaterial a = Plain(), b = Plain();
  a.group = b.group = 7;
  b.blend = 5 << 16 | 4;
  b.konst = {0x11223344};
  Draw({a, b}, CModelFlags(0, 0, 0x4, CColor()));
  const auto names = recording_gx::Names();
  std::size_t first = 0;
  while (names[first] != "GXRunDisplayList") ++first;
  std::vector<std::string> between(names.begin() + std::ptrdiff_t(first) + 1, names.end() - 1);
  EXPECT_EQ(between, (std::vector<std::string>{"GXSetTevConstantColor"}));
  EXPECT_EQ(recording_gx::Count("GXRunDisplayList"), 2u);
}

TEST_F(MaterialTest, AnimationModesLoadTheirMatrices) {
  fixtures::CmdlMaterial m = Plain();
  const float p = 0.25f;
  m.animation_count = 8;
  m.animations = {0, 1, 2, Word(p), Word(p), Word(p), Word(p), 3, Word(p), Word(p), 4, Word(1), Word(4), Word(0.25f),
                  Word(0), 5, Word(1), Word(4), Word(0.25f), Word(0), 6, 7, Word(2), Word(1)};
  Draw({m}, CModelFlags(0, 0, 0x4, CColor()));
  std::vector<double> ids;
  for (const auto& call : Named("GXLoadTextureMatrix")) ids.push_back(call.args[0]);
  EXPECT_EQ(ids, (std::vector<double>{30, 64, 33, 67, 36, 39, 42, 45, 48, 82, 51, 85}));
  // An unknown mode ends the list; the stages are still set.
  fixtures::CmdlMaterial stop = Plain();
  stop.animation_count = 3;
  stop.animations = {2, Word(p), Word(p), Word(p), Word(p), 9, 2, Word(p), Word(p), Word(p), Word(p)};
  Draw({stop}, CModelFlags(0, 0, 0x4, CColor()));
  ASSERT_EQ(Named("GXLoadTextureMatrix").size(), 1u);
  EXPECT_EQ(Last("GXSetTevStageCount"), (Args{1}));
  (void)Bits;
}

TEST_F(MaterialTest, ReflectionFadesWithDistance) {
  // Per-surface reflection: the surface's plane is z = 0 through the origin.
  CZethMaterial::SetViewer({0, 0, 6});
  Draw({Plain(0x100)}, CModelFlags(0, 0, 0x4, CColor()));
  EXPECT_EQ(Last("GXSetTevStageCount"), (Args{1}));
  EXPECT_EQ(CZethMaterial::GetReflectionStrength(), 0.0f);
  CZethMaterial::SetViewer({0, 0, 2.5f});
  Draw({Plain(0x100)}, CModelFlags(0, 0, 0x4, CColor()));
  EXPECT_EQ(Last("GXSetTevStageCount"), (Args{2}));
  EXPECT_EQ(Last("GXSetTevConstantColor"), (Args{0, double(0x7F7F7F7Fu)}));
  EXPECT_EQ(GetZethRenderer()->GetFrameFlags() & 1, 1);
  EXPECT_TRUE(GetZethRenderer()->GetReflectionPoint().recorded);
  EXPECT_FLOAT_EQ(GetZethRenderer()->GetReflectionPoint().distance, 2.5f);
}

TEST_F(MaterialTest, PlaneCutAddsAStageAndTheAlphaTest) {
  Draw({Plain()}, CModelFlags(0, 0, 0x4 | 0x80, CColor()));
  EXPECT_EQ(Last("GXSetTevStageCount"), (Args{2}));
  EXPECT_EQ(Last("GXSetTexCoordGeneratorCount"), (Args{2}));
  EXPECT_EQ(Last("GXSetAlphaTest"), (Args{4, 0, 0, 7, 0}));
  EXPECT_EQ(Last("GXLoadTextureMatrix").at(0), 67);
  EXPECT_EQ(GetPlaneCutTexCoord(), 1u);
  EXPECT_EQ(GetPlaneCutPostMatrixId(), 67u);
}

TEST_F(MaterialTest, ProjectedShadowUsesTwoStagesAndTwoChannels) {
  CZethMaterial::BeginProjectedShadow(nullptr, CTransform4f(), 0x1, 0x2);
  Draw({Plain()}, CModelFlags(0, 0, 0x4, CColor()));
  EXPECT_EQ(CGxCache::State().sentChannelCount, 2);
  EXPECT_EQ(Last("GXSetColorChannelControl").at(0), 1);
  EXPECT_EQ(Last("GXLoadTextureMatrix").at(0), 45);
  EXPECT_EQ(Last("GXSetTevStageCount"), (Args{3}));
  CZethMaterial::EndProjectedShadow();
}

TEST_F(MaterialTest, SilhouetteAndSingleStage) {
  CZethMaterial::SetSimpleMode(true);
  Draw({Plain(0x10)}, CModelFlags(0, 0, 0x4, CColor()));
  EXPECT_EQ(Last("GXSetBlendState"), (Args{1, 0, 1, 0}));
  EXPECT_EQ(Last("GXSetTevStageCount"), (Args{1}));
  Draw({Plain()}, CModelFlags(0, 0, 0x4, CColor()));
  EXPECT_EQ(Last("GXSetBlendState"), (Args{1, 1, 0, 0}));
  CZethMaterial::SetSimpleMode(false);

  CZethMaterial::UseSingleStage();
  fixtures::CmdlMaterial two = Plain();
  two.stages.push_back(two.stages[0]);
  two.stages[0].color_operation = kStandard | 1 << 9;  // into C0: the second stage is used
  two.stages[1].order = 0x0000FF03;
  two.texgens = {0, 0x5};
  Draw({two}, CModelFlags(0, 0, 0x4, CColor()));
  EXPECT_EQ(Last("GXSetTevStageCount"), (Args{1}));
  EXPECT_EQ(Last("GXSetTexCoordGeneratorCount"), (Args{1}));
}

}  // namespace
