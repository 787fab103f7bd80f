#include "platform/disc/randomizer_tables_interim.hpp"

namespace {
RandomizerTablesInterim gTables;

template <typename T>
const T* At(std::span<const T> table, int index) {
  return (index >= 0 && static_cast<std::size_t>(index) < table.size()) ? &table[index] : nullptr;
}
}  // namespace

const std::uint32_t* WorldIdByIndex(int index) { return At(gTables.worlds, index); }
const RoomRecord* RoomTableEntry(int index) { return At(gTables.rooms, index); }
int PickupLocationCount() { return static_cast<int>(gTables.locations.size()); }
const PickupLocationRecord* PickupLocationEntry(int index) { return At(gTables.locations, index); }
const PickupPositionRecord* PickupPositionEntry(int index) { return At(gTables.positions, index); }
bool RandomizerActive() { return gTables.active; }

bool RandomizedItemAt(std::uint32_t worldId, std::uint32_t roomId, std::uint32_t objectId, std::int32_t* kind,
                      std::int32_t* amount) {
  if (!gTables.active || gTables.placedItem == nullptr) return false;
  return gTables.placedItem(worldId, roomId, objectId, kind, amount);
}

void InstallRandomizerTablesInterim(const RandomizerTablesInterim& tables) { gTables = tables; }
