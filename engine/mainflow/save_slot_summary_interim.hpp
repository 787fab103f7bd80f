#pragma once
// Stand-in for the game's slot-summary reader until the game's own save code lands: the values the
// file-select screen shows, read from the start of one 2,616-byte save slot.

#include <cstddef>
#include <cstdint>

struct SaveSlotSummaryFields {
  uint32_t save_time = 0;
  bool hard_mode = false;
  uint32_t world_id = 0;
  double play_time = 0;
  float energy = 0;
  uint32_t energy_tanks = 0;
  uint32_t item_percentage = 0;
  float scan_percentage = 0;
};

// `scans` is the release's scan count, which sizes player 0's scan list.
SaveSlotSummaryFields ReadSaveSlotSummary(const uint8_t* slot, size_t size, uint32_t scans);
