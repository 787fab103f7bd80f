#include "platform/pickup_tracker.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "engine/gui/map_world_info_interim.hpp"
#include "engine/mainflow/game_state_interim.hpp"
#include "platform/disc/randomizer_tables_interim.hpp"

namespace {

// Three worlds; the first world's last room is an ending room that never counts.
const std::uint32_t kWorlds[] = {0xA1, 0xB2, 0xC3};
const RoomRecord kRooms[] = {
    {0, 0x100, 0, "01_Landing"}, {0, 0x101, 0, "02_Hall"},  {0, 0x102, 0, "game_end_part1"},
    {1, 0x200, 1, "03_Bog"},     {1, 0x201, 0, "04_Cave"},  {2, 0x300, 0, "05_Sky"},
};
// room index, -, object id, item kind, -, amount, -, -
const PickupLocationRecord kLocations[] = {
    {0, 0, 0x00100001, 44, 0, 5, 0, 0},  // missiles: expansion
    {1, 0, 0x00100002, 43, 0, 1, 0, 0},  // one power bomb: expansion
    {1, 0, 0x00100003, 43, 0, 5, 0, 0},  // power bomb pack: major
    {3, 0, 0x00200001, 10, 0, 1, 0, 0},  // major
    {3, 0, 0x00200002, 46, 0, 50, 0, 0}, // light ammunition: expansion
    {9, 0, 0x00900001, 10, 0, 1, 0, 0},  // room outside the table: unknown world and room
};
const PickupPositionRecord kPositions[] = {
    {0x00100001, 1, 2, 3}, {0x00100002, 4, 5, 6}, {0x00100003, 7, 8, 9},
    {0x00200001, -1, -2, -3}, {0, 0, 0, 0},  // no object id: never collected
};

bool PlacedItem(std::uint32_t world, std::uint32_t room, std::uint32_t object, std::int32_t* kind,
                std::int32_t* amount) {
  // The randomizer put a major item where the missiles were and missiles where the pack was.
  if (world == 0xA1 && room == 0x100 && object == 0x00100001) {
    *kind = 12;
    *amount = 1;
    return true;
  }
  if (object == 0x00100003) {
    *kind = 44;
    *amount = 5;
    return true;
  }
  return false;
}

void InstallTables(bool randomizerActive) {
  RandomizerTablesInterim t;
  t.worlds = kWorlds;
  t.rooms = kRooms;
  t.locations = kLocations;
  t.positions = kPositions;
  t.active = randomizerActive;
  t.placedItem = PlacedItem;
  InstallRandomizerTablesInterim(t);
}

class PickupTracker : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallTables(false);
    SetGameStateWorldList(nullptr);
  }
  void TearDown() override {
    InstallRandomizerTablesInterim({});
    SetGameStateWorldList(nullptr);
  }
  // A running game with state for the first two worlds.
  void StartGame() {
    worlds_.push_back(std::make_unique<CWorldState>(0xA1));
    worlds_.push_back(std::make_unique<CWorldState>(0xB2));
    for (auto& w : worlds_) list_.push_back(w.get());
    SetGameStateWorldList(&list_);
  }
  std::vector<std::unique_ptr<CWorldState>> worlds_;
  std::vector<CWorldState*> list_;
};

TEST_F(PickupTracker, OutsideAGameNothingIsCollectedOrVisited) {
  EXPECT_EQ(LocationCount(0), 6);
  EXPECT_EQ(LocationCount(0xA1), 3);
  EXPECT_EQ(LocationCount(0xB2), 2);
  EXPECT_EQ(LocationCount(0xDEAD), 0);
  EXPECT_EQ(CollectedLocationCount(0), 0);
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(IsLocationCollected(i)) << i;
  EXPECT_EQ(RoomCount(0), 5);
  EXPECT_EQ(VisitedRoomCount(0), 0);
  auto rooms = UnvisitedRooms(0);
  ASSERT_EQ(rooms.size(), 5u);
  EXPECT_EQ(rooms[0].name, "01_Landing");
  EXPECT_EQ(rooms[2].name, "03_Bog");
  EXPECT_EQ(rooms[2].indexInWorld, 0);
  EXPECT_EQ(rooms[3].indexInWorld, 1);
  UncollectedLocation u = FindUncollectedLocation(0xA1, 0x101);
  EXPECT_TRUE(u.found);
  EXPECT_EQ(u.location, 1);
}

TEST_F(PickupTracker, LocationIdsAndPositions) {
  EXPECT_EQ(LocationWorldId(3), 0xB2u);
  EXPECT_EQ(LocationRoomId(3), 0x200u);
  EXPECT_EQ(LocationWorldId(5), 0u);  // room outside the table
  EXPECT_EQ(LocationRoomId(99), 0u);
  float xyz[3] = {9, 9, 9};
  EXPECT_NE(LocationPosition(3, xyz), nullptr);
  EXPECT_EQ(xyz[0], -1);
  EXPECT_EQ(xyz[2], -3);
  EXPECT_EQ(LocationPosition(5, xyz), nullptr);  // no position record
  EXPECT_EQ(xyz[0], 0);
  EXPECT_EQ(xyz[1], 0);
  EXPECT_EQ(xyz[2], 0);
}

TEST_F(PickupTracker, MarkerKinds) {
  const std::uint8_t* m = PickupMarkerKinds();
  const std::uint8_t own[] = {kMarkerExpansion, kMarkerExpansion, kMarkerMajor, kMarkerMajor, kMarkerExpansion,
                              kMarkerMajor};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m[i], own[i]) << i;
  EXPECT_EQ(MarkerKindOf(42, 1), kMarkerExpansion);
  EXPECT_EQ(MarkerKindOf(45, 1), kMarkerExpansion);
  EXPECT_EQ(MarkerKindOf(43, 2), kMarkerMajor);

  // With the randomizer, markers follow the placed items; a location it has nothing for keeps
  // its own item.
  InstallTables(true);
  m = PickupMarkerKinds();
  EXPECT_EQ(m[0], kMarkerMajor);
  EXPECT_EQ(m[1], kMarkerExpansion);
  EXPECT_EQ(m[2], kMarkerExpansion);
  EXPECT_EQ(m[4], kMarkerExpansion);
}

TEST_F(PickupTracker, CollectedObjectsOfTheRunningGame) {
  StartGame();
  // Ids compare in their low 26 bits: the upper bits (the area's layer) do not matter.
  worlds_[0]->AddCollectedObject(0x04100002);
  worlds_[1]->AddCollectedObject(0x00200001);
  worlds_[1]->AddCollectedObject(0x00100003);  // the same id in another world: not this location
  EXPECT_FALSE(IsLocationCollected(0));
  EXPECT_TRUE(IsLocationCollected(1));
  EXPECT_FALSE(IsLocationCollected(2));
  EXPECT_TRUE(IsLocationCollected(3));
  EXPECT_FALSE(IsLocationCollected(4));  // position record without an object id
  EXPECT_EQ(CollectedLocationCount(0), 2);
  EXPECT_EQ(CollectedLocationCount(0xA1), 1);
  UncollectedLocation u = FindUncollectedLocation(0xA1, 0x101);
  EXPECT_TRUE(u.found);
  EXPECT_EQ(u.location, 2);
  EXPECT_FALSE(FindUncollectedLocation(0xB2, 0x999).found);
}

TEST_F(PickupTracker, VisitedRooms) {
  StartGame();
  worlds_[0]->MapWorldInfo().SetVisited(1, true);  // 02_Hall
  worlds_[0]->MapWorldInfo().SetVisited(2, true);  // the ending room: never counted
  worlds_[1]->MapWorldInfo().SetVisited(0, true);  // 03_Bog
  EXPECT_EQ(RoomCount(0xA1), 2);
  EXPECT_EQ(VisitedRoomCount(0xA1), 1);
  EXPECT_EQ(VisitedRoomCount(0), 2);
  auto rooms = UnvisitedRooms(0);
  ASSERT_EQ(rooms.size(), 3u);
  EXPECT_EQ(rooms[0].name, "01_Landing");
  EXPECT_EQ(rooms[1].name, "04_Cave");
  EXPECT_EQ(rooms[1].indexInWorld, 1);
  EXPECT_EQ(rooms[2].name, "05_Sky");  // a world without state has no bits: unvisited
  auto sky = UnvisitedRooms(0xC3);
  ASSERT_EQ(sky.size(), 1u);
  EXPECT_EQ(sky[0].indexInWorld, 0);
}

}  // namespace
