// The kit's own copy of the start-up record and the process-wide start-up state, for the kit's
// areas. Written during start-up (and by the few setters that own a field); read without locks.
#pragma once

#include <cstdint>

#include "ruvive.hpp"

namespace ruvive {

RuviveConfig& kit_config();

// The kit copy's user folder (the folder of the controller files and memory cards), or null when
// the kit has none.
inline const char* user_folder() {
  const char* folder = kit_config().userFolder;
  return folder != nullptr && folder[0] != '\0' ? folder : nullptr;
}

// Fills the kit copy from a caller's record: duplicates the four strings and applies the
// defaults of start-up (name, folders, sample count, anisotropy). Used by initialize and by tests
// that bring up single areas.
void set_kit_config(const RuviveConfig& config);

// The first of the two SDL user events reserved at start-up: base + 0 asks for resize handling,
// base + 1 for a surface refresh. 0 before start-up.
uint32_t user_event_base();
void set_user_event_base(uint32_t base);

// Set at the end of start-up; the first event pump clears it and starts the input layer.
bool take_first_pump_pending();

// The pending graphics-quality change: (MSAA, at most 4) x 65536 + anisotropy's low 16 bits; 0 is
// none. take_pending_quality reads and clears it in one step.
uint32_t pack_graphics_quality(uint32_t msaa, uint32_t anisotropy);
uint32_t take_pending_quality();

// Re-reads RUVIVE_HEADLESS (tests only; the kit reads it once).
void reset_headless_for_testing();

}  // namespace ruvive
