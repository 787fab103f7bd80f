#include "platform/warp_requests.hpp"

#include "platform/overlay/free_camera_interim.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

int gManagerStandIn = 0;

class WarpRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetWarpRequestsForTest();
    ::unsetenv("ZK2_WORLD");
    ::unsetenv("ZK2_TELEPORT");
  }
  void TearDown() override { SetUp(); }
};

TEST_F(WarpRequestsTest, SingleRequestsReplaceEachOtherAndComeBeforeLayers) {
  RequestLayerActivation(3);
  RequestWarpToArea("first");
  RequestWarpToArea("second");
  WarpRequest r;
  ASSERT_TRUE(TakeWarpRequest(r));
  EXPECT_EQ(r.kind, kWarpToArea);
  EXPECT_STREQ(r.area, "second");
  EXPECT_EQ(r.value, 1);
  ASSERT_TRUE(TakeWarpRequest(r));
  EXPECT_EQ(r.kind, kWarpLayerActivation);
  EXPECT_EQ(r.value, 3);
  EXPECT_FALSE(TakeWarpRequest(r));
}

TEST_F(WarpRequestsTest, PostingOperationsBuildTheirKinds) {
  struct Case {
    void (*post)();
    std::uint32_t kind;
    int value;
  };
  const Case cases[] = {
      {[] { RequestAdjacentArea(-1); }, kWarpAdjacentArea, -1},
      {[] { RequestAdjacentWorld(2); }, kWarpAdjacentWorld, 2},
      {RequestWarpToDock, kWarpToDock, 1},
      {RequestWarpToDoor, kWarpToDoor, 1},
      {RequestWarpToSaveStation, kWarpToSaveStation, 1},
      {RequestWarpThroughElevator, kWarpThroughElevator, 1},
      {RequestKillPlayer, kWarpKillPlayer, 1},
      {RequestRefillEnergy, kWarpRefillEnergy, 1},
      {RequestDimensionSwap, kWarpDimensionSwap, 1},
      {[] { RequestLayerDeactivation(5); }, kWarpLayerDeactivation, 5},
  };
  for (const Case& c : cases) {
    c.post();
    WarpRequest r;
    ASSERT_TRUE(TakeWarpRequest(r));
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.value, c.value);
    EXPECT_STREQ(r.world, "");
    EXPECT_FALSE(TakeWarpRequest(r));
  }
}

TEST_F(WarpRequestsTest, TextsAreCutTo79AndNullIsEmpty) {
  const std::string longText(100, 'w');
  RequestWarpToWorld(longText.c_str(), nullptr);
  WarpRequest r;
  ASSERT_TRUE(TakeWarpRequest(r));
  EXPECT_EQ(std::string(r.world), longText.substr(0, 79));
  EXPECT_STREQ(r.area, "");
}

TEST_F(WarpRequestsTest, LayerQueueHoldsEightAndWaitsForAreaChanges) {
  testing::internal::CaptureStderr();
  for (int layer = 0; layer < 9; ++layer) RequestLayerActivation(layer);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[layer] the layer queue is full (8); dropping layer 8\n");

  SetAreaTransitionInFlight(true);
  WarpRequest r;
  EXPECT_FALSE(IsWarpBusy());
  EXPECT_FALSE(TakeWarpRequest(r));
  RequestWarpToDock();
  EXPECT_TRUE(IsWarpBusy());
  ASSERT_TRUE(TakeWarpRequest(r));
  EXPECT_EQ(r.kind, kWarpToDock);

  SetAreaTransitionInFlight(false);
  EXPECT_TRUE(IsWarpBusy());
  for (int layer = 0; layer < 8; ++layer) {
    ASSERT_TRUE(TakeWarpRequest(r));
    EXPECT_EQ(r.value, layer);
  }
  EXPECT_FALSE(IsWarpBusy());
  // The ring wraps.
  RequestLayerActivation(20);
  ASSERT_TRUE(TakeWarpRequest(r));
  EXPECT_EQ(r.value, 20);
}

TEST_F(WarpRequestsTest, BootRequestParsing) {
  struct Case {
    const char* world;     // null: unset
    const char* teleport;  // null: unset
    const char* log;
    std::uint32_t firstKind;
    const char* firstWorld;
    const char* firstArea;
    bool deferred;
  };
  const Case cases[] = {
      {"Temple,Hall", nullptr, "[warp] boot request: world 'Temple' area 'Hall'\n", kWarpToWorld, "Temple", "Hall",
       false},
      {"Temple", nullptr, "[warp] boot request: world 'Temple' area ''\n", kWarpToWorld, "Temple", "", false},
      {"", nullptr, "[warp] boot request: world '' area ''\n", kWarpToWorld, "", "", false},
      {"A,b,c", nullptr, "[warp] boot request: world 'A' area 'b,c'\n", kWarpToWorld, "A", "b,c", false},
      {nullptr, "12", "[warp] boot request: area '12'\n", kWarpToArea, "", "12", false},
      {"Temple,Hall", "Vault",
       "[warp] boot request: world 'Temple' area 'Hall'\n"
       "[warp] a token arrived while the boot request was pending; serving it after\n"
       "[warp] boot request: area 'Vault'\n",
       kWarpToWorld, "Temple", "Hall", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    SetUp();
    if (c.world) ::setenv("ZK2_WORLD", c.world, 1);
    if (c.teleport) ::setenv("ZK2_TELEPORT", c.teleport, 1);
    testing::internal::CaptureStderr();
    ReadBootWarpRequest();
    ReadBootWarpRequest();  // acts once
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log);
    EXPECT_TRUE(IsBootWarpPending());
    WarpRequest peeked, r;
    ASSERT_TRUE(PeekBootWarpRequest(peeked));
    ASSERT_TRUE(TakeWarpRequest(r));
    EXPECT_EQ(r.kind, c.firstKind);
    EXPECT_STREQ(peeked.world, r.world);
    EXPECT_STREQ(r.world, c.firstWorld);
    EXPECT_STREQ(r.area, c.firstArea);
    EXPECT_FALSE(IsBootWarpPending());
    EXPECT_EQ(TakeWarpRequest(r), c.deferred);
    if (c.deferred) {
      EXPECT_EQ(r.kind, kWarpToArea);
      EXPECT_STREQ(r.area, c.teleport);
    }
  }
}

TEST_F(WarpRequestsTest, WorldTextBeforeTheCommaIsCut) {
  const std::string world = std::string(100, 'x') + ",area";
  ::setenv("ZK2_WORLD", world.c_str(), 1);
  testing::internal::CaptureStderr();
  ReadBootWarpRequest();
  testing::internal::GetCapturedStderr();
  WarpRequest r;
  ASSERT_TRUE(TakeWarpRequest(r));
  EXPECT_EQ(std::string(r.world), std::string(79, 'x'));
  EXPECT_STREQ(r.area, "area");
}

TEST_F(WarpRequestsTest, DimensionSwapOutcomeIsTakenOnce) {
  EXPECT_EQ(TakeDimensionSwapResult(), 0);
  PostDimensionSwapResult(true);
  EXPECT_EQ(TakeDimensionSwapResult(), 1);
  EXPECT_EQ(TakeDimensionSwapResult(), 0);
  PostDimensionSwapResult(false);
  EXPECT_EQ(TakeDimensionSwapResult(), -1);
}

TEST_F(WarpRequestsTest, FreeCameraCapturesOnlyWhenTurnedOn) {
  auto* manager = reinterpret_cast<CStateManager*>(&gManagerStandIn);
  SetFreeCameraMoveInput(0.5f, -0.5f);
  FreeCameraLookDeltas() = {3.0f, 4.0f};
  SetFreeCameraActive(true, nullptr);
  EXPECT_TRUE(IsFreeCameraActive());
  EXPECT_TRUE(IsFreeCameraCapturePending());
  float side = 1, forward = 1;
  GetFreeCameraMoveInput(side, forward);
  EXPECT_EQ(side, 0.0f);
  EXPECT_EQ(forward, 0.0f);
  EXPECT_EQ(FreeCameraLookDeltas().yaw, 0.0f);
  // On again: no new capture, the pending capture stays.
  SetFreeCameraActive(true, manager);
  EXPECT_TRUE(IsFreeCameraCapturePending());
  SetFreeCameraActive(false, nullptr);
  EXPECT_FALSE(IsFreeCameraActive());
  SetFreeCameraActive(true, manager);
  EXPECT_FALSE(IsFreeCameraCapturePending());
  const FreeCameraPose pose = GetFreeCameraPose();
  EXPECT_FLOAT_EQ(pose.yawDegrees, 0.0f);
  EXPECT_FLOAT_EQ(pose.pitchDegrees, 0.0f);
}

}  // namespace
