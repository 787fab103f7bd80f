#include "platform/motion_trace.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Outside the anonymous namespace so that its name prints plainly.
class CMotionTestKnockSource : public CActor {
 public:
  using CActor::CActor;
};

namespace {

double gNow = 0;
double FakeNow() { return gNow; }

class CPlayer : public CPhysicsActor {
 public:
  using CPhysicsActor::CPhysicsActor;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class MotionTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    gNow = 100;
    ResetMotionTrace(FakeNow);
    player_ = static_cast<CPhysicsActor*>(mgr_.AddObject(std::make_unique<CPlayer>(0x0801, 1)));
    player_->mAreaId = 4;
  }
  void TearDown() override { ResetMotionTrace(); }

  // One movement step from the player's position to `to`, with the end velocity `vel`.
  // Returns what the trace printed.
  std::string Step(CVector3f to, CVector3f vel = {0, 0, 0}, int branch = 1) {
    mgr_.SetUpdateTick(mgr_.GetUpdateTick() + 1);
    ::testing::internal::CaptureStdout();
    MotionSample s;
    const TUniqueId near[] = {0x0801, 0x0002, 0x0003};
    MotionSampleBegin(s, mgr_, player_, near);
    s.branch = branch;
    player_->mPosition = to;
    player_->mVelocity = vel;
    MotionSampleEnd(s);
    return ::testing::internal::GetCapturedStdout();
  }

  CStateManager mgr_;
  CPhysicsActor* player_ = nullptr;
};

TEST_F(MotionTrace, ReportsAJumpWithTheStepsBeforeIt) {
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(Step({0.5f * i, 0, 0}), "");
  player_->mPosition = {10, 0, 0};  // moved outside the mover: the next step starts elsewhere
  auto lines = Lines(Step({10.5f, 0, 0}, {0, 30, 0}, 3));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "[motion] out-of-mover jump: tick 5 moved 0.50 units, speed 30.0, gap 8.00 (dump 1/20, last 5 ticks)");
  // The first step after the reset has no gap; near colliders other than the player count.
  EXPECT_EQ(lines[1],
            "[motion]  t=1 a=4 br=groundNew ms=0 mb=0 col=2 p=(0.00 0.00 0.00)->(0.50 0.00 0.00) "
            "v=(0.0 0.0 0.0)->(0.0 0.0 0.0) imp=(0.0 0.0 0.0) gap=0.00");
  EXPECT_EQ(lines[5],
            "[motion]  t=5 a=4 br=air ms=0 mb=0 col=2 p=(10.00 0.00 0.00)->(10.50 0.00 0.00) "
            "v=(0.0 0.0 0.0)->(0.0 30.0 0.0) imp=(0.0 0.0 0.0) gap=8.00");
}

TEST_F(MotionTrace, ReasonsInOrder) {
  gNow = 100;
  EXPECT_NE(Step({3, 0, 0}).find("moved too far in one tick: tick 1 moved 3.00"), std::string::npos);
  gNow = 103;
  EXPECT_NE(Step({3.5f, 0, 0}, {0, 0, -61}).find("too fast: tick 2 moved 0.50 units, speed 61.0"), std::string::npos);
  gNow = 106;
  EXPECT_EQ(Step({4, 0, 0}, {0, 0, -60}), "");  // 60 is not too fast
}

TEST_F(MotionTrace, TeleportIsNotReported) {
  Step({1, 0, 0});
  MarkMotionWarp();
  player_->mPosition = {500, 0, 0};
  EXPECT_EQ(Step({500, 0, 0}), "");
  // The next anomaly shows the warped step.
  auto lines = Lines(Step({510, 0, 0}));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[2].find("gap=499.00 warp"), std::string::npos) << lines[2];
}

TEST_F(MotionTrace, KnockBackNotes) {
  auto* src = mgr_.AddObject(std::make_unique<CMotionTestKnockSource>(0x1005, 9));
  const float dir[3] = {0, 1, 0};
  NoteMotionImpulse(mgr_, src->GetUniqueId(), dir, 12.4f);
  NoteMotionImpulse(mgr_, 0x0777, dir, 3);  // no such object
  mgr_.GetCameraManager()->SetCinematicCameraActive(true);
  auto lines = Lines(Step({5, 0, 0}));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find(" cine kb=CMotionTestKnockSource#5(dir 0.00 1.00 0.00 pow 12)+?#-1(dir 0.00 1.00 0.00 pow 3)"),
            std::string::npos)
      << lines[1];
  // The note went with that step: the next has none. A long note stops at 111 bytes.
  mgr_.GetCameraManager()->SetCinematicCameraActive(false);
  EXPECT_EQ(Step({5.5f, 0, 0}), "");
  for (int i = 0; i < 10; ++i) NoteMotionImpulse(mgr_, src->GetUniqueId(), dir, 1000000);
  gNow += 5;
  lines = Lines(Step({10, 0, 0}));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2].find("kb="), std::string::npos) << lines[2];
  const std::size_t kb = lines[3].find(" kb=");
  ASSERT_NE(kb, std::string::npos);
  EXPECT_EQ(lines[3].size() - kb - 4, 111u);
}

TEST_F(MotionTrace, DumpsAreLimitedAndSpaced) {
  int printed = 0;
  for (int i = 0; i < 30; ++i) {
    gNow += (i % 2 == 0) ? 2.5 : 0.5;  // every other anomaly comes too soon after a dump
    const float x = static_cast<float>(i * 3 + 3);
    if (!Step({x, 0, 0}).empty()) ++printed;
  }
  EXPECT_EQ(printed, 15);
  for (int i = 0; i < 20; ++i) {
    gNow += 3;
    const float x = static_cast<float>(200 + i * 3);
    std::string out = Step({x, 0, 0});
    if (!out.empty()) {
      ++printed;
      EXPECT_NE(out.find("(dump " + std::to_string(printed) + "/20, last 20 ticks)"), std::string::npos) << out;
    }
  }
  EXPECT_EQ(printed, 20);
}

TEST_F(MotionTrace, RingRestartsForAnotherActorOrAnEarlierTick) {
  for (int i = 1; i <= 3; ++i) Step({0.5f * i, 0, 0});
  auto* other = static_cast<CPhysicsActor*>(mgr_.AddObject(std::make_unique<CPlayer>(0x0802, 2)));
  std::swap(player_, other);
  player_->mPosition = {50, 0, 0};
  auto lines = Lines(Step({53, 0, 0}));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("gap 0.00 (dump 1/20, last 1 ticks)"), std::string::npos) << lines[0];
  // A null actor records nothing.
  MotionSample s;
  MotionSampleBegin(s, mgr_, nullptr, {});
  MotionSampleEnd(s);
  // The tick going back restarts the ring too.
  mgr_.SetUpdateTick(0);
  gNow += 10;
  lines = Lines(Step({60, 0, 0}));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("moved too far in one tick: tick 1 moved 7.00 units, speed 0.0, gap 0.00"), std::string::npos)
      << lines[0];
}

}  // namespace
