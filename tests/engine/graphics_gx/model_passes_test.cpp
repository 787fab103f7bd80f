// The banded model, swarm instancing with CPU skinning, the wireframe pass, the built-in resources
// and the model diagnostics.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/animation/skinned_model_interim.hpp"
#include "engine/foundation/builtin_resources.hpp"
#include "engine/foundation/resource_loader.hpp"
#include "engine/graphics/banded_model.hpp"
#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/instanced_model.hpp"
#include "engine/graphics/model.hpp"
#include "engine/graphics/model_diagnostics.hpp"
#include "engine/graphics/renderer.hpp"
#include "engine/graphics/texture.hpp"
#include "engine/graphics/zeth_model.hpp"
#include "recording_gx.hpp"
#include "tests/fixtures/cmdl_writer.hpp"
#include "tests/fixtures/game_heap.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using recording_gx::Named;

fixtures::CmdlModel OneTriangle(std::uint32_t descriptor, const Bytes& vertices, std::vector<float> positions) {
  fixtures::CmdlModel m;
  fixtures::CmdlMaterialSet set;
  fixtures::CmdlMaterial material;
  material.vertex_descriptor = descriptor;
  material.stages.push_back({});
  set.materials = {material};
  m.sets.push_back(set);
  m.positions = std::move(positions);
  fixtures::CmdlSurface s;
  s.display_list = fixtures::dl_primitive(0x90, 3, vertices);
  m.surfaces.push_back(s);
  return m;
}

class ModelPassesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CGfx::ResetForTest();
    CGxCache::ResetAllState();
    recording_gx::Clear();
  }
  std::unique_ptr<CModel> Make(const fixtures::CmdlModel& m, std::uint32_t id = 0x77) {
    const Bytes bytes = fixtures::write_cmdl(m);
    std::uint8_t* buffer = AllocResourceBuffer(std::uint32_t(bytes.size()));
    std::memcpy(buffer, bytes.data(), bytes.size());
    SetModelBuildContext(id, -1, -1);
    auto model = std::make_unique<CModel>(buffer, std::uint32_t(bytes.size()), nullptr);
    SetModelBuildContext(0xFFFFFFFF, -1, -1);
    return model;
  }
  fixtures::GameHeap heap{std::size_t{8} << 20};
};

TEST_F(ModelPassesTest, BandedModelAddsAMatrixIndexPerVertex) {
  // Position (16-bit), normal (16-bit), texture coordinate 0 (8-bit) and the matrix byte: 6 bytes,
  // position index first as the banding reads it.
  const std::uint32_t descriptor = 3 | 3 << 2 | 2 << 8;
  const Bytes vertices = {0, 0, 0, 0, 7, 0, 1, 0, 0, 7, 0, 2, 0, 0, 7};
  auto model = Make(OneTriangle(descriptor, vertices, {-1, 0, 0, -0.2f, 0, 0, 0.2f, 0, 0}));
  CToken token(TObjOwnerDerivedFromIObj<CModel>::Make(std::move(model)));
  const CVector3f up{0, 0, 1};
  CBandedModel banded(token, -0.2f, 0.2f, CVector3f{0, 0, 0}, up, up * 2);
  ASSERT_EQ(banded.ListSize(), 32u);  // 3 + 3 x (5 + 1) = 21, in 32
  ASSERT_EQ(banded.PositionCount(), 3u);
  // x = a belongs to band 1, x = b to band 2.
  EXPECT_EQ(banded.Positions()[2], 0.0f);
  EXPECT_EQ(banded.Positions()[5], 1.0f);
  EXPECT_EQ(banded.Positions()[8], 2.0f);
  const std::uint8_t* list = banded.InstanceList(2);
  EXPECT_EQ(list[0], 0x90);
  EXPECT_EQ(list[3], 21);
  EXPECT_EQ(list[3 + 6], 24);
  EXPECT_EQ(list[3 + 12], 27);
  EXPECT_EQ(std::memcmp(list + 4, vertices.data(), 5), 0);
  for (int i = 21; i < 32; ++i) EXPECT_EQ(list[i], 0);
  banded.BeginDraw(CModelFlags(0, 0, 0x4, CColor()));
  banded.LoadInstanceMatrices(2, CTransform4f(), CTransform4f(), CTransform4f());
  banded.DrawInstance(2);
  banded.EndDraw();
  std::vector<double> slots;
  for (const auto& call : Named("GXLoadPositionMatrix")) slots.push_back(call.args.front());
  EXPECT_EQ(std::vector<double>(slots.end() - 3, slots.end()), (std::vector<double>{21, 24, 27}));
  EXPECT_EQ(Named("GXRunDisplayList").back().args[1], 32);
}

TEST_F(ModelPassesTest, BandingStopsAtTheListAndThePositions) {
  const std::uint32_t descriptor = 3;
  // The second vertex names position 9 of 3: the primitive is not taken.
  auto model = Make(OneTriangle(descriptor, {0, 0, 0, 9, 0, 2}, {0, 0, 0, 1, 0, 0, 2, 0, 0}));
  CToken token(TObjOwnerDerivedFromIObj<CModel>::Make(std::move(model)));
  CBandedModel banded(token, -1, 1, {}, {}, {});
  EXPECT_EQ(banded.ListSize(), 0u);
  EXPECT_EQ(banded.PositionCount(), 1u);
}

TEST_F(ModelPassesTest, SwarmListDropsMatrixIndicesAndSkinsOnTheCpu) {
  // Matrix index and texture-matrix index 0, then 16-bit position and normal: stride 6.
  const std::uint32_t descriptor = 3 | 3 << 2 | 1u << 24 | 1u << 25;
  Bytes vertices;
  for (std::uint8_t i = 0; i < 3; ++i) vertices.insert(vertices.end(), {3, 30, 0, i, 0, i});
  fixtures::CmdlModel m = OneTriangle(descriptor, vertices, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  m.normals = {0, 0, 1, 0, 0, 1, 1, 0, 0};
  auto model = Make(m);
  CSkinnedModel skinned(*model, CSkinRules{3, {2, 1}});
  CInstancedModelDisplayList list(skinned);
  ASSERT_EQ(list.Length(), 32u);
  const Bytes expected = {0x90, 0, 3, 0, 0, 0, 0, 0, 1, 0, 1, 0, 2, 0, 2};
  EXPECT_EQ(Bytes(list.List(), list.List() + expected.size()), expected);
  for (std::uint32_t i = std::uint32_t(expected.size()); i < 32; ++i) EXPECT_EQ(list.List()[i], 0);

  SPoseBuffer pose;
  pose.bones = {CTransform4f::Translate(10, 0, 0), CTransform4f::RotateZ(CRelAngle(1.5707964f))};
  pose.rigid = true;
  skinned.SetPose(pose);
  CCpuSkinnedVertices cpu(skinned);
  cpu.Update();
  // Reference: bone 0 moves vertices 0 and 1, bone 1 vertex 2.
  const float* p = cpu.Positions();
  EXPECT_FLOAT_EQ(p[0], 11);
  EXPECT_FLOAT_EQ(p[4], 1);
  EXPECT_FLOAT_EQ(p[3], 10);
  EXPECT_NEAR(p[8], 1, 1e-6);
  const float* n = cpu.Normals();
  EXPECT_FLOAT_EQ(n[2], 1);
  EXPECT_NEAR(n[7], 1, 1e-6);  // (1, 0, 0) turned a quarter about z
  list.SetUpMaterial(CModelFlags(0, 0, 0x4, CColor()));
  recording_gx::Clear();
  list.DrawSkinned(cpu);
  EXPECT_EQ(Named("GXRunDisplayList").size(), 1u);
  EXPECT_EQ(Named("GXSetAttributeArray").back().args.back(), 1);  // native order
}

TEST_F(ModelPassesTest, WireframeDrawsEachTriangleAsALineStrip) {
  fixtures::CmdlModel m = OneTriangle(3, {0, 0, 0, 1, 0, 2}, {0, 0, 0, 1, 0, 0, 0, 1, 0});
  fixtures::CmdlSurface strip;
  strip.display_list = fixtures::dl_primitive(0x98, 4, fixtures::dl_indices16({0, 1, 2, 0}));
  m.surfaces.push_back(strip);
  fixtures::CmdlSurface pastPositions;
  pastPositions.display_list = fixtures::dl_primitive(0x90, 3, fixtures::dl_indices16({0, 1, 5}));
  m.surfaces.push_back(pastPositions);
  auto model = Make(m);
  CZethModel::SetWireframe(true);
  model->DrawWithFlags(CModelFlags(0, 0, 0, CColor()));
  CZethModel::SetWireframe(false);
  const auto begins = Named("GXBegin");
  ASSERT_EQ(begins.size(), 3u);  // one for the list, two for the strip, none past the positions
  EXPECT_EQ(begins[0].args, (std::vector<double>{0xB0, 0, 4}));
  EXPECT_EQ(recording_gx::Count("GXRunDisplayList"), 0u);
}

TEST_F(ModelPassesTest, BuiltInResources) {
  using port::pool::GetBuiltinResourceTag;
  const SObjectTag* ring = GetBuiltinResourceTag("TXTR_BigRing");
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(*ring, (SObjectTag{FourCC("TXTR"), 0xF0000002}));
  EXPECT_EQ(GetBuiltinResourceTag("txtr_bigring"), nullptr);
  EXPECT_EQ(port::pool::MakeBuiltinResourceObject({FourCC("TXTR"), 0xF0000005}), nullptr);
  EXPECT_NE(GetBuiltinResourceTag("sound_lookup_ATBL"), nullptr);
  EXPECT_EQ(port::pool::MakeBuiltinResourceObject(*GetBuiltinResourceTag("sound_lookup_ATBL")), nullptr);
  EXPECT_EQ(port::pool::MakeBuiltinResourceObject(*GetBuiltinResourceTag("DUMB_SnowForces")), nullptr);
  testing::internal::CaptureStderr();
  auto model = port::pool::MakeBuiltinResourceObject({FourCC("CMDL"), 0xF0000005});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // the empty model without the "[res]" line
  auto* owner = dynamic_cast<TObjOwnerDerivedFromIObj<CModel>*>(model.get());
  ASSERT_NE(owner, nullptr);
  EXPECT_TRUE(owner->GetObj()->Surfaces().empty());
  auto texture = port::pool::MakeBuiltinResourceObject({FourCC("TXTR"), 0xF0000009});
  auto* t = dynamic_cast<TObjOwnerDerivedFromIObj<CTexture>*>(texture.get());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetObj()->Format(), -1);
  EXPECT_EQ(t->GetObj()->Width(), 0);
}

TEST_F(ModelPassesTest, DiagnosticsSwitches) {
  const struct {
    const char* draw;
    const char* every;
    const char* bounds;
    EDiagnosticsLevel d, b;
    double e;
  } rows[] = {
      {nullptr, nullptr, nullptr, EDiagnosticsLevel::Off, EDiagnosticsLevel::Off, 1},
      {"", "-1", "0", EDiagnosticsLevel::Off, EDiagnosticsLevel::Off, 1},
      {"0", "0", "", EDiagnosticsLevel::Off, EDiagnosticsLevel::Off, 1},
      {"bad", "2.5", "bad", EDiagnosticsLevel::Bad, EDiagnosticsLevel::Bad, 2.5},
      {"1", "x", "yes", EDiagnosticsLevel::All, EDiagnosticsLevel::All, 1},
  };
  for (const auto& row : rows) {
    const SDiagnosticsSwitches s = ReadDiagnosticsSwitches(row.draw, row.every, row.bounds);
    EXPECT_EQ(s.draw, row.d);
    EXPECT_EQ(s.bounds, row.b);
    EXPECT_EQ(s.every, row.e);
  }
}

TEST_F(ModelPassesTest, DiagnosticsReportOfAModel) {
  SetDiagnosticsSwitchesForTest({EDiagnosticsLevel::Off, EDiagnosticsLevel::All, 1.0});
  // Matrix index 27 is good; position 1 lies outside the header box by 0.5 of a 2-unit box.
  const std::uint32_t descriptor = 3 | 1u << 24;
  fixtures::CmdlModel m = OneTriangle(descriptor, {27, 0, 0, 27, 0, 1, 27, 0, 2}, {0, 0, 0, 1, 0, 0, 0, 1, 0});
  const float box[6] = {0, 0, 0, 1, 1, 0};
  std::memcpy(m.box, box, sizeof box);
  testing::internal::CaptureStderr();
  auto good = Make(m);
  NameModelResource(good->GetZethModel(), 0x77);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[model] CMDL 0x00000077 header=(0,0,0)-(1,1,0) computed=(0,0,0)-(1,1,0) out=0.0% surf=1 prims=1 verts=3 "
            "arrays=3/0/0/0/p0 pnmtx=27..27 fmt=0x01 nonfinite=0 oob=none dl=ok => OK\n");
  // Index 30 is bad; position 5 is out of range.
  fixtures::CmdlModel bad = OneTriangle(descriptor, {30, 0, 0, 27, 0, 1, 27, 0, 5}, {0, 0, 0, 1, 0, 0, 0, 1, 0});
  const SModelCheck check = CheckModel(*Make(bad)->GetZethModel());
  EXPECT_TRUE(check.bad);
  EXPECT_NE(check.text.find("pnmtx=27..30(BAD)"), std::string::npos) << check.text;
  EXPECT_NE(check.text.find("oob=pos:5>=3(x1)"), std::string::npos) << check.text;
  // An all-zero header box is not a mismatch by itself.
  fixtures::CmdlModel zero = OneTriangle(3, {0, 0, 0, 1, 0, 2}, {0, 0, 0, 5, 0, 0, 0, 5, 0});
  std::memset(zero.box, 0, sizeof zero.box);
  const SModelCheck zeroCheck = CheckModel(*Make(zero)->GetZethModel());
  EXPECT_FALSE(zeroCheck.bad) << zeroCheck.text;
  EXPECT_NE(zeroCheck.text.find("=> OK"), std::string::npos);
  // A list of padding after its primitive passes; a bad command is reported.
  fixtures::CmdlModel badCommand = OneTriangle(3, {0, 0, 0, 1, 0, 2}, {0, 0, 0, 1, 0, 0, 0, 1, 0});
  badCommand.surfaces[0].display_list.push_back(0x61);
  const SModelCheck commandCheck = CheckModel(*Make(badCommand)->GetZethModel());
  EXPECT_NE(commandCheck.text.find("dl=s0 badcmd 0x61 at 9/32 desc=0x00000003 => BAD"), std::string::npos)
      << commandCheck.text;
  SetDiagnosticsSwitchesForTest({});
}

// The model effects and fog-volume hulls draw a static model's own geometry: the holder by its
// colour and alpha switches (opaque surfaces, sorted ones, both or none), a fog volume's hull once
// per depth pass.
TEST_F(ModelPassesTest, EffectHoldersAndFogVolumeHullsDrawAModelsGeometry) {
  auto model = Make(OneTriangle(3, {0, 0, 0, 1, 0, 2}, {0, 10, 0, 1, 10, 0, 0, 10, 1}));
  CModel* raw = model.get();
  CToken token(TObjOwnerDerivedFromIObj<CModel>::Make(std::move(model)));
  CZethRenderer* renderer = CreateZethRenderer(nullptr, nullptr);
  ASSERT_NE(renderer, nullptr);
  const struct {
    bool color, alpha;
    std::size_t lists;
  } cases[] = {{true, false, 1}, {true, true, 1}, {false, true, 0}, {false, false, 0}};
  for (const auto& c : cases) {
    recording_gx::Clear();
    renderer->DrawModelHolder(SModelHolder{raw, nullptr}, CModelFlags(), c.color, c.alpha);
    EXPECT_EQ(recording_gx::Count("GXRunDisplayList"), c.lists) << c.color << c.alpha;
  }
  recording_gx::Clear();
  renderer->DrawModelFlatColor(SModelHolder{raw, nullptr}, CModelFlags(0, 0, 3, CColor::White()), false);
  EXPECT_EQ(recording_gx::Count("GXRunDisplayList"), 1u);

  // A box behind the camera covers the viewport: one pass per quarter-size tile, two hull
  // draws each.
  recording_gx::Clear();
  renderer->DrawFogVolume(CColor(9, 9, 9, 255), CAABox(CVector3f(-1, -30, -1), CVector3f(1, -28, 1)), token.GetObj(), 0);
  const std::size_t tiles = recording_gx::Count("GXSetTextureCopySource");
  ASSERT_GT(tiles, 0u);
  EXPECT_EQ(recording_gx::Count("GXRunDisplayList"), 2 * tiles);
  DestroyZethRenderer();
}

}  // namespace
