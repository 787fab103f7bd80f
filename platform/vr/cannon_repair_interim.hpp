#pragma once
// The least form of the arm-cannon repair service: it repairs nothing yet, so it has no cache of
// repaired resources to forget and no repaired model bytes to offer. The resource loader calls it
// before its paks go away; the model factory asks it for every CMDL.
#include <cstdint>

namespace PortCannonRepair {
void ResetCache();
// How often the cache was reset (for tests).
unsigned ResetCount();
// The repaired CMDL bytes of a resource (start, and *end past them), owned by the service; null
// when the service repairs none for the id.
const std::uint8_t* FindRepairedModel(std::uint32_t resourceId, const std::uint8_t** end);
}  // namespace PortCannonRepair
