#include "engine/graphics/area_tables.hpp"

#include <algorithm>

#include "engine/collision/collision_tree_interim.hpp"

std::int32_t AreaGroupCount(const std::vector<SAreaSurfaceGroup>* groups) {
  return groups && !groups->empty() ? std::int32_t(groups->size()) - 1 : 0;
}

SAreaTableBounds BoundAreaTables(const SAreaModelInstances& instances, const std::vector<SAreaSurfaceGroup>* groups,
                                 const SAreaOctree* octree) {
  SAreaTableBounds out;
  const std::int32_t groupCount = AreaGroupCount(groups);
  const std::size_t instanceCount = instances.instances.size();
  out.groups.resize(std::size_t(groupCount));
  for (std::int32_t g = 0; g < groupCount; ++g) {
    const SAreaSurfaceGroup& entry = (*groups)[std::size_t(g) + 1];
    if (entry.modelIndex < 0 || entry.listIndex < 0) continue;
    if (std::size_t(entry.modelIndex) >= instanceCount) {
      ++out.skippedGroups;
      continue;
    }
    const SAreaModelInstance& instance = instances.instances[std::size_t(entry.modelIndex)];
    const std::uint16_t* start =
        GroupSurfaceListStart(instance.packedLists.data(), instance.packedLists.size(), entry.listIndex);
    if (!start) {
      ++out.skippedGroups;
      continue;
    }
    SAreaTableBounds::SGroup& target = out.groups[std::size_t(g)];
    target.modelIndex = entry.modelIndex;
    const int count = GroupSurfaceListCount(instance.packedLists.data(), instance.packedLists.size(), entry.listIndex);
    for (int k = 0; k < count; ++k) {
      if (start[k] < instance.surfaces.size()) target.surfaces.push_back(start[k]);
      else ++out.skippedSurfaces;
    }
  }
  for (const SAreaModelInstance& instance : instances.instances) {
    for (std::size_t s = 0; s < instance.surfaces.size(); ++s) {
      if (s >= instance.surfaceGroups.size() || std::int32_t(instance.surfaceGroups[s] & 0xFFFF) >= groupCount) {
        ++out.skippedTableEntries;
      }
    }
  }
  if (octree) {
    std::size_t words = octree->wordCount;
    for (const SAreaOctreeLeaf& leaf : octree->leaves) words = std::min(words, leaf.bits.size());
    out.octreeWords = std::uint32_t(words);
    if (words != octree->wordCount) ++out.skippedGroups;
  }
  return out;
}
