#pragma once
// The least form of the collision services the renderer and the collision view read, until the
// collision subsystem lands: the packed per-group surface lists of an area and an area's
// collision triangle tree.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/foundation/vector_math.hpp"

// The packed per-group surface lists q: list 0 holds q[1] indices, list i q[i + 1] - q[i]
// (16-bit difference); list 0 starts at q + q[0] + 1, list i at q + q[0] + q[i] + 1. The
// helpers take the array's length: an index beyond q[0] lists, or a count or start reaching past
// the array, gives 0 / null.
int GroupSurfaceListCount(const std::uint16_t* lists, std::size_t length, int index);
const std::uint16_t* GroupSurfaceListStart(const std::uint16_t* lists, std::size_t length, int index);

// An area's collision triangles: vertices, edges (two vertex indices each) and triangles (three
// edge indices and a material index), and the 64-bit material flags those indices select.
class COBBTree {
 public:
  std::vector<CVector3f> vertices;
  std::vector<std::uint16_t> edges;      // 2 per edge
  std::vector<std::uint16_t> triangles;  // 3 edge indices per triangle
  std::vector<std::uint8_t> triangleMaterials;
  std::vector<std::uint64_t> materials;

  std::uint32_t TriangleCount() const { return std::uint32_t(triangles.size() / 3); }
  // The triangle's vertices from its first two edges: (e0.v0, e0.v1, e1.v1), or (e0.v1, e0.v0,
  // e1.v0) when bit 24 of its material flags is set. False when an index reaches outside.
  bool GetTriangleVertexIndices(std::uint32_t triangle, std::uint16_t out[3]) const;
};
