// libFuzzer target for an area's visibility octree: the header, the walk to a point's leaf and
// the reads of the leaf's bit set.
//
// Input layout: the visibility data itself (bounds, counts, node stream). Points are spread over
// the bounds and the set of each is asked for every feature and light index, and for a few past
// them. Nothing may crash or read outside the data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/foundation/area_vis_octree.hpp"

// The stream code reports through these; the fuzz build links no OS emulation.
void PrintErrorLine(const char*, ...) {}
void* OSAllocFromArenaLow(std::uint32_t, std::uint32_t) { return nullptr; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input, so that the sanitizer sees any read past it.
  std::vector<std::uint8_t> bytes(data, data + size);
  CAreaVisOctree tree = CAreaVisOctree::Read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  const CAABox box = tree.GetBounds();
  for (int i = 0; i < 27; ++i) {
    const float fx = static_cast<float>(i % 3) * 0.5f;
    const float fy = static_cast<float>((i / 3) % 3) * 0.5f;
    const float fz = static_cast<float>(i / 9) * 0.5f;
    const CVector3f p{box.min.x + (box.max.x - box.min.x) * fx, box.min.y + (box.max.y - box.min.y) * fy,
                      box.min.z + (box.max.z - box.min.z) * fz};
    const CAreaVisSet set = tree.GetVisSet(p);
    for (std::int32_t index = -2; index < 80; ++index) (void)set.GetVisible(index);
    (void)set.GetVisible(0x7FFFFFFF);
  }
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: engine/foundation/area_vis_octree.cpp engine/foundation/geometry.cpp
// fuzz-sources: engine/foundation/vector_math.cpp engine/foundation/transform.cpp
// fuzz-sources: engine/foundation/matrix.cpp engine/foundation/streams.cpp
// fuzz-sources: engine/foundation/lzo_chunk.cpp engine/foundation/game_allocator.cpp
// fuzz-sources: engine/foundation/zero_alloc.cpp
// fuzz-max-len: 4096
