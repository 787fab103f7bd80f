#pragma once
// Whether a line of sight exists between an enemy and another actor, tested against the world
// and the actors at randomised intervals, with how long it has been clear or blocked.
#include <cstdint>

#include "engine/collision/material_filter_interim.hpp"
#include "engine/entities/entities_interim.hpp"

class CLineOfSightTracker {
 public:
  static constexpr std::uint8_t kNoSegment = 99;

  CLineOfSightTracker(TUniqueId owner, std::uint8_t segment, float minInterval, float randomExtra);

  void SetOther(TUniqueId other);
  // Call every tick; returns the countdown to the next test.
  float Update(CStateManager& mgr, float dt);

  bool IsClear() const { return mFlags & 1; }
  float ClearTime() const { return mClearTime; }
  float BlockedTime() const { return mBlockedTime; }
  const CMaterialFilter& Filter() const { return mFilter; }

 private:
  TUniqueId mOwner;
  std::uint8_t mSegment;
  CMaterialFilter mFilter;
  TUniqueId mOther = kInvalidUniqueId;
  float mMinInterval;
  float mRandomExtra;
  float mCountdown = 0.0f;
  float mClearTime = 0.0f;
  float mBlockedTime = 0.0f;
  std::uint8_t mFlags = 0;  // bit 0: clear
};
