#pragma once
// Bounds an area's renderable tables once, when the area is handed to the renderer: group
// records naming a model or surface list that does not exist, surface-list entries past their
// model's surfaces, per-surface group numbers past the groups and octree word counts the leaves
// do not hold are counted and left out, so that the per-frame passes index only what exists.
#include <cstdint>
#include <vector>

#include "engine/world/area_geometry_interim.hpp"

struct SAreaTableBounds {
  struct SGroup {
    std::int32_t modelIndex = -1;  // -1: the group has no geometry
    std::vector<std::uint16_t> surfaces;
  };
  std::vector<SGroup> groups;  // by group number (record g + 1)
  std::uint32_t octreeWords = 0;
  int skippedGroups = 0;
  int skippedSurfaces = 0;
  int skippedTableEntries = 0;

  bool Clean() const { return skippedGroups == 0 && skippedSurfaces == 0 && skippedTableEntries == 0; }
};

// The number of group numbers: the surface-group records less the whole-area record 0.
std::int32_t AreaGroupCount(const std::vector<SAreaSurfaceGroup>* groups);
SAreaTableBounds BoundAreaTables(const SAreaModelInstances& instances, const std::vector<SAreaSurfaceGroup>* groups,
                                 const SAreaOctree* octree);
