// libFuzzer target for an area's renderable data through the world renderer: the tables are built
// by the fixture writer from a description read off the input, then damaged by the input (group
// numbers, packed list words, group records, octree word counts, display-list bytes), added with
// AddStaticGeometry, prepared against lights and ambients with PrepareAreaGeometry (whole, and
// through a visibility set), and drawn by every pass into the recording fake GX: unsorted, each
// one-area mode, the late pass, single groups, the box passes, the scan passes and composite, and
// queued fog volumes.
//
// Input layout: a byte stream read front to back (missing bytes read as 0); see Describe() and
// Damage() for the order. Nothing may crash, hang or read outside the tables.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/foundation/area_vis_octree.hpp"
#include "engine/graphics/renderer.hpp"
#include "tests/engine/graphics_gx/recording_gx.hpp"
#include "tests/fixtures/area_geometry.hpp"
#include "tests/fuzz/fuzz_engine_graphics.hpp"
#include "tests/fuzz/fuzz_reader.hpp"

namespace {

struct Reader : fuzz::Reader {
  float Coord() { return float(std::int8_t(U8())) * 2.0f; }
  CVector3f Point() {
    const float x = Coord(), y = Coord(), z = Coord();
    return CVector3f(x, y, z);
  }
  CAABox Box() {
    const CVector3f corner = Point();
    const float size = float(U8() % 32) + 0.5f;
    return CAABox(corner, corner + CVector3f(size, size, size));
  }
};

fixtures::AreaDesc Describe(Reader& in) {
  fixtures::AreaDesc desc;
  const int models = in.U8() % 4;
  for (int m = 0; m < models; ++m) {
    fixtures::AreaModelDesc model;
    const int surfaces = in.U8() % 12;
    for (int s = 0; s < surfaces; ++s) {
      fixtures::AreaSurfaceDesc surface;
      const std::uint8_t flags = in.U8();
      // The material bits the sections and passes read: 0x10 late, 0x1000 sorted, 0x8 and 0x80
      // blending, and the rest as given.
      surface.materialFlags = std::uint32_t(flags & 0x0F) << 3 | std::uint32_t(flags & 0x10) << 8 |
                              std::uint32_t(flags & 0xE0) << 11;
      surface.group = std::int8_t(in.U8());
      surface.bounds = in.Box();
      surface.id = in.U16();
      surface.blendFactors = in.U32();
      const int indices = in.U8() % 10;
      surface.triangle.clear();
      for (int i = 0; i < indices; ++i) surface.triangle.push_back(in.U8() % 8);
      model.surfaces.push_back(surface);
    }
    const int positions = in.U8() % 8;
    model.positions.clear();
    for (int p = 0; p < positions; ++p) model.positions.push_back(in.Point());
    const int lists = in.U8() % 8;
    for (int l = 0; l < lists; ++l) {
      std::vector<std::uint16_t> list;
      const int entries = in.U8() % 6;
      for (int e = 0; e < entries; ++e) list.push_back(in.U8() % 16);
      model.lists.push_back(list);
    }
    desc.models.push_back(model);
  }
  const int groups = in.U8() % 70;
  for (int g = 0; g < groups; ++g) {
    fixtures::AreaGroupDesc group;
    group.box = in.Box();
    group.model = std::int8_t(in.U8());
    group.list = std::int8_t(in.U8());
    group.ambient = std::int8_t(in.U8());
    desc.groups.push_back(group);
  }
  const int ambients = in.U8() % 4;
  for (int a = 0; a < ambients; ++a) desc.ambientIds.push_back(in.U8() % 8);
  desc.octreeWords = in.U8() % 4;
  return desc;
}

// Overwrites what the writer made well-formed: per edit, a target and a value.
void Damage(Reader& in, fixtures::AreaRenderData& data) {
  const int edits = in.U8() % 8;
  for (int e = 0; e < edits; ++e) {
    const std::uint8_t what = in.U8();
    const std::uint16_t value = in.U16();
    auto& instances = data.instances.instances;
    switch (what % 6) {
      case 0:
        if (!instances.empty()) {
          auto& groups = instances[what / 6 % instances.size()].surfaceGroups;
          if (!groups.empty()) groups[value % groups.size()] = std::uint32_t(in.U16()) << 16 | in.U16();
        }
        break;
      case 1:
        if (!instances.empty()) {
          auto& lists = instances[what / 6 % instances.size()].packedLists;
          if (!lists.empty()) lists[value % lists.size()] = in.U16();
        }
        break;
      case 2:
        if (data.groups.size() > 1) {
          auto& group = data.groups[1 + value % (data.groups.size() - 1)];
          group.modelIndex = std::int16_t(in.U16());
          group.listIndex = std::int16_t(in.U16());
        }
        break;
      case 3:
        data.octree.wordCount = value % 8;
        break;
      case 4:
        if (!instances.empty()) {
          auto& surfaces = instances[what / 6 % instances.size()].surfaces;
          if (!surfaces.empty()) {
            auto& list = surfaces[value % surfaces.size()].displayList;
            if (!list.empty()) list[in.U8() % list.size()] = in.U8();
          }
        }
        break;
      case 5:
        if (!data.groupAmbientIndices.empty())
          data.groupAmbientIndices[value % data.groupAmbientIndices.size()] = std::int8_t(in.U8());
        break;
    }
  }
}

CFrustum Frustum(float yaw) {
  CFrustum f;
  f.UpdatePerspective(CTransform4f::RotateZ(CRelAngle(yaw * 3.14159265f / 180.0f)), 2.0f, 1.0f, 0.1f, true, 500.0f);
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::Heap heap;
  fuzz::QuietStderr quiet;
  Reader in{{data, size}};
  fuzz::ResetGraphics();
  // One renderer for the run, as the program keeps one across areas (its generated textures are
  // made once); each input removes its area again.
  static CZethRenderer* const renderer = CreateZethRenderer(nullptr, nullptr);

  const fixtures::AreaDesc desc = Describe(in);
  fixtures::AreaRenderData area;
  fixtures::write_area_render_data(desc, area);
  Damage(in, area);
  renderer->AddStaticGeometry(&area.instances, &area.octree, &area.groups, &area.ambientIds,
                              &area.groupAmbientIndices, 0);
  if (in.U8() & 1) {  // added twice keeps one record
    renderer->AddStaticGeometry(&area.instances, &area.octree, &area.groups, &area.ambientIds,
                                &area.groupAmbientIndices, 0);
  }
  std::vector<SScanGroup> scan;
  const int scanGroups = in.U8() % 8;
  for (int s = 0; s < scanGroups; ++s) scan.push_back({std::int8_t(in.U8()), std::int8_t(in.U8())});
  renderer->SetAreaScanGroups(0, scan);

  std::vector<CLight> lights;
  const int lightCount = in.U8() % 80;
  for (int l = 0; l < lightCount; ++l) {
    const std::uint8_t kind = in.U8();
    const CVector3f at = in.Point();
    const CColor color(in.U8(), in.U8(), in.U8(), 255);
    CLight light = (kind & 3) == 0   ? CLight::MakeDirectional(CVector3f(0, 0, -1), color)
                   : (kind & 3) == 1 ? CLight::MakeLocalAmbient(at, color)
                                     : CLight::MakePoint(at, color);
    light.SetId(in.U8() % 8);
    lights.push_back(light);
  }
  std::vector<SAmbientLevel> ambients;
  const int ambientCount = in.U8() % 4;
  for (int a = 0; a < ambientCount; ++a) ambients.push_back({in.U8() % 8u, float(std::int8_t(in.U8())) / 32.0f});

  const CFrustum frustum = Frustum(float(in.U8()) * 360.0f / 256.0f);
  std::vector<std::uint8_t> visBits(16);
  for (std::uint8_t& b : visBits) b = in.U8();
  const CAreaVisSet vis(std::int32_t(desc.groups.size()), 0, visBits.data(), std::uint32_t(visBits.size()));
  const SAreaVisPair pair{0, &vis};
  const std::uint8_t passes = in.U8();
  renderer->PrepareAreaGeometry((passes & 1) ? &pair : nullptr, (passes & 1) ? 1 : 0, frustum, nullptr, lights,
                                ambients.data(), std::int32_t(ambients.size()));

  renderer->DrawUnsortedGeometry(-1);
  for (std::int32_t mode = 0; mode < 4; ++mode) renderer->DrawOneArea(mode, 0);
  renderer->DrawTranslastGeometry(-1);
  renderer->DrawGeometryScan(0);
  renderer->DrawGeometryScanTranslast(0);
  const std::int32_t group = std::int8_t(in.U8());
  renderer->DrawAreaModel(0, group, CModelFlags(in.U8() % 8, 0, in.U16(), CColor()));
  (void)renderer->GetGroupBounds(0, group);
  const CAABox box = in.Box();
  renderer->DrawAreaGeometryInBox(0, vis, frustum, box);
  std::vector<std::uint32_t> bits;
  renderer->CollectGroupsInBox(bits, box);
  const std::int32_t next = renderer->DrawGroupIdPass(std::int8_t(in.U8()), bits, box);
  renderer->DrawGroupIdKonstPass(next, bits, box);
  renderer->DrawGeometryInBoxRaw(box);
  renderer->DrawRingProjection(0.5f, 1.0f, 0.25f, 2.0f, 8.0f, (passes & 2) ? -1 : 0);
  if (passes & 4) {
    const std::uint8_t palette[16] = {0, 0, 0, 0, 0x40, 0x40, 0x40, 0x40, 0x80, 0x80, 0x80, 0x80, 0xFF, 0xFF, 0xFF, 0xFF};
    renderer->DrawScanEffects(float(in.U8()) / 16.0f, 640, 480, CColor(), CColor(), CColor(), palette, 4,
                              SScanSweep{});
  }
  const int fogs = in.U8() % 4;
  for (int f = 0; f < fogs; ++f) renderer->DrawFogVolume(CColor(in.U8(), in.U8(), in.U8(), 255), in.Box(), nullptr, in.U8() & 1);
  renderer->DrawFogVolumes();
  (void)renderer->SumAreaGeometrySize();

  renderer->RemoveStaticGeometry(&area.instances);
  renderer->ClearAreaScanGroups(0);
  recording_gx::Clear();
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: tests/engine/graphics_gx/recording_gx.cpp tests/fuzz/fuzz_engine_stubs.cpp
// fuzz-sources: tests/fuzz/platform_stand_in.cpp
// fuzz-sources: extern/ruvive/lib/os/mtx.cpp tests/fixtures/area_geometry.cpp
// fuzz-libs: @lib:zk2_engine_graphics @lib:zk2_engine_foundation @lib:zk2_engine_world
// fuzz-libs: @lib:zk2_engine_collision @sdl3-headers
// fuzz-max-len: 4096
