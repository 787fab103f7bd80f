#pragma once
// Stand-in for the randomizer's static tables of worlds, rooms and pickup locations and its
// placed-item lookup, until the randomizer lands. Empty until a table set is installed.
#include <cstdint>
#include <span>

struct RoomRecord {
  std::int32_t worldIndex;
  std::uint32_t roomAssetId;
  std::int32_t darkWorld;
  const char* name;  // internal room name
};

struct PickupLocationRecord {
  std::int32_t roomIndex;  // into the room table
  std::int32_t unused1;
  std::uint32_t objectId;
  std::int32_t itemKind;
  std::int32_t unused4;
  std::int32_t amount;
  std::int32_t unused6;
  std::int32_t unused7;
};

struct PickupPositionRecord {
  std::uint32_t objectId;
  float x, y, z;
};

// The world's asset id, null past the end.
const std::uint32_t* WorldIdByIndex(int index);
// The room record, null past the end.
const RoomRecord* RoomTableEntry(int index);
int PickupLocationCount();
const PickupLocationRecord* PickupLocationEntry(int index);
const PickupPositionRecord* PickupPositionEntry(int index);
bool RandomizerActive();
bool RandomizedItemAt(std::uint32_t worldId, std::uint32_t roomId, std::uint32_t objectId, std::int32_t* kind,
                      std::int32_t* amount);

struct RandomizerTablesInterim {
  std::span<const std::uint32_t> worlds;
  std::span<const RoomRecord> rooms;
  std::span<const PickupLocationRecord> locations;
  std::span<const PickupPositionRecord> positions;
  bool active = false;
  bool (*placedItem)(std::uint32_t worldId, std::uint32_t roomId, std::uint32_t objectId, std::int32_t* kind,
                     std::int32_t* amount) = nullptr;
};
void InstallRandomizerTablesInterim(const RandomizerTablesInterim& tables);
