// libFuzzer target for an area's renderable data through the world renderer: the area is added
// with AddStaticGeometry, culled and lit by PrepareAreaGeometry, and drawn by every area pass
// (opaque, late, scan, sorted, single group, in a box, group ids, ring) into a GX that records
// nothing, then removed.
//
// Input layout: a byte stream read front to back (missing bytes read as 0): model count (1 byte,
// up to 3); per model a surface count (1 byte), per surface its material flags (1 byte: bits
// 0x10 and 0x1000 as bits 0 and 1), id (1 byte), group number (2 bytes), bounds corner (3 bytes)
// and a display-list length and bytes (1 byte each); then a packed list length (1 byte) and that
// many 16-bit words; group record count (1 byte) with per record a model index, a list index and
// an ambient index (signed, 1 byte each) and a box corner (3 bytes); the octree's word count
// (1 byte) and per group leaf a word count and words; ambient id count (1 byte); light count
// (1 byte) with per light a kind, id and position (1 byte each); render option 1 (1 byte).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/foundation/area_vis_octree.hpp"
#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/renderer.hpp"
#include "engine/world/area_geometry_interim.hpp"
#include "tests/engine/graphics_gx/recording_gx.hpp"
#include "tests/fixtures/game_heap.hpp"

namespace {

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t U8() { return at < size ? data[at++] : 0; }
  std::int8_t S8() { return std::int8_t(U8()); }
  std::uint16_t U16() { return std::uint16_t(U8() << 8 | U8()); }
  CVector3f Corner() { return CVector3f(float(S8()), float(S8()) + 20.0f, float(S8())); }
};

CAABox Around(const CVector3f& c, float half) {
  return CAABox(c - CVector3f(half, half, half), c + CVector3f(half, half, half));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fixtures::GameHeap heap{std::size_t{16} << 20};
  static CZethRenderer* renderer = [] {
    CGfx::ResetForTest();
    return CreateZethRenderer(nullptr, nullptr);
  }();
  static std::vector<unsigned char> sortStorage(CZethRenderer::SortBucketStorageSize());
  recording_gx::Clear();

  Reader in{data, size};
  SAreaModelInstances instances;
  std::vector<std::vector<std::uint8_t>> positions;
  const int models = in.U8() % 4;
  for (int m = 0; m < models; ++m) {
    SAreaModelInstance instance;
    const int surfaces = in.U8() % 24;
    for (int s = 0; s < surfaces; ++s) {
      SAreaSurface surface;
      const std::uint8_t f = in.U8();
      surface.materialFlags = (f & 1 ? 0x10u : 0u) | (f & 2 ? 0x1000u : 0u);
      surface.id = in.U8();
      instance.surfaceGroups.push_back(in.U16());
      surface.bounds = Around(in.Corner(), 2.0f);
      const int length = in.U8() % 64;
      for (int k = 0; k < length; ++k) surface.displayList.push_back(in.U8());
      instance.surfaces.push_back(std::move(surface));
    }
    const int words = in.U8();
    for (int w = 0; w < words; ++w) instance.packedLists.push_back(in.U16());
    positions.emplace_back(36, 0);
    instances.instances.push_back(std::move(instance));
  }
  for (std::size_t m = 0; m < instances.instances.size(); ++m) {
    instances.instances[m].positions = positions[m].data();
    instances.instances[m].positionsSize = std::uint32_t(positions[m].size());
  }
  std::vector<SAreaSurfaceGroup> groups(1);
  groups[0].box = Around(CVector3f(0, 20, 0), 200.0f);
  std::vector<std::int8_t> ambientIndices;
  const int records = in.U8() % 80;
  for (int r = 0; r < records; ++r) {
    SAreaSurfaceGroup g;
    g.modelIndex = in.S8();
    g.listIndex = in.S8();
    ambientIndices.push_back(in.S8());
    g.box = Around(in.Corner(), 3.0f);
    groups.push_back(g);
  }
  SAreaOctree octree;
  octree.wordCount = in.U8() % 8;
  for (std::size_t g = 1; g < groups.size(); ++g) {
    SAreaOctreeLeaf leaf;
    leaf.box = groups[g].box;
    const int words = in.U8() % 8;
    for (int w = 0; w < words; ++w) leaf.bits.push_back(std::uint32_t(in.U16()) * 0x10001u);
    octree.leaves.push_back(std::move(leaf));
  }
  std::vector<std::uint32_t> ambientIds(in.U8() % 40);
  for (std::size_t k = 0; k < ambientIds.size(); ++k) ambientIds[k] = std::uint32_t(k);
  std::vector<CLight> lights;
  const int lightCount = in.U8() % 70;
  for (int l = 0; l < lightCount; ++l) {
    const std::uint8_t kind = in.U8();
    const std::uint8_t id = in.U8();
    const CVector3f p = in.Corner();
    CLight light = (kind % 3 == 0)   ? CLight::MakeDirectional(CVector3f(0, 0, -1), CColor::White())
                   : (kind % 3 == 1) ? CLight::MakePoint(p, CColor::White())
                                     : CLight::MakeRanged(p, CColor::White(), 10.0f);
    light.SetId(id % 4);
    lights.push_back(light);
  }
  const std::int32_t option = in.U8() % 3;

  renderer->SetRenderOption(1, option);
  renderer->AddStaticGeometry(&instances, &octree, &groups, &ambientIds, &ambientIndices, 5);
  renderer->SetAreaScanGroups(5, {{0, 1}, {1, 2}, {200, 3}, {-4, 1}});
  CFrustum frustum;
  frustum.UpdatePerspective(CTransform4f(), 2.5f, 1.0f, 0.1f, true, 1000.0f);
  const SAmbientLevel ambients[2] = {{0, 0.5f}, {1, 2.0f}};
  const CAreaVisSet partial(kPartial);
  const SAreaVisPair pair{5, &partial};
  renderer->PrepareAreaGeometry(&pair, 1, frustum, nullptr, lights, ambients, 2);
  renderer->SetFrameFlagsForTest(0x08);
  renderer->DrawUnsortedGeometry(5);
  renderer->DrawTranslastGeometry(5);
  renderer->DrawGeometryScan(5);
  renderer->DrawGeometryScanTranslast(5);
  renderer->SetViewFromCamera(CTransform4f());
  renderer->InitSortBuckets(sortStorage.data());
  renderer->DrawOneArea(0, 5);
  renderer->ReleaseSortBuckets();
  for (std::int32_t g = -1; g < std::int32_t(groups.size()) + 1; ++g) {
    renderer->DrawAreaModel(5, g, CModelFlags{});
    (void)renderer->GetGroupBounds(5, g);
  }
  const CAABox box = Around(CVector3f(0, 20, 0), 40.0f);
  renderer->DrawAreaGeometryInBox(5, CAreaVisSet(kVisible), frustum, box);
  std::vector<std::uint32_t> bits;
  renderer->CollectGroupsInBox(bits, box);
  (void)renderer->DrawGroupIdPass(1, bits, box);
  renderer->DrawGroupIdKonstPass(60, bits, box);
  renderer->DrawGeometryInBoxRaw(box);
  renderer->DrawRingProjection(0.5f, 1.0f, 0.25f, 2.0f, 3.0f, -1);
  renderer->RemoveStaticGeometry(&instances);
  return 0;
}

// How tools/run-fuzzers.sh builds this target (the engine's graphics over the recording GX):
// fuzz-sources: tests/engine/graphics_gx/recording_gx.cpp tests/fixtures/game_heap.cpp
// fuzz-sources: engine/graphics/*.cpp engine/world/*.cpp engine/collision/*.cpp
// fuzz-sources: engine/foundation/*.cpp
// fuzz-libs: @sdl3-headers -lfmt
// fuzz-max-len: 8192
