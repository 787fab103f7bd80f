#include "engine/foundation/tweak_cells_interim.hpp"

#include <cstring>

#include "engine/foundation/game_allocator.hpp"

namespace {
// Main thread only; published once at start-up.
STweakCell* g_firstCell = nullptr;
STweakCell* g_secondCell = nullptr;
}  // namespace

STweakCell* ControlTweakCell() { return g_firstCell; }
STweakCell* SecondControlTweakCell() { return g_secondCell; }

void EnsureControlTweakCells() {
  if (g_firstCell && g_secondCell) return;
  void* record = GameNew(kControlTweakRecordBytes);
  if (record) std::memset(record, 0, kControlTweakRecordBytes);
  delete g_firstCell;
  delete g_secondCell;
  g_firstCell = new STweakCell{record};
  g_secondCell = new STweakCell{record};
}
