#include "engine/world/area_geometry_interim.hpp"

#include <algorithm>

void FindOctreeGroupsInBox(const SAreaOctree& octree, std::vector<std::uint32_t>& bits, const CAABox& box) {
  bits.assign(octree.wordCount, 0);
  for (const SAreaOctreeLeaf& leaf : octree.leaves) {
    if (!leaf.box.Intersects(box)) continue;
    const std::size_t n = std::min<std::size_t>(leaf.bits.size(), bits.size());
    for (std::size_t w = 0; w < n; ++w) bits[w] |= leaf.bits[w];
  }
}

bool TestBitsetBit(const std::uint32_t* bits, std::uint32_t bit) { return (bits[bit / 32] >> (bit & 31)) & 1; }
