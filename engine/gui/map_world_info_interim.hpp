#pragma once
// Stand-in for the map screen's per-world information (the visited-room bits), until the map
// screen lands.
#include <vector>

class CMapWorldInfo {
 public:
  void SetVisited(int room, bool visited);
  std::vector<bool>& Bits() { return mVisited; }

 private:
  std::vector<bool> mVisited;
};

// Tests the room's visited bit, growing the set as needed.
bool IsVisitedBitSet(CMapWorldInfo& info, int room);
