// Choosing a record pair's cell, the placeholder player cells, and the accessors that choose,
// convert and build.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/foundation/streams.hpp"
#include "engine/graphics/cgfx.hpp"
#include "engine/tweaks/tweak_access.hpp"
#include "tests/fixtures/game_heap.hpp"
#include "tests/fixtures/ntwk_writer.hpp"

namespace {

using fixtures::NtwkChunk;
using fixtures::NtwkFile;
using fixtures::NtwkStream;

NtwkChunk Chunk(const char* id, NtwkStream stream) {
  NtwkChunk chunk;
  chunk.id = id;
  chunk.properties = std::move(stream);
  return chunk;
}

void LoadAndPublish(const NtwkFile& file) {
  const auto bytes = fixtures::NtwkBytes(file);
  CMemoryInStream in(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  LoadTweaks(in);
  PublishTweaks();
}

class TweakAccessTest : public ::testing::Test {
 protected:
  void SetUp() override { FreeTweaks(); }
  void TearDown() override { FreeTweaks(); }
  fixtures::GameHeap heap_{std::size_t{16} << 20};
};

TEST_F(TweakAccessTest, PlayerCellsReadZerosUntilPublished) {
  EnsureControlTweakCells();
  ASSERT_NE(ControlTweakCell(), nullptr);
  EXPECT_EQ(ControlTweakCell()->record, SecondControlTweakCell()->record);
  // Defaults would be 35000 and 0.7: the placeholder reads zeros.
  EXPECT_EQ(PlayerTweakForControlScheme(0)->record->m82CF4CF1.m18D0B2DA, 0.0f);
  EXPECT_EQ(GetBallRadius(PlayerTweakForControlScheme(1)), 0.0f);
  LoadAndPublish(NtwkFile{});
  EXPECT_EQ(GetBallRadius(ControlTweakCell()), 0.7f);
  EXPECT_NE(ControlTweakCell()->record, SecondControlTweakCell()->record);
  // With both cells published, nothing changes.
  auto* published = ControlTweakCell();
  EnsureControlTweakCells();
  EXPECT_EQ(ControlTweakCell(), published);
}

TEST_F(TweakAccessTest, ControlSchemeAndPlayerCountChooseTheRecords) {
  NtwkStream second;
  second.Child(0xC4D32AE5).Add(0x0E2F537F, fixtures::TweakFloat(0.9f));
  NtwkStream controls;
  controls.Child(0x3C34DFED).Add(0x64003596, fixtures::TweakInt(9));
  NtwkStream gun;
  gun.Child(0x6B6BDC47).Add(0x0448573F, fixtures::TweakFloat(90.0f));
  NtwkFile file;
  file.chunks = {Chunk("TWP2", second), Chunk("TWC2", controls), Chunk("TWPM", gun)};
  LoadAndPublish(file);
  for (int scheme : {0, 1, 2}) {
    EXPECT_EQ(GetBallRadius(PlayerTweakForControlScheme(scheme)), scheme == 1 ? 0.9f : 0.7f) << scheme;
    EXPECT_EQ(GetDefaultControlForFunction(ControlsTweakForControlScheme(scheme), 75), scheme == 1 ? 9 : 17)
        << scheme;
  }
  const float gunDefault = GetGunAngle(gTweakTWPG);
  for (int players : {1, 2, 3, 4, 1}) {
    SelectGunTweakForPlayerCount(players);
    EXPECT_EQ(GetGunAngle(gTweakTWPGAlias), players < 2 ? gunDefault : 1.5707964f) << players;
  }
}

TEST_F(TweakAccessTest, SurfaceRestraintTablesMapFiveAndSixToTheirSwappedFields) {
  LoadAndPublish(NtwkFile{});
  // The first ball table: default 12000, 1: 3000, 2..3: 12000, 4: 8000, ... Write distinct
  // values to tell the fields apart.
  NtwkStream ball;
  auto& movement = ball.Child(0x0DEF1FFB);
  const std::uint32_t ids[8] = {0x18D0B2DA, 0x84F61AC5, 0xEDB06C1D, 0x56F9F2AF,
                                0xD05B643F, 0xF848DABE, 0x122CE118, 0x68AC6028};  // default, 1..7
  for (int i = 0; i < 8; ++i) movement.Add(ids[i], fixtures::TweakFloat(100.0f + i));
  NtwkStream player;
  auto& run = player.Child(0x82CF4CF1);
  const std::uint32_t playerIds[8] = {0xCD4EE9FC, 0x3C461DB2, 0x55006B6A, 0x8421E909,
                                      0x2E41A61D, 0x2DD68198, 0xDCF5B580, 0x1A946073};
  for (int i = 0; i < 8; ++i) run.Add(playerIds[i], fixtures::TweakFloat(200.0f + i));
  NtwkFile file;
  file.chunks = {Chunk("TWBL", ball), Chunk("TWPL", player)};
  LoadAndPublish(file);
  struct SCase {
    int restraint;
    float ball;
    float player;
  };
  const SCase cases[] = {{0, 100, 200}, {1, 101, 201}, {4, 104, 204}, {5, 105, 205},
                         {6, 106, 206}, {7, 107, 207}, {8, 100, 200}, {-1, 100, 200}};
  for (const SCase& c : cases) {
    EXPECT_EQ(GetBallMovementByRestraint(gTweakTWBL, 0, c.restraint), c.ball) << c.restraint;
    EXPECT_EQ(GetPlayerMovementByRestraint(gTweakTWPL, 1, c.restraint), c.player) << c.restraint;
  }
  const float constants[][2] = {{1, 10000}, {2, 1000}, {3, 10000}, {4, 2000}, {7, 2000}, {0, 10000}, {9, 10000}};
  for (const auto& c : constants) EXPECT_EQ(GetBallRestraintConstant(gTweakTWBL, int(c[0])), c[1]) << c[0];
}

TEST_F(TweakAccessTest, ChoicesByModeFlagAndIndex) {
  LoadAndPublish(NtwkFile{});
  const auto& orbit = gTweakTWPL->record->m243AE038;
  for (int mode : {3, -1, 0}) EXPECT_EQ(GetOrbitValueByMode(gTweakTWPL, 0, mode), orbit.m68738246) << mode;
  EXPECT_EQ(GetOrbitValueByMode(gTweakTWPL, 0, 1), orbit.m495CAFF1);
  EXPECT_EQ(GetOrbitValueByMode(gTweakTWPL, 2, 2), orbit.m60FE934E);
  const auto& scan = gTweakTWGU->record->m80B13E60;
  EXPECT_EQ(GetScanDuration(gTweakTWGU, 0), scan.mEA8B1D10);
  EXPECT_EQ(GetScanDuration(gTweakTWGU, 5), scan.mB1338BEB);
  EXPECT_EQ(&GetLockOnColour(gTweakTWGU, 4), &CColor::Green());
  EXPECT_EQ(&GetLockOnColour(gTweakTWGU, 2), &gTweakTWGU->record->mD45F7663.m41A9414A);
  // Reticle sets: set 0 and value index 9 give the default set's first float.
  EXPECT_EQ(GetReticleSetAngle(gTweakTWTG, 0, 9), 0.0f);
  EXPECT_EQ(GetReticleSetAngle(gTweakTWTG, 2, 8), 150.0f);
  EXPECT_EQ(GetReticleSetAngle(gTweakTWTG, 7, 1), 0.0f);
  EXPECT_EQ(GetHudTint(gTweakTWGC, 3), &gTweakTWGC->record->m7DE4B297);
  EXPECT_EQ(GetHudTint(gTweakTWGC, 5), &gTweakTWGC->record->m67C70055);
  EXPECT_EQ(&GetHudTintSecond(GetHudTint(gTweakTWGC, 1)), &gTweakTWGC->record->m62E0A08F.m9DA5D1D7);
  EXPECT_EQ(GetDoorColour(gTweakTWAM, 9), gTweakTWAM->record->mC5368863.mB36AA9B7);
  EXPECT_EQ(GetDoorColour(gTweakTWAM, 3), gTweakTWAM->record->mC5368863.m070F36F9);
  EXPECT_EQ(GetDefaultControlForFunction(gTweakTWPC, 0), 0);
  EXPECT_EQ(GetDefaultControlForFunction(gTweakTWPC, 76), 0);
  EXPECT_EQ(GetDefaultControlForFunction(gTweakTWPC, 1), 1);
}

TEST_F(TweakAccessTest, EchoFogModeMapsTheStoredValue) {
  const int cases[][2] = {{0, 0}, {1, 2}, {2, 4}, {3, 5}, {4, 0}, {-7, 0}};
  for (const auto& c : cases) {
    NtwkStream gui;
    gui.Child(0x2B698E45).Add(0xF316C617, fixtures::TweakInt(c[0]));
    NtwkFile file;
    file.chunks = {Chunk("TWGU", gui)};
    LoadAndPublish(file);
    EXPECT_EQ(GetEchoFogMode(gTweakTWGU), c[1]) << c[0];
  }
}

TEST_F(TweakAccessTest, GameArraysAndBeamEntriesStayInsideTheirTables) {
  NtwkStream game;
  const std::uint32_t score[5] = {0xA2023BA8, 0x1ABE5CCD, 0x080BF323, 0xB0B79446, 0x2D60ACFF};
  for (int i = 0; i < 5; ++i) game.Child(0x1D627808).Add(score[i], fixtures::TweakInt(10 + i));
  NtwkFile file;
  file.chunks = {Chunk("TWGM", game)};
  LoadAndPublish(file);
  const int cases[][2] = {{0, 10}, {4, 14}, {5, 10}, {-1, 10}, {1000000, 10}};
  for (const auto& c : cases) EXPECT_EQ(GetDeathmatchScoreLimit(gTweakTWGM, c[0]), c[1]) << c[0];
  EXPECT_EQ(GetCoinTimeLimit(gTweakTWGM, 99), GetCoinTimeLimit(gTweakTWGM, 0));
  EXPECT_EQ(&GetBeamEntry(gTweakTWPG, 3), &gTweakTWPG->entries[3]);
  EXPECT_EQ(&GetBeamEntry(gTweakTWPG, 4), &gTweakTWPG->entries[0]);
  EXPECT_EQ(&GetBeamEntry(gTweakTWPG, -2), &gTweakTWPG->entries[0]);
  EXPECT_EQ(GetBeamEntry(gTweakTWPG, 1).value, 0.3f);
  const STweakBeamEntry fifth = GetFifthBeamEntry(gTweakTWPG);
  EXPECT_EQ(fifth.value, 0.1f);
  EXPECT_TRUE(fifth.charged.mode.IsCharged());
  EXPECT_FALSE(fifth.normal.mode.IsCharged());
}

TEST_F(TweakAccessTest, ScreenSizesScaleAndReduceOnTheCompilationDisc) {
  NtwkStream player;
  player.Child(0x243AE038)
      .Add(0x40AE584E, fixtures::TweakInt(180))
      .Add(0x44989F30, fixtures::TweakInt(150))
      .Add(0x58EE9D03, fixtures::TweakInt(70))
      .Add(0x111E9DEC, fixtures::TweakInt(100));
  NtwkFile file;
  file.chunks = {Chunk("TWPL", player)};
  LoadAndPublish(file);
  struct SCase {
    int size;
    int a;
    bool compilation;
    float width;
    float height;
    int expected;
  };
  const SCase cases[] = {
      {0, 0, true, 640, 448, 116},  // 180 x 0.65 is just below 117 in single precision
      {0, 1, true, 640, 448, 150},  // the other field, unreduced
      {0, 0, false, 640, 448, 180},
      {2, 0, false, 1280, 896, 140},
      {2, 0, true, 640, 448, 70},  // the second width is never reduced
      {1, 0, true, 640, 896, 130},
  };
  for (const SCase& c : cases) {
    EXPECT_EQ(OrbitScreenSizeFor(gTweakTWPL, c.size, c.a, c.compilation, c.width, c.height), c.expected)
        << c.size << " " << c.a << " " << c.compilation;
  }
  EXPECT_EQ(GetReducedOrbitHeight(gTweakTWPL), 65);
  CGfx::SetFrameForTest(1280, 896);
  EXPECT_EQ(GetOrbitScreenSize(gTweakTWPL, 2, 0), 140);
}

TEST_F(TweakAccessTest, ConversionsAndBuiltValues) {
  NtwkStream ball;
  ball.Child(0x0DEF1FFB).Add(0xCA8EDEAB, fixtures::TweakFloat(90.0f)).Add(0xD83E5EEC, fixtures::TweakFloat(0.5f));
  NtwkStream reticle;
  reticle.Child(0xBC5A41B2).Add(0x2C3D9E27, fixtures::TweakFloat(180.0f));
  reticle.Child(0xD20ECC07).Add(0xA29CDF22, fixtures::TweakFloat(90.0f));
  NtwkFile file;
  file.chunks = {Chunk("TWBL", ball), Chunk("TWTG", reticle)};
  LoadAndPublish(file);
  EXPECT_EQ(GetBallTurnAngle(gTweakTWBL).radians, 1.5707964f);
  EXPECT_EQ(GetBallNegatedValue(gTweakTWBL, 0), -0.5f);
  EXPECT_FLOAT_EQ(GetReticleTurnAngle(gTweakTWTG, 0), 1.5707964f);
  EXPECT_FLOAT_EQ(GetReticleTurnAngle(gTweakTWTG, 3), -3.1415927f);
  EXPECT_FLOAT_EQ(GetHudSidewaysOffset(6.0f), 0.29f);
  int left = -1, top = -1, right = -1, bottom = -1;
  GetDarkVisorRect(gTweakTWGU, &left, nullptr, &right, nullptr);
  EXPECT_EQ(left, gTweakTWGU->record->m102AA38D.mAA8047A0);
  EXPECT_EQ(right, gTweakTWGU->record->m102AA38D.m2773FBB3);
  EXPECT_EQ(top, -1);
  EXPECT_EQ(bottom, -1);
  // The player's own damage info: weapon type 17 from the loader structure.
  const CDamageInfo own = GetPlayerDamageInfo(gTweakTWPL);
  EXPECT_EQ(own.mode.Type(), 17u);
  EXPECT_EQ(own.ids[0], -1);
  // Ball damage: type 0, amounts 25, 25, 2, 1; no flags.
  const CDamageInfo bomb = GetBallDamage(gTweakTWBL, 0);
  EXPECT_EQ(bomb.damage, 25.0f);
  EXPECT_EQ(bomb.knockBackPower, 1.0f);
  EXPECT_EQ(bomb.flags, 0);
  // Combo damage: comboed and flag 0; the beam combos also flag 1.
  const CDamageInfo combo = GetComboDamage(gTweakTWPG);
  EXPECT_TRUE(combo.mode.IsComboed());
  EXPECT_EQ(combo.flags, CDamageInfo::kIgnoresImmuneTimer);
  EXPECT_EQ(GetComboBeamDamage(gTweakTWPG, 1).flags, CDamageInfo::kIgnoresImmuneTimer | CDamageInfo::kAreaHit);
  EXPECT_EQ(GetChargedComboDamage(gTweakTWPG, 2).mode.Type(), 2u);
  EXPECT_EQ(GetChargedComboDamage(gTweakTWPG, 7).mode.Type(), 0u);
  EXPECT_EQ(GetGunCameraShake(gTweakTWPG, 2).mFlags, 19u);
  // The resource view's index rule: indices at or above 4 (or negative) read slot 0.
  gTweakTWPR->GroupIds[1] = 11;
  gTweakTWPR->GroupIds[4] = 14;
  EXPECT_EQ(GetGroupId(gTweakTWPR, 3), 14u);
  EXPECT_EQ(GetGroupId(gTweakTWPR, -1), 11u);
  EXPECT_EQ(GetGrappleId(gTweakTWPR), kUnresolvedTweakResourceId);
}

TEST_F(TweakAccessTest, ThePublishedFunctionMapFallsBackWhileUnpublished) {
  EXPECT_EQ(GetPublishedDefaultControl(1, 33), 33);
  LoadAndPublish(NtwkFile{});
  EXPECT_EQ(GetPublishedDefaultControl(1, 33), 1);
}

}  // namespace
