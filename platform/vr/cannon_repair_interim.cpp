#include "platform/vr/cannon_repair_interim.hpp"

#include <atomic>
#include <mutex>

namespace PortCannonRepair {
namespace {
std::mutex g_mutex;
std::atomic<unsigned> g_resets{0};
}  // namespace

void ResetCache() {
  std::lock_guard lock(g_mutex);
  g_resets.fetch_add(1);
}

unsigned ResetCount() { return g_resets.load(); }

const std::uint8_t* FindRepairedModel(std::uint32_t, const std::uint8_t** end) {
  if (end) *end = nullptr;
  return nullptr;
}
}  // namespace PortCannonRepair
