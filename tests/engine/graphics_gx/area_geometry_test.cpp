// Area static geometry: records, surface sections, per-group visibility and light choice, light
// sets and the passes, on fixture areas against the recording fake GX.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/foundation/area_vis_octree.hpp"
#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/model_draw_interim.hpp"
#include "engine/graphics/renderer.hpp"
#include "recording_gx.hpp"
#include "tests/fixtures/area_geometry.hpp"
#include "tests/fixtures/game_heap.hpp"

namespace {

using recording_gx::Count;
using recording_gx::Named;

CAABox Box(float x, float y, float z, float half = 1.0f) {
  return CAABox(CVector3f(x - half, y - half, z - half), CVector3f(x + half, y + half, z + half));
}

CFrustum Wide() {
  CFrustum f;
  f.UpdatePerspective(CTransform4f(), 2.5f, 1.0f, 0.1f, true, 1000.0f);
  return f;
}

CLight Point(float x, float y, float z, std::uint32_t id = 0) {
  CLight light = CLight::MakePoint(CVector3f(x, y, z), CColor::White());
  light.SetAttenuation(0.0f, 0.0f, 1.0f);  // radius sqrt(17)
  light.SetId(id);
  return light;
}

// One model, `groups` groups in front of the camera (y = 10), one opaque surface per group.
fixtures::AreaDesc Groups(int groups) {
  fixtures::AreaDesc desc;
  fixtures::AreaModelDesc model;
  for (int g = 0; g < groups; ++g) {
    fixtures::AreaSurfaceDesc s;
    s.group = g;
    s.bounds = Box(float(g) * 10.0f, 10.0f, 0.0f);
    model.surfaces.push_back(s);
    model.lists.push_back({std::uint16_t(g)});
    desc.groups.push_back({Box(float(g) * 10.0f, 10.0f, 0.0f), 0, std::int16_t(g), -1});
  }
  desc.models.push_back(model);
  return desc;
}

class AreaGeometryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CGfx::ResetForTest();
    recording_gx::Clear();
    renderer = CreateZethRenderer(nullptr, nullptr);
  }
  void TearDown() override { DestroyZethRenderer(); }
  void Add(const fixtures::AreaDesc& desc, fixtures::AreaRenderData& data, int area = 0) {
    fixtures::write_area_render_data(desc, data);
    renderer->AddStaticGeometry(&data.instances, &data.octree, &data.groups, &data.ambientIds,
                                &data.groupAmbientIndices, area);
  }
  void Prepare(const std::vector<CLight>& lights, const std::vector<SAmbientLevel>& ambients = {}) {
    const CFrustum frustum = Wide();
    renderer->PrepareAreaGeometry(nullptr, 0, frustum, nullptr, lights, ambients.data(), std::int32_t(ambients.size()));
  }
  const SAreaGeometryRecord& Record() { return renderer->AreaRecords().front(); }
  fixtures::GameHeap heap{std::size_t{8} << 20};
  CZethRenderer* renderer = nullptr;
};

TEST_F(AreaGeometryTest, OneRecordPerInstanceTableAndSectionsByMaterialFlags) {
  fixtures::AreaDesc desc = Groups(1);
  desc.models[0].surfaces.resize(4, desc.models[0].surfaces[0]);
  const std::uint32_t flags[4] = {0, 0x10, 0x1000, 0x1010};
  for (int s = 0; s < 4; ++s) desc.models[0].surfaces[s].materialFlags = flags[s];
  fixtures::AreaRenderData data;
  Add(desc, data);
  renderer->AddStaticGeometry(&data.instances, &data.octree, &data.groups, &data.ambientIds, &data.groupAmbientIndices, 0);
  ASSERT_EQ(renderer->AreaRecords().size(), 1u);
  const auto& list = Record().surfaceLists[0];
  EXPECT_EQ(list.surfaces, (std::vector<std::uint16_t>{0, 1, 3, 2, 3}));
  EXPECT_EQ(list.opaqueEnd, 1);
  EXPECT_EQ(list.sortedEnd, 3);
  EXPECT_EQ(list.lastEnd, 5);
  EXPECT_EQ(Record().scanBytes.size(), 1u);
  renderer->RemoveStaticGeometry(&data.instances);
  EXPECT_TRUE(renderer->AreaRecords().empty());
  renderer->RemoveStaticGeometry(&data.instances);  // none: nothing happens
}

TEST_F(AreaGeometryTest, AnAreaWithOnlyTheWholeAreaRecordHasNoGroupBytesAndDrawsNothing) {
  fixtures::AreaDesc desc = Groups(0);
  fixtures::AreaRenderData data;
  Add(desc, data);
  Prepare({Point(0, 10, 0)});
  EXPECT_TRUE(Record().scanBytes.empty());
  EXPECT_TRUE(Record().lightSetBytes.empty());
  const std::uint32_t before = ZethModelSurfaceDraws();
  renderer->DrawUnsortedGeometry(0);
  renderer->DrawAreaModel(0, 0, CModelFlags{});
  EXPECT_EQ(ZethModelSurfaceDraws(), before);
}

TEST_F(AreaGeometryTest, LightChoiceSkipsRangedAndOffscreenPointLightsAndKeepsTheNearerOfASharedId) {
  fixtures::AreaDesc desc = Groups(1);
  fixtures::AreaRenderData data;
  Add(desc, data);
  CLight ranged = CLight::MakeRanged(CVector3f(0, 10, 0), CColor::White(), 50.0f);
  std::vector<CLight> lights = {ranged, Point(0, -500, 0), Point(0, 14, 0, 7), Point(0, 11, 0, 7), Point(0, 15, 0, 7),
                                CLight::MakeDirectional(CVector3f(0, 0, -1), CColor::White())};
  Prepare(lights);
  // Taken: the three id-7 point lights (frame indices 0, 1, 2) and the directional light (3).
  ASSERT_EQ(renderer->FrameLights().size(), 4u);
  const std::uint8_t byte = Record().lightSetBytes[0];
  ASSERT_NE(byte, 0xFF);
  const std::uint32_t key = renderer->LightSetKey(byte);
  // Index 1 (nearer, y = 11) replaced index 0 in place; index 2 is farther and came later: a
  // separate light.
  const std::uint32_t i0 = key & 63, i1 = (key >> 6) & 63;
  EXPECT_EQ(i0, 1u);
  EXPECT_EQ(i1, 2u);
}

TEST_F(AreaGeometryTest, LightSetsAreSharedUpToNinetySixThenFallBackToSetZero) {
  const std::uint8_t none[4] = {63, 63, 63, 63};
  EXPECT_EQ(CZethRenderer::PackLightSet(none, 0.0f), 0x00FFFFFFu);
  EXPECT_EQ(CZethRenderer::PackLightSet(none, -0.5f), 0x00FFFFFFu);
  EXPECT_EQ(CZethRenderer::PackLightSet(none, 1.0f), 0x3FFFFFFFu);
  Prepare({});
  EXPECT_EQ(renderer->LightSetCount(), 1);
  for (std::uint32_t k = 1; k < 96; ++k) EXPECT_EQ(renderer->FindOrAddLightSet(k << 24 | 0xFFFFFF), std::int32_t(k));
  EXPECT_EQ(renderer->FindOrAddLightSet(0x00FFFFFF), 0);
  EXPECT_EQ(renderer->FindOrAddLightSet(5u << 24 | 0xFFFFFF), 5);
  EXPECT_EQ(renderer->FindOrAddLightSet(0x12345), 0);  // the 97th
}

TEST_F(AreaGeometryTest, AmbientLevelsComeFromTheGroupIndexAndNegativeMeansNone) {
  fixtures::AreaDesc desc = Groups(3);
  desc.ambientIds = {0x11, 0x22};
  desc.groups[0].ambient = 1;
  desc.groups[1].ambient = -1;
  desc.groups[2].ambient = 5;  // beyond the ids
  fixtures::AreaRenderData data;
  Add(desc, data);
  Prepare({}, {{0x22, 0.5f}, {0x11, 1.0f}});
  auto level = [&](int g) { return renderer->LightSetKey(Record().lightSetBytes[g]) >> 24; };
  EXPECT_EQ(level(0), 31u);  // 0.5 x 63 truncated
  EXPECT_EQ(level(1), 0u);
  EXPECT_EQ(level(2), 0u);
}

TEST_F(AreaGeometryTest, VisibilityOptionTwoDrawsOnlyTheHiddenGroups) {
  fixtures::AreaDesc desc = Groups(2);
  desc.groups[1].box = Box(0, -50, 0);  // behind the camera
  desc.models[0].surfaces[1].bounds = desc.groups[1].box;
  fixtures::AreaRenderData data;
  Add(desc, data);
  Prepare({});
  EXPECT_EQ(Record().lightSetBytes, (std::vector<std::uint8_t>{0, 0xFF}));
  renderer->SetRenderOption(1, 2);
  Prepare({});
  EXPECT_EQ(Record().lightSetBytes, (std::vector<std::uint8_t>{0xFF, 0}));
}

TEST_F(AreaGeometryTest, TheOpaquePassLoadsEachLightSetOnceAndSkipsHiddenGroups) {
  fixtures::AreaDesc desc = Groups(3);
  desc.groups[2].box = Box(0, -50, 0);
  fixtures::AreaRenderData data;
  Add(desc, data);
  // Group 0 gets the light, group 1 is beyond its reach: two light sets.
  Prepare({Point(0, 10, 0)});
  EXPECT_EQ(renderer->LightSetCount(), 2);
  recording_gx::Clear();
  const std::uint32_t before = ZethModelSurfaceDraws();
  renderer->DrawUnsortedGeometry(0);
  EXPECT_EQ(ZethModelSurfaceDraws() - before, 2u);
  EXPECT_EQ(Count("GXLoadLightToSlot"), 1u);
  EXPECT_EQ(Count("GXRunDisplayList"), 2u);
}

TEST_F(AreaGeometryTest, GroupBoundsGrowFromTheGroupsSurfaces) {
  fixtures::AreaDesc desc = Groups(2);
  fixtures::AreaRenderData data;
  Add(desc, data);
  const CAABox box = renderer->GetGroupBounds(0, 1);
  EXPECT_EQ(box.min.x, 9.0f);
  EXPECT_EQ(box.max.x, 11.0f);
  const CAABox none = renderer->GetGroupBounds(9, 0);
  EXPECT_EQ(none.min.x, 0.0f);
  EXPECT_EQ(none.max.x, 0.0f);
}

TEST_F(AreaGeometryTest, IndicesOutsideTheAreasTablesAreLeftOutWithOneLine) {
  fixtures::AreaDesc desc = Groups(3);
  desc.groups[0].model = 5;               // no such model
  desc.groups[1].list = 40;               // no such list
  desc.models[0].lists[2] = {2, 900};     // a surface index past the model
  desc.models[0].surfaces[0].group = 77;  // a group number past the groups
  fixtures::AreaRenderData data;
  testing::internal::CaptureStderr();
  Add(desc, data);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("[area] area 0:"), std::string::npos);
  Prepare({});
  const std::uint32_t before = ZethModelSurfaceDraws();
  for (int g = 0; g < 3; ++g) renderer->DrawAreaModel(0, g, CModelFlags{});
  EXPECT_EQ(ZethModelSurfaceDraws() - before, 1u);  // only surface 2 of group 2
  renderer->DrawUnsortedGeometry(0);                // surface 0 names no group: not drawn
  EXPECT_EQ(ZethModelSurfaceDraws() - before, 3u);
}

TEST_F(AreaGeometryTest, OnlyTheFirstSixtyThreeLightsCanBeChosen) {
  fixtures::AreaDesc desc = Groups(1);
  fixtures::AreaRenderData data;
  Add(desc, data);
  std::vector<CLight> lights;
  for (int i = 0; i < 63; ++i) lights.push_back(Point(0, 500, 0));  // seen, out of reach of the group
  lights.push_back(Point(0, 10, 0));  // index 63 would read as none
  lights.push_back(Point(0, 10, 0));  // index 64 would read as light 0
  Prepare(lights);
  ASSERT_EQ(renderer->FrameLights().size(), 65u);
  EXPECT_EQ(renderer->LightSetKey(Record().lightSetBytes[0]) & 0xFFFFFF, 0xFFFFFFu);
}

std::vector<std::uint32_t> g_drawsSeen;  // surface draws counted when each callback drew
void SeeDraws(const void*, const void*, std::int32_t) { g_drawsSeen.push_back(ZethModelSurfaceDraws()); }

TEST_F(AreaGeometryTest, SortedSurfacesJoinTheBucketsOfTheirArea) {
  fixtures::AreaDesc desc = Groups(2);
  desc.models[0].surfaces[0].materialFlags = 0x10;
  desc.models[0].surfaces[1].materialFlags = 0x10;
  desc.groups[1].box = Box(0, -50, 0);  // hidden: its surface is not queued
  fixtures::AreaRenderData data;
  Add(desc, data);
  Prepare({});
  renderer->SetViewFromCamera(CTransform4f());
  renderer->SetDrawCallback(SeeDraws, nullptr);
  std::vector<unsigned char> storage(CZethRenderer::SortBucketStorageSize());
  renderer->InitSortBuckets(storage.data());
  g_drawsSeen.clear();
  const std::uint32_t before = ZethModelSurfaceDraws();
  renderer->QueueOrDrawNow(nullptr, CVector3f(0, 30, 0), Box(0, 30, 0), 0, 0);
  renderer->QueueOrDrawNow(nullptr, CVector3f(0, 2, 0), Box(0, 2, 0), 0, 0);
  renderer->DrawOneArea(0, 0);
  renderer->ReleaseSortBuckets();
  EXPECT_EQ(g_drawsSeen, (std::vector<std::uint32_t>{before, before + 1}));
  EXPECT_EQ(ZethModelSurfaceDraws(), before + 1);
}

// One model with one group whose list holds a surface per id, in order.
fixtures::AreaDesc OneGroupOfIds(const std::vector<std::uint16_t>& ids, std::uint32_t sortedAt = 99) {
  fixtures::AreaDesc desc = Groups(1);
  fixtures::AreaSurfaceDesc base = desc.models[0].surfaces[0];
  desc.models[0].surfaces.clear();
  desc.models[0].lists[0].clear();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    fixtures::AreaSurfaceDesc s = base;
    s.id = ids[i];
    if (i == sortedAt) s.materialFlags = 0x10;
    desc.models[0].surfaces.push_back(s);
    desc.models[0].lists[0].push_back(std::uint16_t(i));
  }
  return desc;
}

std::vector<int> DstAlphaValues() {
  std::vector<int> out;
  for (const auto& c : recording_gx::Named("GXSetConstantDestinationAlpha")) out.push_back(int(c.args[1]));
  return out;
}

TEST_F(AreaGeometryTest, CollectedGroupsAreTheOctreesAnswerLessGroupsWhoseBoxMissesTheBox) {
  fixtures::AreaDesc desc = Groups(3);
  fixtures::AreaRenderData first, second;
  Add(desc, first, 0);
  Add(desc, second, 1);
  // The octree of the first area answers group 2 for any box; its group box lies at x = 20.
  first.octree.leaves[2].box = Box(0, 0, 0, 1000.0f);
  std::vector<std::uint32_t> bits = {0xDEAD};
  renderer->CollectGroupsInBox(bits, CAABox(CVector3f(-1, 9, -1), CVector3f(10, 11, 1)));
  EXPECT_EQ(bits, (std::vector<std::uint32_t>{0x3, 0x3}));
  renderer->CollectGroupsInBox(bits, Box(500, 0, 0));
  EXPECT_EQ(bits, (std::vector<std::uint32_t>{0, 0}));
}

TEST_F(AreaGeometryTest, TheGroupIdPassNumbersSurfaceIdsIntoDestinationAlpha) {
  struct Case {
    std::int32_t first;
    std::vector<std::uint16_t> ids;
    std::vector<int> alphas;  // constant destination alpha values written, in order
    std::int32_t result;
    std::uint32_t draws;
  };
  const Case cases[] = {
      // 5 -> 3, 7 -> 4, 5 again reuses 3, 9 -> 5; next 6, a group drawn: 7.
      {3, {5, 5, 7, 5, 9}, {12, 16, 12, 20}, 7, 5},
      // 62, 63, 64 (alpha wraps to 0), then the numbers exceed 63: the pass stops at 65.
      {62, {1, 2, 3, 4}, {248, 252, 0}, 65, 4},
  };
  for (const Case& c : cases) {
    fixtures::AreaRenderData data;
    fixtures::AreaDesc desc = OneGroupOfIds(c.ids);
    Add(desc, data, 7);
    std::vector<std::uint32_t> bits;
    renderer->CollectGroupsInBox(bits, Box(0, 10, 0, 5));
    recording_gx::Clear();
    const std::uint32_t before = ZethModelSurfaceDraws();
    EXPECT_EQ(renderer->DrawGroupIdPass(c.first, bits, Box(0, 10, 0, 5)), c.result) << c.first;
    EXPECT_EQ(DstAlphaValues(), c.alphas) << c.first;
    EXPECT_EQ(ZethModelSurfaceDraws() - before, c.draws) << c.first;
    renderer->RemoveStaticGeometry(&data.instances);
  }
  // Nothing collected: nothing drawn and the first number comes back.
  EXPECT_EQ(renderer->DrawGroupIdPass(9, {}, Box(0, 10, 0)), 9);
}

TEST_F(AreaGeometryTest, TheKonstIdPassWritesTheNumbersIntoConstantAlphaAndSkipsSortedSurfaces) {
  fixtures::AreaDesc desc = OneGroupOfIds({5, 6, 6, 8}, 3);
  fixtures::AreaRenderData data;
  Add(desc, data);
  std::vector<std::uint32_t> bits;
  renderer->CollectGroupsInBox(bits, Box(0, 10, 0, 5));
  recording_gx::Clear();
  renderer->DrawGroupIdKonstPass(1, bits, Box(0, 10, 0, 5));
  std::vector<int> alphas;
  for (const auto& call : recording_gx::Named("GXSetTevConstantColor")) {
    if (call.args[0] == 0) alphas.push_back(int(std::uint32_t(call.args[1]) & 0xFF));
  }
  EXPECT_EQ(alphas, (std::vector<int>{4, 8, 12}));
  EXPECT_EQ(Count("GXRunDisplayList"), 3u);  // the sorted surface (id 8) is numbered, not drawn
}

TEST_F(AreaGeometryTest, InBoxPassesDrawOnlyVisibleGroupsAndSurfacesInsideTheBox) {
  fixtures::AreaDesc desc = Groups(3);
  // Group 0 gets a second surface far outside every box used below.
  fixtures::AreaSurfaceDesc far = desc.models[0].surfaces[0];
  far.bounds = Box(0, 10, 300);
  desc.models[0].surfaces.push_back(far);
  desc.models[0].lists[0].push_back(3);
  // Group 1's surface is sorted: the raw box pass leaves it out.
  desc.models[0].surfaces[1].materialFlags = 0x10;
  fixtures::AreaRenderData data;
  Add(desc, data);
  const CAABox box(CVector3f(-5, 5, -5), CVector3f(15, 15, 5));  // groups 0 and 1
  recording_gx::Clear();
  renderer->DrawAreaGeometryInBox(0, CAreaVisSet(kVisible), Wide(), box);
  EXPECT_EQ(Count("GXRunDisplayList"), 2u);
  recording_gx::Clear();
  renderer->DrawAreaGeometryInBox(0, CAreaVisSet(kHidden), Wide(), box);
  renderer->DrawAreaGeometryInBox(4, CAreaVisSet(kVisible), Wide(), box);  // no such area
  EXPECT_EQ(Count("GXRunDisplayList"), 0u);
  renderer->DrawGeometryInBoxRaw(box);
  EXPECT_EQ(Count("GXRunDisplayList"), 1u);
}

}  // namespace
