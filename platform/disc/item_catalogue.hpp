#pragma once
// The randomizer's item catalogue: the game's 109 item ids with their names, and the names the
// player reads.
#include <cstdint>
#include <string>

namespace PortRandomizer {

constexpr std::int32_t kItemCount = 109;
// The catalogue name; "Unknown" for an id outside the catalogue.
const char* ItemName(std::int32_t item);
// The id of a catalogue name compared without regard to ASCII case; -1 for none.
std::int32_t ItemIdByName(const char* name);
std::string ItemDisplayName(std::int32_t item);

}  // namespace PortRandomizer
