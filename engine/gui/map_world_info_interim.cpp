#include "engine/gui/map_world_info_interim.hpp"

void CMapWorldInfo::SetVisited(int room, bool visited) {
  if (room < 0) return;
  if (static_cast<std::size_t>(room) >= mVisited.size()) mVisited.resize(room + 1, false);
  mVisited[room] = visited;
}

bool IsVisitedBitSet(CMapWorldInfo& info, int room) {
  if (room < 0) return false;
  std::vector<bool>& bits = info.Bits();
  if (static_cast<std::size_t>(room) >= bits.size()) bits.resize(room + 1, false);
  return bits[room];
}
