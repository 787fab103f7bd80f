#include "engine/mainflow/save_slot_summary_interim.hpp"

#include <bit>

#include "platform/save_transfer/save_bits.hpp"

namespace {

// Offsets inside the 186 item bits: items 0 to 40 take 2 bits each, then the energy tanks'
// amount and capacity (4 bits each), the power bombs (4 + 4), missiles and both ammos (8 + 8
// each), then the pickup count (8 + 8).
constexpr int kEnergyTanksCapacityBit = 86;
constexpr int kItemPercentageBit = 146;
constexpr int kItemBits = 186;

}  // namespace

SaveSlotSummaryFields ReadSaveSlotSummary(const uint8_t* slot, size_t size, uint32_t scans) {
  save_transfer::BitReader in(slot, size * 8);
  SaveSlotSummaryFields s;
  in.ReadBits(32);  // GMST
  s.save_time = in.ReadBits(32);
  s.hard_mode = in.ReadBits(1) != 0;
  in.ReadBits(2);
  s.world_id = in.ReadBits(32);
  const uint64_t high = in.ReadBits(32);
  s.play_time = std::bit_cast<double>(high << 32 | in.ReadBits(32));
  in.ReadBits(32);  // PLST
  in.ReadBits(32);  // item enable mask
  s.energy = std::bit_cast<float>(in.ReadBits(32));
  in.ReadBits(13);
  in.ReadBits(32);  // PRST
  in.Skip(kEnergyTanksCapacityBit);
  s.energy_tanks = in.ReadBits(4);
  in.Skip(kItemPercentageBit - kEnergyTanksCapacityBit - 4);
  s.item_percentage = in.ReadBits(8);
  in.Skip(kItemBits - kItemPercentageBit - 8);
  in.ReadBits(32);  // POWR
  in.Skip(8 + size_t(scans) * 2);
  const uint32_t scanned = in.ReadBits(9);
  const uint32_t total = in.ReadBits(9);
  s.scan_percentage = total == 0 ? 0.0f : float(scanned) * 100.0f / float(total);
  return s;
}
