// The kit's start-up record, reduced to the fields the GX code reads, and the kit's copy of it.
#pragma once

#include <cstdint>

#include "ruvive_interim.hpp"


namespace ruvive {

// The kit's process-wide copy of the start-up record.
const RuviveConfig& kit_config();
// Copies the record into the kit copy (what kit start-up does first).
void set_kit_config(const RuviveConfig& config);

}  // namespace ruvive
