#pragma once
// The texture, pipeline and graphics-library memory services the port's memory report and
// pressure checks use, in their least form: no textures or pipelines exist in this build yet.
// Replaced by the texture and pipeline-cache code.
#include <cstdint>

struct KitTextureStatsRecord {
  std::uint32_t textures = 0;
  std::uint64_t textureBytes = 0;
  std::uint32_t targets = 0;
  std::uint64_t targetBytes = 0;
  std::uint32_t lighting = 0;
  std::uint64_t lightingBytes = 0;
};

struct DawnMemoryRecord {
  std::uint64_t total = 0;
  std::uint64_t textures = 0;
  std::uint64_t buffers = 0;
  std::uint64_t allocated = 0;
};

// Counts and bytes of live textures, render targets and lighting textures.
void KitTextureStats(KitTextureStatsRecord& out);
// False when the graphics library's memory statistics are not available.
bool DawnMemoryStats(DawnMemoryRecord& out);
// Asks the pipeline cache to drop pipelines unused for that many frames.
void RequestPipelineTrim(std::uint32_t frames);
// The last trim request (0: none), for the pipeline cache.
std::uint32_t PendingPipelineTrim();

#include <atomic>

#include "webgpu/wgpu_decls.h"

namespace ruvive::gfx {

// Texture-memory accounting of one allocation site.
struct TextureAllocationSite {
  const char* name;
  std::atomic<std::uint64_t> count{0};
  std::atomic<std::uint64_t> bytes{0};
};
void track_texture_allocation(TextureAllocationSite& site, const WGPUTextureDescriptor& descriptor);
// After a submit, at most once a second, lets the graphics library return unused memory.
void release_recycled_memory();
// The texture-memory sample at the end of a replayed frame.
void end_of_frame_on_worker();

}  // namespace ruvive::gfx
