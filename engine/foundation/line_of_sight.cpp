#include "engine/foundation/line_of_sight.hpp"

namespace {
// Solid things block the line; the excluded materials are those of actors and effects that
// should not.
const CMaterialFilter kLineOfSightFilter({59}, {20, 32, 33, 47, 56}, CMaterialFilter::kIncludeExclude);
}  // namespace

CLineOfSightTracker::CLineOfSightTracker(TUniqueId owner, std::uint8_t segment, float minInterval, float randomExtra)
    : mOwner(owner), mSegment(segment), mFilter(kLineOfSightFilter), mMinInterval(minInterval), mRandomExtra(randomExtra) {}

void CLineOfSightTracker::SetOther(TUniqueId other) {
  mOther = other;
  mFlags &= std::uint8_t(~1u);
  mCountdown = 0.0f;
  mClearTime = 0.0f;
  mBlockedTime = 0.0f;
}

float CLineOfSightTracker::Update(CStateManager& mgr, float dt) {
  if (mCountdown > 0.0f) mCountdown -= dt;
  if (mCountdown <= 0.0f) {
    mFlags &= std::uint8_t(~1u);
    const CActor* other = TEntityCast<CActor>(mgr.GetObjectById(mOther));
    const CActor* owner = TEntityCast<CActor>(mgr.GetObjectById(mOwner));
    if (other && owner) {
      const CVector3f from = other->AimPointPosition(mgr, 0.0f);
      CVector3f to = owner->AimPointPosition(mgr, 0.0f);
      if (mSegment != kNoSegment)
        to = (owner->GetTransform() * owner->GetModelData().SegmentLocatorTransformScaled(mSegment)).Column(3);
      if (mgr.TestSegmentAgainstWorld(from, to, mFilter, mOwner)) mFlags |= 1;
      mCountdown = mMinInterval + mRandomExtra * mgr.GetActiveRandom()->Float();
    }
  }
  if (mFlags & 1) {
    mClearTime += dt;
    mBlockedTime = 0.0f;
  } else {
    mBlockedTime += dt;
    mClearTime = 0.0f;
  }
  return mCountdown;
}
