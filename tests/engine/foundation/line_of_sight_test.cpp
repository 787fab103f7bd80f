#include "engine/foundation/line_of_sight.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr TUniqueId kOwner = 0x0011;
constexpr TUniqueId kTarget = 0x0022;
constexpr float kTick = 1.0f / 60.0f;

struct SegmentLog {
  struct Call {
    CVector3f from, to;
    TUniqueId excluded;
    std::uint64_t include, exclude;
  };
  std::vector<Call> calls;
  bool clear = true;
  static bool Test(const CVector3f& from, const CVector3f& to, const CMaterialFilter& filter, TUniqueId excluded,
                   void* user) {
    auto* log = static_cast<SegmentLog*>(user);
    log->calls.push_back({from, to, excluded, filter.Include().Bits(), filter.Exclude().Bits()});
    return log->clear;
  }
};

class LineOfSightTest : public ::testing::Test {
 protected:
  void SetUp() override { mgr.SetSegmentTest(&SegmentLog::Test, &log); }
  CActor* AddActor(TUniqueId id, CVector3f position, CVector3f aim) {
    auto actor = std::make_unique<CActor>(id, id);
    actor->mTransform = CTransform4f::Translate(position);
    actor->mAimPoint = aim;
    return static_cast<CActor*>(mgr.AddObject(std::move(actor)));
  }
  CStateManager mgr;
  SegmentLog log;
};

TEST_F(LineOfSightTest, WithoutTheOtherActorATestIsAttemptedEveryTick) {
  CLineOfSightTracker tracker(kOwner, 255, 0.1f, 0.05f);
  AddActor(kOwner, {0, 0, 0}, {0, 0, 1});
  tracker.SetOther(kTarget);
  for (int i = 1; i <= 5; ++i) {
    EXPECT_LE(tracker.Update(mgr, kTick), 0.0f);
    EXPECT_FALSE(tracker.IsClear());
    EXPECT_FLOAT_EQ(tracker.BlockedTime(), i * kTick);
  }
  EXPECT_TRUE(log.calls.empty());
}

TEST_F(LineOfSightTest, TestsAreATenthToAHundredAndFiftiethOfASecondApart) {
  AddActor(kOwner, {0, 0, 0}, {0, 0, 1});
  AddActor(kTarget, {5, 0, 0}, {5, 0, 1});
  CLineOfSightTracker tracker(kOwner, 255, 0.1f, 0.05f);
  tracker.SetOther(kTarget);
  std::vector<int> testTicks;
  for (int tick = 0; tick < 600; ++tick) {
    const std::size_t before = log.calls.size();
    tracker.Update(mgr, kTick);
    if (log.calls.size() != before) testTicks.push_back(tick);
  }
  ASSERT_GT(testTicks.size(), 30u);
  for (std::size_t i = 1; i < testTicks.size(); ++i) {
    const float gap = float(testTicks[i] - testTicks[i - 1]) * kTick;
    EXPECT_GE(gap, 0.1f - 1e-4f);
    EXPECT_LE(gap, 0.15f + kTick + 1e-4f);  // the countdown is checked once a tick
  }
  EXPECT_TRUE(tracker.IsClear());
  EXPECT_NEAR(tracker.ClearTime(), 600 * kTick, 1e-3f);
  EXPECT_EQ(log.calls[0].excluded, kOwner);
  EXPECT_EQ(log.calls[0].include, std::uint64_t{1} << 59);
  EXPECT_EQ(log.calls[0].exclude,
            (std::uint64_t{1} << 20) | (std::uint64_t{1} << 32) | (std::uint64_t{1} << 33) | (std::uint64_t{1} << 47) |
                (std::uint64_t{1} << 56));
}

TEST_F(LineOfSightTest, SegmentChoosesTheEndOfTheLine) {
  CActor* owner = AddActor(kOwner, {1, 2, 3}, {1, 2, 4});
  owner->mModelData.mScale = {2, 2, 2};
  owner->mModelData.mSegmentLocators[7] = CTransform4f::Translate(0, 0, 1.5f);
  AddActor(kTarget, {9, 0, 0}, {9, 0, 2});
  struct Row {
    std::uint8_t segment;
    CVector3f to;
  } rows[] = {{99, {1, 2, 4}}, {255, {1, 2, 3}}, {7, {1, 2, 6}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(int(row.segment));
    log.calls.clear();
    CLineOfSightTracker tracker(kOwner, row.segment, 0.1f, 0.05f);
    tracker.SetOther(kTarget);
    tracker.Update(mgr, kTick);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_FLOAT_EQ(log.calls[0].from.z, 2.0f);
    EXPECT_FLOAT_EQ(log.calls[0].from.x, 9.0f);
    EXPECT_FLOAT_EQ(log.calls[0].to.x, row.to.x);
    EXPECT_FLOAT_EQ(log.calls[0].to.y, row.to.y);
    EXPECT_FLOAT_EQ(log.calls[0].to.z, row.to.z);
  }
}

TEST_F(LineOfSightTest, BlockedAndClearTimesAccumulateAndSetOtherResets) {
  AddActor(kOwner, {0, 0, 0}, {0, 0, 1});
  AddActor(kTarget, {5, 0, 0}, {5, 0, 1});
  CLineOfSightTracker tracker(kOwner, 99, 0.0f, 0.0f);  // a test every tick
  tracker.SetOther(kTarget);
  log.clear = false;
  for (int i = 0; i < 3; ++i) tracker.Update(mgr, kTick);
  EXPECT_FLOAT_EQ(tracker.BlockedTime(), 3 * kTick);
  log.clear = true;
  tracker.Update(mgr, kTick);
  EXPECT_FLOAT_EQ(tracker.BlockedTime(), 0.0f);
  EXPECT_FLOAT_EQ(tracker.ClearTime(), kTick);
  tracker.SetOther(kTarget);
  EXPECT_FALSE(tracker.IsClear());
  EXPECT_EQ(tracker.ClearTime(), 0.0f);
}

}  // namespace
