// Texture memory accounting: live counts and bytes of every texture object in two classes, the
// live-texture table and interned labels, per-site tallies of texture allocations, and a
// once-a-second sample of the device's memory figures with the step that hands memory the
// graphics library keeps for reuse back to the system.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "webgpu/wgpu_decls.h"

namespace ruvive::gfx {

struct TextureRef;

// Bytes a texture of that descriptor is charged: the exact chain for block-compressed formats,
// else texel size x width x height plus a third for a mip chain; times layers and samples.
uint64_t texture_allocation_estimate(WGPUTextureFormat format, uint32_t width, uint32_t height, uint32_t mipCount,
                                     uint32_t layers, uint32_t samples);

// ---- Live textures ----------------------------------------------------------------------------

// +1 when a texture object is made, -1 when it goes: its class (render textures have an
// attachment view) gains delta and delta x its chain's bytes; the live table gains or loses it.
void register_texture(const TextureRef& texture, int delta);
// The stored copy of the text (equal texts share one); null gives null.
const char* intern_label(const char* text);

struct TextureMemoryTotals {
  uint32_t plainCount = 0;
  uint32_t renderCount = 0;
  uint32_t pbrCount = 0;
  uint64_t plainBytes = 0;
  uint64_t renderBytes = 0;
  uint64_t pbrBytes = 0;
};
// Negative counters read 0.
void texture_memory_totals(TextureMemoryTotals& out);

// One row per (label, size, layers, mip count, format) of live textures, most numerous first,
// then largest; copies up to `capacity` rows and returns the number of groups.
struct TextureSizeRow {
  std::string label;   // "(none)" for a texture without one
  std::string format;  // the format's name cut to 23 characters
  uint32_t width = 0, height = 0, mipCount = 0, count = 0;
  uint64_t bytes = 0;
};
size_t texture_size_report(TextureSizeRow* out, size_t capacity);

// ---- Allocation sites -------------------------------------------------------------------------

// One static record per place that creates textures, linked on first use (newest first).
struct TextureAllocationSite {
  const char* location;
  std::atomic<uint64_t> count{0};
  std::atomic<uint64_t> bytes{0};
  std::atomic<bool> linked{false};
  TextureAllocationSite* next = nullptr;
};
#define RUVIVE_TEXTURE_SITE_TEXT(line) #line
#define RUVIVE_TEXTURE_SITE_LINE(line) RUVIVE_TEXTURE_SITE_TEXT(line)
// The location text of the line it stands on: "path:line".
#define RUVIVE_TEXTURE_SITE __FILE__ ":" RUVIVE_TEXTURE_SITE_LINE(__LINE__)

// Just before a texture is created: links the site on first use and charges it the estimate.
void track_texture_allocation(TextureAllocationSite& site, const WGPUTextureDescriptor& descriptor);
struct TextureSiteTally {
  const char* location;  // from after the first "lib/" (whole when it has none)
  uint64_t count, bytes;
};
// Fills up to `capacity` tallies, newest site first; returns the number of sites.
size_t texture_allocation_sites(TextureSiteTally* out, size_t capacity);

// ---- GPU memory -------------------------------------------------------------------------------

struct GpuMemorySample {
  uint64_t total = 0;     // the device's estimated usage
  uint64_t textures = 0;
  uint64_t buffers = 0;
  uint64_t allocatorUsed = 0;
  uint64_t allocatorAllocated = 0;
};
// After a queue submit: at most once a second (with a device) samples the figures and gives idle
// reuse memory back when asked or when the slack grew by 64 MiB.
void sample_gpu_memory();
// Asks the next sample to give memory back whatever the slack.
void request_gpu_memory_release();
// The last sample; false before the first or when the library has no memory figures.
bool gpu_memory_sample(GpuMemorySample& out);
// Forgets the sample and its once-a-second pacing (tests).
void reset_gpu_memory_sample();

}  // namespace ruvive::gfx

// The figures the port's memory report reads.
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
// False when the graphics library's memory figures are not available (yet).
bool DawnMemoryStats(DawnMemoryRecord& out);
