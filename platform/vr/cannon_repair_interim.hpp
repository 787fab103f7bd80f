#pragma once
// The least form of the arm-cannon repair service: it repairs nothing yet, so it has no cache of
// repaired resources to forget. The resource loader calls it before its paks go away.
namespace PortCannonRepair {
void ResetCache();
// How often the cache was reset (for tests).
unsigned ResetCount();
}  // namespace PortCannonRepair
