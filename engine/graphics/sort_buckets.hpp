#pragma once
// The per-frame sort structure of translucent drawing: up to 512 drawables and 8 plane objects
// laid out in one caller-supplied block, sorted by view depth into 50 buckets that the plane
// objects split, and walked from far to near. Main thread only; nothing is allocated per frame.
#include <cstddef>
#include <cstdint>

#include "engine/foundation/geometry.hpp"

// Something the renderer can draw later: actors' drawables and particle generators.
class IRenderObject {
 public:
  virtual void Render() const = 0;
  // 1 asks for the VR draw-class bracket around the draw.
  virtual std::uint8_t VrDrawClassFlag() const { return 0; }

 protected:
  ~IRenderObject() = default;
};

struct SSortDrawable {
  std::uint8_t type;      // 0 area surface, 1 render object, n >= 2 callback type n - 2
  std::uint8_t straddle;  // 1: against a horizontal plane, passes only when wholly on the far side
  std::uint16_t tie;      // larger first among equal depths
  const void* data;       // area surface: model << 16 | surface
  CAABox bounds;
  float depth;
};

struct SSortPlaneObject {
  std::uint8_t type;
  std::uint8_t zero8;
  std::uint16_t zero16;
  const void* data;
  CAABox bounds;
  float nearDepth;
  std::int32_t bucket;
  float farDepth;
  CPlane plane;
  std::uint8_t flags;  // bit 0 camera on the positive side, bit 1 horizontal plane
};

inline constexpr int kSortMaxDrawables = 512;
inline constexpr int kSortBucketCount = 50;
inline constexpr int kSortBucketCapacity = 128;
inline constexpr int kSortMaxPlanes = 8;

struct SSortDrawableArray {
  std::uint32_t count;
  SSortDrawable entries[kSortMaxDrawables];
};
struct SSortBucket {
  std::uint32_t count;
  const SSortDrawable* entries[kSortBucketCapacity];
};
struct SSortBucketArray {
  std::uint32_t count;
  SSortBucket buckets[kSortBucketCount];
};
struct SSortPlaneArray {
  std::uint32_t count;
  SSortPlaneObject entries[kSortMaxPlanes];
};
struct SSortPlaneOrder {
  std::uint32_t count;
  std::uint16_t indices[kSortMaxPlanes];
};

// The bucket each drawable lands in, given the sorted plane objects (exposed for tests and the
// benchmark): without planes f clamped to 1..49, with n planes f clamped to 0..c-2 plus c per
// plane passed.
struct SSortLayout {
  int perPlane;  // c
  float scale;   // d
};
SSortLayout SortLayoutFor(int planeCount);
// (depth - minDepth) / (max(1, range) * d) truncated and clamped to lowest..highest; the clamp is
// done in float before the conversion, and a NaN gives lowest.
int SortBucketFraction(float depth, float minDepth, float maxDepth, float scale, int lowest, int highest);
// Whether a drawable's box passes a plane object toward the far side.
bool SortPassesPlane(const SSortPlaneObject& plane, const CAABox& box, bool straddle);
