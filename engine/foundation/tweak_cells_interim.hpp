#pragma once
// The published cells of the two player-control tweak records in their least form: until the
// tweak file publishes them, both cells point at one zeroed record, so readers read zeros.
#include <cstdint>

inline constexpr std::int32_t kControlTweakRecordBytes = 904;

// A heap cell holding a tweak record's address.
struct STweakCell {
  void* record = nullptr;
};

STweakCell* ControlTweakCell();         // the first record's cell
STweakCell* SecondControlTweakCell();   // the second record's cell
void EnsureControlTweakCells();
