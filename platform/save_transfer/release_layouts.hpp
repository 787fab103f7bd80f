#pragma once
// The save layouts of the releases: the counts that size every list of a save slot (worlds, scans,
// hints, relays, doors, unmappable objects, layers, system flags). Constant data.

#include <cstdint>
#include <string_view>
#include <vector>

namespace save_transfer {

struct WorldLayout {
  uint32_t id = 0;
  uint16_t relays = 0;
  uint16_t doors = 0;
  uint16_t unmappable = 0;
  uint32_t system_flags = 0;             // this world's share of the system flags
  std::vector<uint8_t> layers;           // layer count per area
  std::vector<uint64_t> default_masks;   // bit i = default state of layer i; bits past the count are 1

  uint16_t Areas() const { return uint16_t(layers.size()); }
};

struct ReleaseLayout {
  std::string_view code;
  uint32_t signature = 0;
  uint32_t older_signature = 0;  // 0: none
  std::vector<WorldLayout> worlds;
  uint32_t scans = 0;
  uint32_t hints = 0;
  uint32_t extra_bits = 0;
  uint32_t system_flags = 0;
  uint32_t system_tail_bits = 29;
};

const ReleaseLayout& UsaLayout();
const ReleaseLayout& PalLayout();
const ReleaseLayout& CompilationLayout();

// The sum over the world's areas of (layer count - 1).
uint32_t LayerTotal(const WorldLayout& world);
// 75 + 2 x areas + relays + doors + unmappable + layer total.
uint32_t WorldRecordBits(const WorldLayout& world);

// The layout a card save's game code stands for: HX4E, HX4P, or UJ7E/UJ7P; null for others.
const ReleaseLayout* LayoutForCode(std::string_view code);
// 0x44BFC715 for HX4E, 0xFE44ECFE for UJ7E and UJ7P, 0 otherwise.
uint32_t SignatureForCode(std::string_view code);

}  // namespace save_transfer
