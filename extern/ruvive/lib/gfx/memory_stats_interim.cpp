#include "gfx/memory_stats_interim.hpp"

#include <atomic>

#include "gfx/pipeline_manager.hpp"
#include "gfx/texture_memory.hpp"

namespace {
std::atomic<std::uint32_t> gTrimFrames{0};
}  // namespace

void KitTextureStats(KitTextureStatsRecord& out) { out = KitTextureStatsRecord{}; }
bool DawnMemoryStats(DawnMemoryRecord&) { return false; }
void RequestPipelineTrim(std::uint32_t frames) {
  gTrimFrames.store(frames);
  ruvive::gfx::request_pipeline_eviction(static_cast<std::int32_t>(frames));
}
std::uint32_t PendingPipelineTrim() { return gTrimFrames.load(); }

#include <chrono>

#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx {
namespace {
std::atomic<int64_t> g_last_recycle_ns{0};
}  // namespace

void track_texture_allocation(TextureAllocationSite& site, const WGPUTextureDescriptor& descriptor) {
  site.count.fetch_add(1);
  site.bytes.fetch_add(texture_allocation_estimate(descriptor.format, descriptor.size.width, descriptor.size.height,
                                                   descriptor.mipLevelCount, descriptor.size.depthOrArrayLayers,
                                                   descriptor.sampleCount));
}

void release_recycled_memory() {
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  if (now - g_last_recycle_ns.load() >= 1'000'000'000) {
    g_last_recycle_ns.store(now);
    if (webgpu::gpu_device) {
      dawn::native::ReduceMemoryUsage(webgpu::gpu_device);
    }
  }
}

void end_of_frame_on_worker() {}

}  // namespace ruvive::gfx
