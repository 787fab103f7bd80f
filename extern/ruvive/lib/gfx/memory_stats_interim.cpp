#include "gfx/memory_stats_interim.hpp"

#include <atomic>

namespace {
std::atomic<std::uint32_t> gTrimFrames{0};
}  // namespace

void KitTextureStats(KitTextureStatsRecord& out) { out = KitTextureStatsRecord{}; }
bool DawnMemoryStats(DawnMemoryRecord&) { return false; }
void RequestPipelineTrim(std::uint32_t frames) { gTrimFrames.store(frames); }
std::uint32_t PendingPipelineTrim() { return gTrimFrames.load(); }
