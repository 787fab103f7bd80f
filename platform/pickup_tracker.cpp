#include "platform/pickup_tracker.hpp"

#include <algorithm>
#include <cstring>

#include "engine/gui/map_world_info_interim.hpp"
#include "engine/mainflow/game_state_interim.hpp"
#include "platform/disc/randomizer_tables_interim.hpp"

namespace {

std::uint8_t gMarkers[kPickupMarkerSlots];

const RoomRecord* LocationRoom(int location) {
  const PickupLocationRecord* loc = PickupLocationEntry(location);
  return loc != nullptr ? RoomTableEntry(loc->roomIndex) : nullptr;
}

CWorldState* FindWorldState(std::uint32_t worldId) {
  std::vector<CWorldState*>* worlds = GameStateWorldList();
  if (worlds == nullptr) return nullptr;
  for (CWorldState* w : *worlds) {
    if (w != nullptr && w->GetWorldAssetId() == worldId) return w;
  }
  return nullptr;
}

// Walks the room table with each room's index within its world, calling
// visit(index in world, record, the world's map information or null) for the rooms that count.
template <typename Visit>
void ForEachRoom(std::uint32_t worldId, Visit visit) {
  int indexInWorld = 0;
  std::int32_t prevWorld = 0;
  CMapWorldInfo* info = nullptr;
  for (int i = 0;; ++i) {
    const RoomRecord* room = RoomTableEntry(i);
    if (room == nullptr) break;
    if (i == 0 || room->worldIndex != prevWorld) {
      // First room of a world: its visited-room bits, owned by the game state.
      indexInWorld = 0;
      prevWorld = room->worldIndex;
      info = nullptr;
      const std::uint32_t* id = WorldIdByIndex(room->worldIndex);
      if (CWorldState* ws = id != nullptr ? FindWorldState(*id) : nullptr) {
        // The game state keeps its own reference, so the pointer outlives this one.
        info = ws->GetMapWorldInfo().get();
      }
    } else {
      ++indexInWorld;
    }
    const std::uint32_t* roomWorld = WorldIdByIndex(room->worldIndex);
    if (worldId != 0 && (roomWorld == nullptr || *roomWorld != worldId)) continue;
    if (room->name != nullptr && std::strncmp(room->name, "game_end", 8) == 0) continue;
    visit(indexInWorld, *room, info);
  }
}

}  // namespace

std::uint32_t LocationWorldId(int location) {
  const RoomRecord* room = LocationRoom(location);
  if (room == nullptr) return 0;
  const std::uint32_t* id = WorldIdByIndex(room->worldIndex);
  return id != nullptr ? *id : 0;
}

std::uint32_t LocationRoomId(int location) {
  const RoomRecord* room = LocationRoom(location);
  return room != nullptr ? room->roomAssetId : 0;
}

const PickupPositionRecord* LocationPosition(int location, float xyz[3]) {
  const PickupPositionRecord* pos = PickupPositionEntry(location);
  xyz[0] = pos != nullptr ? pos->x : 0.0f;
  xyz[1] = pos != nullptr ? pos->y : 0.0f;
  xyz[2] = pos != nullptr ? pos->z : 0.0f;
  return pos;
}

bool IsLocationCollected(int location) {
  const PickupPositionRecord* pos = PickupPositionEntry(location);
  if (pos == nullptr || pos->objectId == 0 || GameStateWorldList() == nullptr) return false;
  CWorldState* ws = FindWorldState(LocationWorldId(location));
  if (ws == nullptr) return false;
  const std::uint32_t* list = ws->CollectedObjects();
  const std::uint32_t count = list[0];
  constexpr std::uint32_t kIdMask = (1u << 26) - 1;
  for (std::uint32_t i = 0; i < count; ++i) {
    if ((list[1 + i] & kIdMask) == (pos->objectId & kIdMask)) return true;
  }
  return false;
}

PickupMarkerKind MarkerKindOf(std::int32_t itemKind, std::int32_t amount) {
  switch (itemKind) {
    case 42:
    case 44:  // missiles
    case 45:  // dark beam ammunition
    case 46:  // light beam ammunition
      return kMarkerExpansion;
    case 43:  // power bombs: a single one is an expansion, a pack the major item
      return amount < 2 ? kMarkerExpansion : kMarkerMajor;
    default:
      return kMarkerMajor;
  }
}

const std::uint8_t* PickupMarkerKinds() {
  const int n = std::min(PickupLocationCount(), kPickupMarkerSlots);
  if (n <= 0) return gMarkers;
  const bool randomized = RandomizerActive();
  for (int i = 0; i < n; ++i) {
    const PickupLocationRecord* loc = PickupLocationEntry(i);
    if (loc == nullptr) {
      gMarkers[i] = kMarkerNone;
      continue;
    }
    std::int32_t kind = loc->itemKind;
    std::int32_t amount = loc->amount;
    if (randomized) {
      std::int32_t placedKind = 0, placedAmount = 0;
      if (RandomizedItemAt(LocationWorldId(i), LocationRoomId(i), loc->objectId, &placedKind, &placedAmount)) {
        kind = placedKind;
        amount = placedAmount;
      }
    }
    gMarkers[i] = MarkerKindOf(kind, amount);
  }
  return gMarkers;
}

UncollectedLocation FindUncollectedLocation(std::uint32_t worldId, std::uint32_t roomId) {
  const int n = PickupLocationCount();
  for (int i = 0; i < n; ++i) {
    if (LocationRoomId(i) == roomId && LocationWorldId(i) == worldId && !IsLocationCollected(i)) {
      return UncollectedLocation{i, true};
    }
  }
  return {};
}

int LocationCount(std::uint32_t worldId) {
  const int n = PickupLocationCount();
  if (worldId == 0) return n;
  int count = 0;
  for (int i = 0; i < n; ++i) count += LocationWorldId(i) == worldId;
  return count;
}

int CollectedLocationCount(std::uint32_t worldId) {
  const int n = PickupLocationCount();
  int count = 0;
  for (int i = 0; i < n; ++i) {
    if ((worldId == 0 || LocationWorldId(i) == worldId) && IsLocationCollected(i)) ++count;
  }
  return count;
}

int RoomCount(std::uint32_t worldId) {
  int count = 0;
  ForEachRoom(worldId, [&](int, const RoomRecord&, CMapWorldInfo*) { ++count; });
  return count;
}

int VisitedRoomCount(std::uint32_t worldId) {
  int count = 0;
  ForEachRoom(worldId, [&](int index, const RoomRecord&, CMapWorldInfo* info) {
    if (info != nullptr && IsVisitedBitSet(*info, index)) ++count;
  });
  return count;
}

std::vector<UnvisitedRoom> UnvisitedRooms(std::uint32_t worldId) {
  std::vector<UnvisitedRoom> rooms;
  ForEachRoom(worldId, [&](int index, const RoomRecord& room, CMapWorldInfo* info) {
    if (info == nullptr || !IsVisitedBitSet(*info, index)) {
      rooms.push_back(UnvisitedRoom{index, room.name != nullptr ? room.name : ""});
    }
  });
  return rooms;
}
