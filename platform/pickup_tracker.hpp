#pragma once
// Which pickups the player has collected and which rooms are still unexplored, for the map
// screen's markers, the overlay's tracker page and the console's tracker commands. Answers from
// the randomizer's static tables and the running game state; draws nothing. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

struct PickupPositionRecord;

constexpr int kPickupMarkerSlots = 160;
enum PickupMarkerKind : std::uint8_t { kMarkerNone = 0, kMarkerMajor = 1, kMarkerExpansion = 2 };

// 0 off, 1 rooms, 2 all (the "map_pickups" option).
int MapPickupsMode();

// The location's world and room asset ids; 0 when unknown.
std::uint32_t LocationWorldId(int location);
std::uint32_t LocationRoomId(int location);
// Writes the pickup's position, or (0, 0, 0) when there is none, and returns its record.
const PickupPositionRecord* LocationPosition(int location, float xyz[3]);
bool IsLocationCollected(int location);
// Marker kind of an item kind and amount.
PickupMarkerKind MarkerKindOf(std::int32_t itemKind, std::int32_t amount);
// One marker kind per location, rebuilt on each call; shared, overwritten by the next call.
const std::uint8_t* PickupMarkerKinds();

struct UncollectedLocation {
  int location = -1;
  bool found = false;
};
// The first location of that world and room not collected yet.
UncollectedLocation FindUncollectedLocation(std::uint32_t worldId, std::uint32_t roomId);

// World id 0 means all worlds.
int LocationCount(std::uint32_t worldId);
int CollectedLocationCount(std::uint32_t worldId);

struct UnvisitedRoom {
  std::int32_t indexInWorld;
  std::string name;
};
int RoomCount(std::uint32_t worldId);
int VisitedRoomCount(std::uint32_t worldId);
std::vector<UnvisitedRoom> UnvisitedRooms(std::uint32_t worldId);
