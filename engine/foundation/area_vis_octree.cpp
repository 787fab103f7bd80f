// Walking an area's visibility octree to a point's leaf, and reading the leaf's bit set.
#include "engine/foundation/area_vis_octree.hpp"


#include "engine/foundation/basics.hpp"
#include "engine/foundation/streams.hpp"

CAreaVisSet::CAreaVisSet(std::int32_t entryCount, std::int32_t lightCount, const std::uint8_t* bits,
                         std::uint32_t bitBytes)
    : state_(kPartial), entryCount_(entryCount), lightCount_(lightCount), bits_(bits), bitBytes_(bitBytes) {}

std::int32_t CAreaVisSet::GetVisible(std::int32_t index) const {
  if (state_ != kPartial) return state_;
  const std::int64_t features = static_cast<std::int64_t>(entryCount_) - lightCount_;
  auto bit = [&](std::int64_t b) -> int { return (bits_[b / 8] >> (b % 8)) & 1; };
  const std::int64_t limit = static_cast<std::int64_t>(bitBytes_) * 8;
  if (index < features) {
    if (index < 0 || index >= limit) return kVisible;
    return bit(index) ? kVisible : kHidden;
  }
  const std::int64_t b = 2 * static_cast<std::int64_t>(index) - features;
  if (b < 0 || b + 1 >= limit) return kVisible;
  if (b % 8 == 7) return bit(b + 1) * 2 + bit(b);
  return (bits_[b / 8] >> (b % 8)) & 3;
}

CAreaVisOctree::CAreaVisOctree(const CAABox& bounds, std::int32_t entryCount, std::int32_t lightCount,
                               const std::uint8_t* nodes, std::uint32_t nodeBytes)
    : bounds_(bounds),
      entryCount_(entryCount),
      lightCount_(lightCount),
      nodes_(nodes),
      nodeBytes_(nodeBytes),
      working_(bounds) {}

CAreaVisOctree CAreaVisOctree::Read(const std::uint8_t* data, std::uint32_t size) {
  CMemoryInStream in(data, static_cast<std::int32_t>(size < 0x7FFFFFFFu ? size : 0x7FFFFFFFu));
  const CAABox bounds(in);
  const auto entries = static_cast<std::int32_t>(in.ReadU32());
  const auto lights = static_cast<std::int32_t>(in.ReadU32());
  if (size < kHeaderBytes) return {bounds, entries, lights, nullptr, 0};
  return {bounds, entries, lights, data + kHeaderBytes, size - kHeaderBytes};
}

std::int32_t CAreaVisOctree::ChildCount(std::uint8_t flags) {
  static constexpr std::int32_t kCounts[8] = {0, 2, 2, 4, 2, 4, 4, 8};
  return kCounts[flags & 7];
}

CAreaVisSet CAreaVisOctree::Corrupt(const char* what, std::uint32_t offset) {
  if (!reported_) {
    reported_ = true;
    PrintErrorLine("[area] visibility octree: %s at node offset %u of %u; drawing everything there", what, offset,
                   nodeBytes_);
  }
  return CAreaVisSet(kVisible);
}

CAreaVisSet CAreaVisOctree::GetVisSet(const CVector3f& point) {
  if (!bounds_.PointInside(point)) return CAreaVisSet(kVisible);
  working_ = bounds_;
  std::uint32_t at = 0;
  // Every step moves forward by at least the flag byte, so the walk ends within the data.
  for (;;) {
    if (at >= nodeBytes_) return Corrupt("node past the end", at);
    const std::uint8_t flags = nodes_[at];
    if ((flags & 7) == 0) {
      const int kind = (flags >> 3) & 3;
      if (kind == 2) return CAreaVisSet(kHidden);
      if (kind == 3) return CAreaVisSet(entryCount_, lightCount_, nodes_ + at + 1, nodeBytes_ - at - 1);
      return CAreaVisSet(kVisible);
    }
    int child = 0;
    int bitPos = 0;
    float* lo[3] = {&working_.min.x, &working_.min.y, &working_.min.z};
    float* hi[3] = {&working_.max.x, &working_.max.y, &working_.max.z};
    const float p[3] = {point.x, point.y, point.z};
    for (int axis = 0; axis < 3; ++axis) {
      if (!(flags & (1 << axis))) continue;
      const float mid = (*hi[axis] - *lo[axis]) * 0.5f + *lo[axis];
      if (mid < p[axis]) {
        child |= 1 << bitPos;
        *lo[axis] = mid;
      } else {
        *hi[axis] = mid;
      }
      ++bitPos;
    }
    const std::uint32_t width = (flags & 0x20) ? 1 : (flags & 0x40) ? 3 : 2;
    const std::uint32_t offsets = at + 1;
    const std::uint32_t arrayEnd = offsets + width * static_cast<std::uint32_t>(ChildCount(flags) - 1);
    if (arrayEnd > nodeBytes_) return Corrupt("child offsets past the end", at);
    std::uint32_t offset = 0;
    if (child > 0) {
      const std::uint8_t* o = nodes_ + offsets + width * static_cast<std::uint32_t>(child - 1);
      for (std::uint32_t k = 0; k < width; ++k) offset = (offset << 8) | o[k];
    }
    at = arrayEnd + offset;
  }
}
