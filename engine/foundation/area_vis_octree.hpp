#pragma once
// An area's precomputed visibility: an octree over the area's box whose leaves say which of the
// area's drawable features and lights can be seen from the region they cover.
#include <cstdint>

#include "engine/foundation/geometry.hpp"

enum EAreaVisState : std::int32_t { kHidden = 0, kPartial = 1, kVisible = 2 };

inline EAreaVisState MergeVisStates(EAreaVisState a, EAreaVisState b) { return a == b ? a : kPartial; }

class CAreaVisSet {
 public:
  explicit CAreaVisSet(EAreaVisState state) : state_(state) {}
  // A partial set over bits it borrows from the area's data.
  CAreaVisSet(std::int32_t entryCount, std::int32_t lightCount, const std::uint8_t* bits, std::uint32_t bitBytes);

  EAreaVisState GetState() const { return state_; }
  // A feature's state (2 visible, 0 hidden) or a light's two stored bits (0 to 3); an index whose
  // bits lie outside the set answers kVisible.
  std::int32_t GetVisible(std::int32_t index) const;

 private:
  EAreaVisState state_;
  std::int32_t entryCount_ = 0;
  std::int32_t lightCount_ = 0;
  const std::uint8_t* bits_ = nullptr;
  std::uint32_t bitBytes_ = 0;
};

class CAreaVisOctree {
 public:
  // The first node begins after the bounds and the two counts.
  static constexpr std::uint32_t kHeaderBytes = 32;

  // The nodes are borrowed: the area's data owns them and must outlive the octree.
  CAreaVisOctree(const CAABox& bounds, std::int32_t entryCount, std::int32_t lightCount, const std::uint8_t* nodes,
                 std::uint32_t nodeBytes);
  // Reads the header of an area's visibility data; the node stream is the rest.
  static CAreaVisOctree Read(const std::uint8_t* data, std::uint32_t size);

  // The set for a point in the area's own space. A walk that would leave the data answers kVisible.
  CAreaVisSet GetVisSet(const CVector3f& point);
  static std::int32_t ChildCount(std::uint8_t flags);
  const CAABox& GetBounds() const { return bounds_; }

 private:
  CAreaVisSet Corrupt(const char* what, std::uint32_t offset);

  CAABox bounds_;
  std::int32_t entryCount_;
  std::int32_t lightCount_;
  std::int32_t unused_ = 0;
  const std::uint8_t* nodes_;
  std::uint32_t nodeBytes_;
  CAABox working_;
  bool reported_ = false;
};
