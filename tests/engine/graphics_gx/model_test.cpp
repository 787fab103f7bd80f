// CMDL models: the byte checks and their messages, material sets, surface order and material
// indices, texture waits and release, and freeing bytes the GPU may still read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/foundation/object_pool.hpp"
#include "engine/foundation/res_factory.hpp"
#include "engine/foundation/resource_loader.hpp"
#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/model.hpp"
#include "engine/graphics/scratch_heap.hpp"
#include "engine/graphics/texture.hpp"
#include "engine/graphics/zeth_model.hpp"
#include "recording_gx.hpp"
#include "tests/fixtures/cmdl_writer.hpp"
#include "tests/fixtures/game_heap.hpp"
#include "tests/fixtures/engine_boot.hpp"
#include "tests/fixtures/pak_writer.hpp"
#include "tests/fixtures/txtr_writer.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using fixtures::fourcc;
using recording_gx::Named;

void PutBe32(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = std::uint8_t(v >> 24);
  b[at + 1] = std::uint8_t(v >> 16);
  b[at + 2] = std::uint8_t(v >> 8);
  b[at + 3] = std::uint8_t(v);
}

std::unique_ptr<CModel> Make(const Bytes& bytes, IObjectStore* store = nullptr, std::uint32_t id = 0x1234) {
  SetModelBuildContext(id, -1, -1);
  std::uint8_t* buffer = AllocResourceBuffer(std::uint32_t(bytes.size()));
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  auto model = std::make_unique<CModel>(buffer, std::uint32_t(bytes.size()), store);
  SetModelBuildContext(0xFFFFFFFF, -1, -1);
  return model;
}

fixtures::CmdlMaterial Material(std::uint32_t flags, std::uint32_t group = 0) {
  fixtures::CmdlMaterial m;
  m.flags = flags;
  m.group = group;
  m.stages.push_back({0x7BDE8u /*ZERO,ZERO,ZERO,ONE-ish*/, 0x39CE7u, 0x100, 0x100, 0, 0xFFFF});
  return m;
}

fixtures::CmdlSurface Surface(std::uint32_t material) {
  fixtures::CmdlSurface s;
  s.material = material;
  s.display_list = fixtures::dl_primitive(0x90, 3, fixtures::dl_indices16({0, 1, 2}));
  return s;
}

fixtures::CmdlModel Model(const std::vector<std::uint32_t>& materialFlags, const std::vector<std::uint32_t>& surfaces) {
  fixtures::CmdlModel m;
  fixtures::CmdlMaterialSet set;
  for (std::uint32_t i = 0; i < materialFlags.size(); ++i) set.materials.push_back(Material(materialFlags[i], i));
  m.sets.push_back(set);
  m.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  for (std::uint32_t s : surfaces) m.surfaces.push_back(Surface(s));
  return m;
}

const float kBox[6] = {-1, -1, -1, 1, 1, 1};

Bytes Sections(std::uint32_t flags, std::uint32_t sets, std::vector<Bytes> sections) {
  return fixtures::write_cmdl_sections(flags, kBox, sets, sections);
}

Bytes EmptySet() { return Bytes(8, 0); }
Bytes List(std::uint32_t count) {
  Bytes b(4, 0);
  PutBe32(b, 0, count);
  return b;
}
Bytes RawSurface(std::uint32_t size, std::uint32_t extra, std::uint32_t list) {
  Bytes b(size, 0);
  PutBe32(b, 28, extra);
  PutBe32(b, 16, list);
  return b;
}

std::string Line(const std::string& message) { return "[res] CMDL 0x00001234: " + message + "; drawing nothing\n"; }

class ModelTest : public ::testing::Test {
 protected:
  fixtures::GameHeap heap{std::size_t{8} << 20};
  void SetUp() override {
    CGfx::ResetForTest();
    CGxCache::ResetAllState();
    recording_gx::Clear();
  }
  std::vector<double> DrawnLists() {
    std::vector<double> out;
    for (const auto& call : Named("GXRunDisplayList")) out.push_back(call.args[0]);
    return out;
  }
  static double Address(const void* p) { return double(reinterpret_cast<std::uintptr_t>(p)); }
};

TEST_F(ModelTest, EachCheckGivesItsLineAndTheEmptyModel) {
  Bytes negative(128, 0);
  PutBe32(negative, 36, 0x80000000);
  PutBe32(negative, 40, 1);
  Bytes setTextures(8, 0);
  PutBe32(setTextures, 0, 5);
  Bytes setMaterials(8, 0);
  PutBe32(setMaterials, 4, 3);
  Bytes claims = Sections(0, 1, {EmptySet(), {}, {}, {}, {}, List(0)});
  PutBe32(claims, 48, 1000);
  const struct {
    const char* name;
    Bytes bytes;
    std::string message;  // empty: passes
  } rows[] = {
      {"40 bytes", Bytes(40, 0), "40 bytes, shorter than the 0x2c-byte header"},
      {"negative section count", negative, "section count -2147483648 does not fit 128 bytes"},
      {"one set in five sections", Sections(0, 1, {EmptySet(), {}, {}, {}, List(0)}), "1 material sets in 5 sections"},
      {"one set in six sections", Sections(0, 1, {EmptySet(), {}, {}, {}, {}, List(0)}), ""},
      {"16-bit coordinates need a seventh", Sections(4, 1, {EmptySet(), {}, {}, {}, {}, List(0)}),
       "1 material sets in 6 sections"},
      {"sections past the end", claims, "6 sections claim 1108 bytes, the resource has 108"},
      {"set under 8 bytes", Sections(0, 1, {Bytes(4, 0), {}, {}, {}, {}, List(0)}),
       "material set 0 (4 bytes) claims 0 textures"},
      {"textures past the set", Sections(0, 1, {setTextures, {}, {}, {}, {}, List(0)}),
       "material set 0 (8 bytes) claims 5 textures"},
      {"materials past the set", Sections(0, 1, {setMaterials, {}, {}, {}, {}, List(0)}),
       "material set 0 (8 bytes) claims 3 materials"},
      {"surfaces past the sections", Sections(0, 1, {EmptySet(), {}, {}, {}, {}, List(2)}),
       "surface count 2 (section of 4 bytes) with 0 sections left"},
      {"zero surfaces, whatever follows", Sections(0, 1, {EmptySet(), {}, {}, {}, {}, List(0), Bytes(3, 1)}), ""},
      {"short surface", Sections(0, 1, {EmptySet(), {}, {}, {}, {}, List(1), RawSurface(47, 0, 0)}),
       "surface 0 is 47 bytes, shorter than its 0x30-byte header"},
      {"display list past the surface", Sections(0, 1, {EmptySet(), {}, {}, {}, {}, List(1), RawSurface(64, 0, 32)}),
       "surface 0 (64 bytes) claims extra 0x0 + display list 0x20 (needs 96 bytes)"},
      {"extra 4 needs 72", Sections(0, 1, {EmptySet(), {}, {}, {}, {}, List(1), RawSurface(64, 4, 0)}),
       "surface 0 (64 bytes) claims extra 0x4 + display list 0x0 (needs 72 bytes)"},
      {"the grown header needs 80", Sections(0, 1, {EmptySet(), {}, {}, {}, {}, List(1), RawSurface(72, 4, 0)}),
       "surface 0 (72 bytes) claims extra 0x4 + display list 0x0 (needs 80 bytes)"},
      {"the grown header meets its list", Sections(0, 1, {EmptySet(), {}, {}, {}, {}, List(1), RawSurface(96, 4, 32)}),
       "surface 0 (96 bytes) with extra 0x4: its converted header runs into its display list at 0x40"},
      {"bounds before the list", Sections(0, 1, {EmptySet(), {}, {}, {}, {}, List(1), RawSurface(96, 24, 0)}), ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::internal::CaptureStderr();
    auto model = Make(row.bytes);
    const std::string err = testing::internal::GetCapturedStderr();
    if (row.message.empty()) {
      EXPECT_EQ(err.find("[res]"), std::string::npos) << err;
      continue;
    }
    EXPECT_EQ(err, Line(row.message));
    EXPECT_TRUE(model->Surfaces().empty());
    EXPECT_EQ(model->MaterialSetCount(), 1u);
    EXPECT_EQ(model->Bounds().min.x, 0.0f);
    EXPECT_EQ(model->Bounds().max.z, 0.0f);
    recording_gx::Clear();
    model->DrawWithFlags(CModelFlags(0, 0, 0x4, CColor()));
    EXPECT_EQ(recording_gx::Count("GXRunDisplayList"), 0u);
  }
  // The built-in empty model says nothing.
  testing::internal::CaptureStderr();
  auto empty = CModel::MakeEmpty();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(empty->Surfaces().empty());
}

TEST_F(ModelTest, OpaqueSurfacesBeforeSortedInFileOrder) {
  auto model = Make(fixtures::write_cmdl(Model({0, 0x10, 0}, {0, 1, 2})));
  ASSERT_EQ(model->Surfaces().size(), 3u);
  EXPECT_FALSE(model->IsOpaque());
  model->DrawWithFlags(CModelFlags(0, 0, 0x4, CColor()));
  const auto& s = model->Surfaces();
  EXPECT_EQ(DrawnLists(), (std::vector<double>{Address(s[0]->DisplayList()), Address(s[2]->DisplayList()),
                                               Address(s[1]->DisplayList())}));
  recording_gx::Clear();
  model->DrawOpaque(CModelFlags(0, 0, 0, CColor()));
  EXPECT_EQ(DrawnLists().size(), 2u);
  recording_gx::Clear();
  model->DrawSorted(CModelFlags(0, 0, 0, CColor()));
  EXPECT_EQ(DrawnLists(), (std::vector<double>{Address(s[1]->DisplayList())}));
}

TEST_F(ModelTest, MaterialIndicesOutOfRangeDrawNothingWarnedOnce) {
  // Index 7 of 4 materials and index -1 (which must not pass as small).
  testing::internal::CaptureStderr();
  auto model = Make(fixtures::write_cmdl(Model({0, 0, 0, 0}, {0, 7, 0xFFFFFFFF})));
  for (int i = 0; i < 5; ++i) model->DrawWithFlags(CModelFlags(0, 0, 0x4, CColor()));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[model] CMDL 0x00001234: 2 of 3 surfaces have a material index out of range (surface 1: index "
            "0x00000007, 4 materials); they draw nothing\n");
  EXPECT_EQ(DrawnLists().size(), 5u);
  EXPECT_TRUE(model->GetZethModel()->Warned());
}

TEST_F(ModelTest, MaterialEndOffsetsPastTheSetOrBackwardsDrawNothing) {
  for (const auto& [name, first, second] : {std::tuple{"past the set", 0u, 0x100000u}, std::tuple{"backwards", 0u, 0u}}) {
    SCOPED_TRACE(name);
    fixtures::CmdlModel m = Model({0, 0}, {0, 1});
    Bytes bytes = fixtures::write_cmdl(m);
    // The set's end offsets sit after its texture count (0) and material count: at 96 + 8.
    const std::uint32_t end0 = fixtures::read_be32(bytes.data() + 96 + 8);
    PutBe32(bytes, 96 + 8, end0 + first);
    PutBe32(bytes, 96 + 12, second);
    testing::internal::CaptureStderr();
    recording_gx::Clear();
    auto model = Make(bytes);
    for (int i = 0; i < 3; ++i) model->DrawWithFlags(CModelFlags(0, 0, 0x4, CColor()));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(DrawnLists().size(), 3u);  // surface 0 only
    EXPECT_NE(err.find("[model] CMDL 0x00001234: material 1 spans"), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  }
}

TEST_F(ModelTest, DamagedRecordsDrawNothingWithOneLine) {
  auto record = [](auto edit) {
    fixtures::CmdlMaterial m = Material(0);
    edit(m);
    return fixtures::write_material(m);
  };
  const struct {
    const char* name;
    Bytes record;
    const char* why;
  } rows[] = {
      {"9 textures", record([](auto& m) { m.textures.assign(9, 0); }), "more than 8 textures"},
      {"a slot past the list", record([](auto& m) { m.textures = {1}; }), "a texture slot past the set's list"},
      {"5 konst", record([](auto& m) { m.konst.assign(5, 0); }), "more than 4 constant colours"},
      {"3 channels", record([](auto& m) { m.channels.assign(3, 0); }), "more than 2 channels"},
      {"17 stages", record([](auto& m) { m.stages.assign(17, {}); }), "more than 16 stages"},
      {"9 texgens", record([](auto& m) { m.texgens.assign(9, 0); }), "more than 8 texture generators"},
      {"9 animations", record([](auto& m) { m.animation_count = 9; m.animations.assign(9, 0); }), "more than 8 animations"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fixtures::CmdlModel m = Model({}, {0, 1});
    m.sets[0].textures = {0x99};
    m.sets[0].raw_materials = {row.record, row.record};
    testing::internal::CaptureStderr();
    recording_gx::Clear();
    auto model = Make(fixtures::write_cmdl(m));
    model->DrawWithFlags(CModelFlags(0, 0, 0x4, CColor()));
    model->DrawWithFlags(CModelFlags(0, 0, 0x4, CColor()));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(DrawnLists().size(), 0u);
    // The lists are built from the last surface back: material 1 is read first.
    EXPECT_EQ(err, std::string("[model] CMDL 0x00001234: material 1 is damaged (") + row.why + "); drawing nothing\n");
  }
  // A record cut short of its animation block.
  Bytes cut = record([](auto&) {});
  cut.resize(cut.size() - 8);
  SMaterialRecord r;
  const char* why = nullptr;
  EXPECT_FALSE(ReadMaterialRecord(cut.data(), std::uint32_t(cut.size()), 0, r, &why));
}

TEST_F(ModelTest, MaterialSetOutOfRangeSelectsSetZero) {
  fixtures::CmdlModel m = Model({0}, {0});
  m.sets.push_back(m.sets[0]);
  auto model = Make(fixtures::write_cmdl(m));
  model->DrawWithFlags(CModelFlags(0, 1, 0x4, CColor()));
  EXPECT_EQ(model->CurrentMaterialSet(), 1);
  model->DrawWithFlags(CModelFlags(0, 3, 0x4, CColor()));
  EXPECT_EQ(model->CurrentMaterialSet(), 0);
  EXPECT_EQ(DrawnLists().size(), 2u);
}

TEST_F(ModelTest, BytesDrawnThisOrLastFrameWaitForTheGpu) {
  auto untouched = Make(fixtures::write_cmdl(Model({0}, {0})));
  recording_gx::Clear();
  untouched.reset();
  EXPECT_EQ(recording_gx::Count("GXWaitDrawDone"), 0u);
  auto drawn = Make(fixtures::write_cmdl(Model({0}, {0})));
  drawn->DrawWithFlags(CModelFlags(0, 0, 0x4, CColor()));
  recording_gx::Clear();
  drawn.reset();  // without the deferred queue, the free waits for the GPU at once
  EXPECT_EQ(recording_gx::Count("GXWaitDrawDone"), 1u);
}

TEST_F(ModelTest, SkinnedModelsDrawWithTheModelViewInEverySlot) {
  fixtures::CmdlModel m = Model({0}, {0});
  m.flags = 1;
  auto model = Make(fixtures::write_cmdl(m));
  static std::uint8_t block[4096] alignas(32);
  SetScratchHeap(block, sizeof block);
  recording_gx::SetReachedToken(0xFFFF);
  model->DrawWithFlags(CModelFlags(0, 0, 0x4, CColor()));
  const auto loads = Named("GXLoadPositionMatrixIndexed");
  ASSERT_EQ(loads.size(), 9u);
  EXPECT_EQ(loads.front().args, (std::vector<double>{0, 3}));
  EXPECT_EQ(loads.back().args, (std::vector<double>{0, 27}));
  EXPECT_EQ(Named("GXSelectMatrixSlot").back().args[0], 0);
  EXPECT_GE(recording_gx::Count("GXWriteDrawSyncToken"), 1u);
  SetScratchHeap(nullptr, 0);
}

// A CMDL and its texture in a pak, built through the pool.
constexpr std::uint32_t kTexture = 0x50, kModel = 0x60;

fixtures::DiscLayout Disc() {
  fixtures::PakLayout layout;
  fixtures::TxtrImage image;
  image.format = 7;
  image.width = 64;
  image.height = 64;
  layout.resources.push_back({fourcc("TXTR"), kTexture, fixtures::write_txtr(image)});
  fixtures::CmdlModel m = Model({}, {0});
  m.sets[0].textures = {kTexture};
  fixtures::CmdlMaterial material = Material(0);
  material.textures = {0};
  m.sets[0].materials = {material};
  layout.resources.push_back({fourcc("CMDL"), kModel, fixtures::write_cmdl(m)});
  fixtures::DiscLayout disc;
  disc.files.push_back({"/Model.pak", fixtures::write_pak(layout).bytes});
  return disc;
}

class PooledModelTest : public ModelTest {
 protected:
  PooledModelTest() : boot(Disc(), Options()) {}
  static fixtures::EngineBootOptions Options() {
    fixtures::EngineBootOptions o;
    o.startupPaks = false;
    o.paks = {"Model"};
    return o;
  }
  fixtures::EngineBoot boot;
};

TEST_F(PooledModelTest, ALoadingTextureHoldsTheModelBackUnlessDrawnWithoutTextures) {
  ASSERT_TRUE(boot.ok()) << boot.error();
  CToken token = boot.pool().GetObj(SObjectTag{fourcc("CMDL"), kModel});
  token.Lock();
  CModel* model = token.GetObjAs<CModel>();
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->Surfaces().size(), 1u);
  recording_gx::Clear();
  model->DrawWithFlags(CModelFlags(0, 0, 0, CColor()));
  EXPECT_EQ(DrawnLists().size(), 0u);
  model->DrawWithFlags(CModelFlags(0, 0, 0x4, CColor()));
  EXPECT_EQ(DrawnLists().size(), 1u);
  ASSERT_TRUE(boot.PumpUntil([&] { return model->IsMaterialSetLoaded(0); }));
  recording_gx::Clear();
  model->DrawWithFlags(CModelFlags(0, 0, 0, CColor()));
  EXPECT_EQ(DrawnLists().size(), 1u);
  EXPECT_EQ(recording_gx::Count("GXBindTextureObject"), 1u);
  EXPECT_TRUE(model->Touch(0));
}

TEST_F(PooledModelTest, SetsUnusedForTwoFramesUnlockUnlessSuspended) {
  ASSERT_TRUE(boot.ok()) << boot.error();
  CToken token = boot.pool().GetObj(SObjectTag{fourcc("CMDL"), kModel});
  token.Lock();
  CModel* model = token.GetObjAs<CModel>();
  ASSERT_NE(model, nullptr);
  auto& entry = model->GetMaterialSet(0).textures[0];
  ASSERT_TRUE(boot.PumpUntil([&] { return model->Touch(0); }));
  model->EnableTextureRelease();
  EXPECT_FALSE(entry.token.IsLocked());
  model->DrawWithFlags(CModelFlags(0, 0, 0, CColor()));
  EXPECT_TRUE(entry.token.IsLocked());
  UpdateMaterialSetUse();
  UpdateMaterialSetUse();
  EXPECT_TRUE(entry.token.IsLocked());
  SuspendTextureRelease();
  UpdateMaterialSetUse();
  EXPECT_TRUE(entry.token.IsLocked());
  ResumeTextureRelease();
  UpdateMaterialSetUse();
  EXPECT_FALSE(entry.token.IsLocked());
  EXPECT_FALSE(model->GetZethModel()->TexturesReady());
}

}  // namespace
