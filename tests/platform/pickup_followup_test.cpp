#include "platform/pickup_followup.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "engine/mainflow/game_state_interim.hpp"
#include "engine/script/script_objects_interim.hpp"

namespace {

class PickupFollowUp : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearPickupFollowUps();
    SetGameSessionPlayTime(true, 1000);
  }
  void TearDown() override {
    ClearPickupFollowUps();
    SetGameSessionPlayTime(false, 0);
  }
};

TEST_F(PickupFollowUp, MarksExpireAfterThirtySeconds) {
  MarkPickupFollowUp(kFollowUpHudMemo, 12);
  MarkPickupFollowUp(kFollowUpHudMemo, 13);
  SetGameSessionPlayTime(true, 1029);
  EXPECT_TRUE(ConsumePickupFollowUp(kFollowUpHudMemo, 12));
  SetGameSessionPlayTime(true, 1031);
  // Consuming another key purges the expired mark of slot 13.
  EXPECT_FALSE(ConsumePickupFollowUp(kFollowUpControlHint, 1));
  SetGameSessionPlayTime(true, 1000);
  EXPECT_FALSE(ConsumePickupFollowUp(kFollowUpHudMemo, 13));
}

TEST_F(PickupFollowUp, MarkingAgainRefreshes) {
  MarkPickupFollowUp(kFollowUpControlHint, 7);
  SetGameSessionPlayTime(true, 1020);
  MarkPickupFollowUp(kFollowUpControlHint, 7);
  SetGameSessionPlayTime(true, 1045);
  EXPECT_TRUE(ConsumePickupFollowUp(kFollowUpControlHint, 7));
  EXPECT_FALSE(ConsumePickupFollowUp(kFollowUpControlHint, 7));
}

TEST_F(PickupFollowUp, KindsAreIndependentAndSlotsAreMasked) {
  MarkPickupFollowUp(kFollowUpHudMemo, 5);
  MarkPickupFollowUp(kFollowUpCinematicCamera, 5);
  EXPECT_TRUE(ConsumePickupFollowUp(kFollowUpCinematicCamera, 0x0805));  // same slot, another version
  EXPECT_FALSE(ConsumePickupFollowUp(kFollowUpCinematicCamera, 5));
  EXPECT_TRUE(ConsumePickupFollowUp(kFollowUpHudMemo, 5));
}

TEST_F(PickupFollowUp, LoadingAnEarlierSaveDropsMarks) {
  MarkPickupFollowUp(kFollowUpHudMemo, 3);
  SetGameSessionPlayTime(true, 999.5);  // a save from half a second earlier
  EXPECT_FALSE(ConsumePickupFollowUp(kFollowUpHudMemo, 3));
  // Without a game session the play time is 0.
  SetGameSessionPlayTime(false, 5000);
  MarkPickupFollowUp(kFollowUpHudMemo, 4);
  SetGameSessionPlayTime(true, 29);
  EXPECT_TRUE(ConsumePickupFollowUp(kFollowUpHudMemo, 4));
}

constexpr FourCCCode kActn = MakeFourCC("ACTN");
constexpr FourCCCode kZero = MakeFourCC("ZERO");
constexpr FourCCCode kArrived = MakeFourCC("ARRV");
constexpr FourCCCode kDead = MakeFourCC("DEAD");

TEST(SenderActivatesSpecialFunction, DirectlyOrThroughATimer) {
  CStateManager mgr;
  // Editor ids: 100 the sender, 200 a kind-6 special function, 201 one of another kind,
  // 300 a timer that activates 200 when it fires, 301 a timer that activates 201.
  CEntity* sender = mgr.AddObject(std::make_unique<CEntity>(0x0810, 100));
  mgr.AddObject(std::make_unique<CScriptSpecialFunction>(0x0020, 200, 6));
  mgr.AddObject(std::make_unique<CScriptSpecialFunction>(0x0021, 201, 7));
  CEntity* timer = mgr.AddObject(std::make_unique<CScriptTimer>(0x0030, 300));
  CEntity* timer2 = mgr.AddObject(std::make_unique<CScriptTimer>(0x0031, 301));
  timer->ConnectionList().push_back({kZero, kActn, 200});
  timer2->ConnectionList().push_back({kZero, kActn, 201});
  sender->ConnectionList() = {
      {kArrived, kActn, 200},            // ARRV: direct
      {kDead, kActn, 201},               // DEAD: wrong kind
      {kDead, MakeFourCC("RSET"), 300},  // DEAD: a timer that reaches 200
      {kZero, kActn, 201},
      {kZero, MakeFourCC("STRT"), 301},  // ZERO: only wrong kinds
  };
  struct Case {
    TUniqueId sender;
    FourCCCode state;
    bool expect;
  } cases[] = {
      {0x0810, kArrived, true},
      {0x0810, kDead, true},
      {0x0810, kZero, false},
      {0x0810, MakeFourCC("OTHR"), false},
      {0x0810, kNoConnectionState, false},
      {0x1010, kArrived, false},  // wrong version of the slot
      {0x0777, kArrived, false},
  };
  for (const Case& c : cases) {
    ScriptMessageRecord msg;
    msg.sender = c.sender;
    msg.message = MakeFourCC("ZERO");
    msg.connectionState = c.state;
    EXPECT_EQ(SenderActivatesSpecialFunction(mgr, msg), c.expect) << std::hex << c.sender << " " << c.state;
  }
}

}  // namespace
