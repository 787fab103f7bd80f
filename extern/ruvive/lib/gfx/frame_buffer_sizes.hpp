// Frame-buffer sizing: how large the staging regions, the shared device buffers and their
// resident parts are, decided once at gfx initialisation from the start-up record, two device
// limits and the environment.
#pragma once

#include <cstdint>

namespace ruvive::gfx {

enum class StagingKind : uint8_t { Vertex = 0, Uniform = 1, Index = 2, Storage = 3 };
inline constexpr uint32_t kStagingKinds = 4;
// "vertex", "uniform", "index", "storage".
const char* staging_kind_name(uint32_t kind);

inline constexpr uint64_t kKiB = 1024;
inline constexpr uint64_t kMiB = 1024 * 1024;

struct FrameBufferSizes {
  uint32_t scale = 0;
  uint64_t staging[kStagingKinds] = {10 * kMiB, 32 * kMiB, 2 * kMiB, 16 * kMiB};
  uint64_t textureStaging = 24 * kMiB;
  uint64_t frameLimit[kStagingKinds] = {5 * kMiB, 32 * kMiB, 2 * kMiB, 16 * kMiB};
  uint64_t device[kStagingKinds] = {5 * kMiB, 32 * kMiB, 2 * kMiB, 16 * kMiB};
  uint64_t held[kStagingKinds] = {};
  uint64_t residentVertices = 0;
  uint64_t residentIndices = 0;
  uint64_t residentArrays = 0;
};

// What sizing reads: the start-up record's fields and the device's two buffer limits.
struct SizingInputs {
  uint32_t frameBufferScale = 0;
  uint32_t storageScale = 0;          // 0: follow the frame-buffer scale
  uint32_t residentGeometryMiB = 0;   // 0: no resident geometry
  bool fullStagingBuffers = false;
  uint8_t holdBackScaledLimits = 0;   // only 1 counts
  uint64_t maxStorageBufferBindingSize = 0;
  uint64_t maxBufferSize = 0;
  bool heldLimitsTaken = false;       // a later sizing never holds back again
};

using EnvLookup = const char* (*)(const char* name);

// The sizing itself: fills a record from the inputs and the environment (RUVIVE_STORAGE_START_SCALE,
// RUVIVE_STAGING_START_KIB, RUVIVE_STAGING_START_MASK, RUVIVE_FULL_DEVICE_BUFFERS) and logs.
FrameBufferSizes compute_frame_buffer_sizes(const SizingInputs& inputs, EnvLookup env);
// Sizes the process-wide record from the kit configuration and the fetched device limits.
void size_frame_buffers();

// The process-wide record (read on any thread without a lock).
FrameBufferSizes* frame_buffer_sizes();
// The resident part of a shared buffer (0 vertices, 1 indices, 2 arrays): first byte 0 in the low
// half, byte count in the high half; other kinds give an empty range.
uint64_t resident_range(uint32_t kind);
uint64_t resident_geometry_mib();

}  // namespace ruvive::gfx
