#pragma once
// The least form of what an area hands the renderer for its static geometry, until the area
// loader lands: the model-instance table, the surface-group octree as a plain list of leaves, the
// octree box query and the bitset test.
#include <cstdint>
#include <vector>

#include "engine/foundation/geometry.hpp"

// One surface of an instance: what the model layer reads from its surface header and material.
struct SAreaSurface {
  std::uint32_t materialFlags = 0;  // the material's leading flags word
  std::uint16_t id = 0;             // the header's 16-bit surface id
  std::uint32_t blendFactors = 0;   // the material's blend-factor word
  CAABox bounds;
  std::vector<std::uint8_t> displayList;  // big-endian console data
};

struct SAreaModelInstance {
  std::uint8_t flags = 0;
  CAABox bounds;
  std::vector<SAreaSurface> surfaces;
  const void* positions = nullptr;       // big-endian xyz floats
  std::uint32_t positionsSize = 0;
  std::vector<std::uint32_t> surfaceGroups;  // per surface; the low 16 bits are the group number
  std::vector<std::uint16_t> packedLists;    // the per-group surface lists, read by the helpers below
  std::uint32_t counts[5]{};
};

struct SAreaModelInstances {
  std::vector<SAreaModelInstance> instances;
};

// Record 0 is the whole area; record i >= 1 is group number i - 1. -1 marks no geometry.
struct SAreaSurfaceGroup {
  CAABox box;
  std::int16_t modelIndex = -1;
  std::int16_t listIndex = -1;
};

struct SAreaOctreeLeaf {
  CAABox box;
  std::vector<std::uint32_t> bits;  // wordCount words
};

struct SAreaOctree {
  std::uint32_t wordCount = 0;
  std::vector<SAreaOctreeLeaf> leaves;
};

// ORs the bitsets of every leaf overlapping the box into `bits`, resized to the word count first.
void FindOctreeGroupsInBox(const SAreaOctree& octree, std::vector<std::uint32_t>& bits, const CAABox& box);
bool TestBitsetBit(const std::uint32_t* bits, std::uint32_t bit);
