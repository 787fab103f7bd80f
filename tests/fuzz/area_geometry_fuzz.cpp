// libFuzzer target for an area's renderable tables as the renderer takes them: model instances
// with their surfaces, per-surface group numbers and packed per-group surface lists, the surface
// group records and the group octree's leaves.
//
// Input layout: a byte stream read front to back (missing bytes read as 0): model count (1 byte,
// up to 4); per model a surface count (1 byte), per surface its group number (2 bytes), then a
// packed list length (1 byte) and that many 16-bit words; group record count (1 byte) with per
// record a model index and a list index (signed, 1 byte each) and a box corner (3 bytes); the
// octree's word count (1 byte) and per group leaf a word count (1 byte) and words. The tables are
// bounded, then every bounded group's surfaces are checked against their model and the octree is
// queried with each group box. Nothing may crash or read outside the tables.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/collision/collision_tree_interim.hpp"
#include "engine/graphics/area_tables.hpp"
#include "tests/fuzz/fuzz_reader.hpp"

// The stream and heap code report through these; the fuzz build links no OS emulation.
void PrintErrorLine(const char*, ...) {}
void* OSAllocFromArenaLow(std::uint32_t, std::uint32_t) { return nullptr; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Reader in{data, size};
  SAreaModelInstances instances;
  const int models = in.U8() % 5;
  for (int m = 0; m < models; ++m) {
    SAreaModelInstance instance;
    const int surfaces = in.U8() % 32;
    instance.surfaces.resize(std::size_t(surfaces));
    for (int s = 0; s < surfaces; ++s) instance.surfaceGroups.push_back(in.U16());
    if (in.U8() & 1) instance.surfaceGroups.resize(instance.surfaceGroups.size() / 2);  // a short table
    const int words = in.U8();
    for (int w = 0; w < words; ++w) instance.packedLists.push_back(in.U16());
    instances.instances.push_back(std::move(instance));
  }
  std::vector<SAreaSurfaceGroup> groups(1);
  const int records = in.U8() % 80;
  for (int r = 0; r < records; ++r) {
    SAreaSurfaceGroup g;
    g.modelIndex = std::int8_t(in.U8());
    g.listIndex = std::int8_t(in.U8());
    const CVector3f corner(float(std::int8_t(in.U8())), float(std::int8_t(in.U8())), float(std::int8_t(in.U8())));
    g.box = CAABox(corner, corner + CVector3f(4, 4, 4));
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

  const SAreaTableBounds bounds = BoundAreaTables(instances, &groups, &octree);
  if (bounds.groups.size() != std::size_t(AreaGroupCount(&groups))) std::abort();
  for (const SAreaTableBounds::SGroup& g : bounds.groups) {
    if (g.modelIndex < 0) continue;
    const SAreaModelInstance& instance = instances.instances.at(std::size_t(g.modelIndex));
    for (std::uint16_t s : g.surfaces) {
      if (s >= instance.surfaces.size()) std::abort();
    }
  }
  std::vector<std::uint32_t> bits;
  for (std::size_t g = 1; g < groups.size(); ++g) {
    FindOctreeGroupsInBox(octree, bits, groups[g].box);
    const std::uint32_t group = std::uint32_t(g - 1);
    if (group / 32 < bounds.octreeWords) (void)TestBitsetBit(bits.data(), group);
  }
  for (const SAreaModelInstance& instance : instances.instances) {
    for (int list = -2; list < 70; ++list) {
      const std::uint16_t* start = GroupSurfaceListStart(instance.packedLists.data(), instance.packedLists.size(), list);
      const int count = GroupSurfaceListCount(instance.packedLists.data(), instance.packedLists.size(), list);
      if (start) {
        volatile std::uint16_t sum = 0;
        for (int k = 0; k < count; ++k) sum = std::uint16_t(sum + start[k]);
      }
    }
  }
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: engine/graphics/area_tables.cpp engine/world/area_geometry_interim.cpp
// fuzz-sources: engine/collision/collision_tree_interim.cpp engine/foundation/geometry.cpp
// fuzz-sources: engine/foundation/vector_math.cpp engine/foundation/transform.cpp
// fuzz-sources: engine/foundation/matrix.cpp engine/foundation/streams.cpp
// fuzz-sources: engine/foundation/lzo_chunk.cpp engine/foundation/game_allocator.cpp
// fuzz-sources: engine/foundation/zero_alloc.cpp
// fuzz-max-len: 8192
