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
