#include "engine/collision/collision_tree_interim.hpp"

int GroupSurfaceListCount(const std::uint16_t* q, std::size_t length, int index) {
  if (index < 0 || length == 0 || index >= q[0] || std::size_t(index) + 1 >= length) return 0;
  if (index == 0) return q[1];
  return std::uint16_t(q[index + 1] - q[index]);
}

const std::uint16_t* GroupSurfaceListStart(const std::uint16_t* q, std::size_t length, int index) {
  if (index < 0 || length == 0 || index >= q[0] || std::size_t(index) + 1 >= length) return nullptr;
  const std::size_t offset = std::size_t(q[0]) + 1 + (index == 0 ? 0 : q[index]);
  const std::size_t count = std::size_t(GroupSurfaceListCount(q, length, index));
  if (offset > length || count > length - offset) return nullptr;
  return q + offset;
}

bool COBBTree::GetTriangleVertexIndices(std::uint32_t triangle, std::uint16_t out[3]) const {
  if (triangle >= TriangleCount() || triangle >= triangleMaterials.size()) return false;
  const std::uint8_t material = triangleMaterials[triangle];
  if (material >= materials.size()) return false;
  const std::size_t e0 = triangles[3 * triangle], e1 = triangles[3 * triangle + 1];
  if (2 * e0 + 1 >= edges.size() || 2 * e1 + 1 >= edges.size()) return false;
  const bool flipped = (materials[material] >> 24) & 1;
  out[0] = edges[2 * e0 + (flipped ? 1 : 0)];
  out[1] = edges[2 * e0 + (flipped ? 0 : 1)];
  out[2] = edges[2 * e1 + (flipped ? 0 : 1)];
  return out[0] < vertices.size() && out[1] < vertices.size() && out[2] < vertices.size();
}
