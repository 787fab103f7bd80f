#include "gfx/frame_buffer_sizes.hpp"

#include <algorithm>
#include <cstdlib>

#include "gfx/resources.hpp"
#include "kit_config.hpp"
#include "log.hpp"

namespace ruvive::gfx {
namespace {

constexpr LogModule kLog{"ruvive::gfx"};

// Written by gfx initialisation and, afterwards, only by growth (main thread while the worker is
// idle, or the worker itself).
FrameBufferSizes g_sizes;

constexpr uint64_t kBaseLimit[kStagingKinds] = {5 * kMiB, 32 * kMiB, 2 * kMiB, 16 * kMiB};
constexpr uint64_t kIndexStaging = 2 * kMiB;
constexpr uint64_t kTextureStaging = 24 * kMiB;

uint64_t vertex_size(uint64_t s) { return std::max<uint64_t>(5 * kMiB * s, 10 * kMiB); }
uint64_t uniform_size(uint64_t s) { return s >= 2 ? 64 * kMiB : 32 * kMiB; }
uint64_t storage_size(uint64_t s) { return 16 * kMiB * s; }
uint64_t less_or_zero(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }
uint64_t floor_256(uint64_t v) { return v & ~uint64_t{255}; }

}  // namespace

const char* staging_kind_name(uint32_t kind) {
  static const char* const kNames[kStagingKinds] = {"vertex", "uniform", "index", "storage"};
  return kind < kStagingKinds ? kNames[kind] : "";
}

FrameBufferSizes compute_frame_buffer_sizes(const SizingInputs& in, EnvLookup env) {
  FrameBufferSizes z;
  const uint64_t Ls = in.maxStorageBufferBindingSize;
  const uint64_t Lb = in.maxBufferSize;
  auto& st = z.staging;
  constexpr int V = 0, U = 1, I = 2, S = 3;

  // 1. Frame-buffer scale.
  const uint32_t requested = std::max<uint32_t>(in.frameBufferScale, 1);
  uint32_t scale = 1;
  for (uint32_t s = requested; s >= 2; --s) {
    if (vertex_size(s) <= Ls && storage_size(s) <= Ls &&
        vertex_size(s) + uniform_size(s) + storage_size(s) + kIndexStaging + kTextureStaging <= Lb) {
      scale = s;
      break;
    }
  }
  z.scale = scale;
  st[V] = vertex_size(scale);
  st[U] = uniform_size(scale);
  st[S] = storage_size(scale);
  if (scale != requested) {
    kLog.warn("Frame buffer scale {} is beyond this device, using {}", in.frameBufferScale, scale);
  }

  // 2. Storage scale.
  uint64_t t0 = scale;
  if (in.storageScale != 0) {
    t0 = in.storageScale;
  } else if (const char* text = env("RUVIVE_STORAGE_START_SCALE")) {
    t0 = std::clamp<uint64_t>(std::strtoull(text, nullptr, 10), 1, scale);
  }
  uint64_t storage_scale = t0;
  if (t0 > scale) {
    storage_scale = scale;
    for (uint64_t t = t0; t > scale; --t) {
      if (storage_size(t) <= Ls && st[V] + st[U] + st[I] + z.textureStaging + storage_size(t) <= Lb) {
        storage_scale = t;
        break;
      }
    }
    if (storage_scale != t0) {
      kLog.warn("Frame storage scale {} is beyond this device, using {}", t0, storage_scale);
    }
  }
  st[S] = storage_size(storage_scale);
  uint64_t storage_limit = st[S];
  uint64_t vertex_limit = st[V];

  // 3. Room for resident geometry.
  if (in.storageScale == 0 && in.residentGeometryMiB != 0) {
    const uint64_t others = st[V] + st[U] + st[I] + z.textureStaging;
    for (uint64_t t = 6; t >= 2 && t > storage_scale; --t) {
      if (storage_size(t) <= Ls && others + storage_size(t) <= Lb) {
        storage_limit = storage_size(t);
        break;
      }
    }
    if (scale <= 5) {
      const uint64_t rest = st[U] + st[I] + z.textureStaging + storage_limit;
      for (uint64_t c = 6; c >= 2; --c) {
        const uint64_t candidate = 5 * kMiB * c;
        if (scale > c - 1) break;
        if (candidate <= Ls && rest + candidate <= Lb) {
          vertex_limit = candidate;
          break;
        }
      }
    }
  }

  // 4. Resident budget.
  if (in.residentGeometryMiB != 0) {
    const uint64_t budget = uint64_t{in.residentGeometryMiB} * kMiB;
    const uint64_t fifth = budget / 5;
    const uint64_t m = std::min(Ls, Lb);
    constexpr uint64_t k32 = 0xFFFFFFFFull;
    z.residentVertices = floor_256(std::min({2 * fifth, less_or_zero(m, vertex_limit), less_or_zero(k32, vertex_limit)}));
    z.residentArrays = floor_256(std::min({2 * fifth, less_or_zero(m, storage_limit), less_or_zero(k32, storage_limit)}));
    z.residentIndices = floor_256(std::min({fifth, less_or_zero(Lb, st[I]), less_or_zero(k32, st[I])}));
    kLog.info("Resident geometry: {} MiB of vertices, {} MiB of arrays, {} MiB of indices", z.residentVertices / kMiB,
              z.residentArrays / kMiB, z.residentIndices / kMiB);
  }

  // 5. Frame limits.
  z.frameLimit[V] = vertex_limit;
  z.frameLimit[U] = st[U];
  z.frameLimit[I] = st[I];
  z.frameLimit[S] = storage_limit;
  z.textureStaging = kTextureStaging;

  // 6. Start small.
  if (!in.fullStagingBuffers) {
    st[V] = std::min(st[V], 4 * kMiB);
    st[U] = std::min(st[U], 8 * kMiB);
    st[I] = std::min(st[I], 2 * kMiB);
    st[S] = std::min(st[S], 8 * kMiB);
    z.textureStaging = 8 * kMiB;
  }

  // 7. Start sizes from the environment.
  const char* start_kib = env("RUVIVE_STAGING_START_KIB");
  if (start_kib != nullptr) {
    const uint64_t kib = std::strtoull(start_kib, nullptr, 10);
    const uint64_t bytes = kib == 0 ? 256 : kib * kKiB;
    const char* mask_text = env("RUVIVE_STAGING_START_MASK");
    const uint64_t mask = mask_text != nullptr ? std::strtoull(mask_text, nullptr, 0) : 15;
    for (uint32_t k = 0; k < kStagingKinds; ++k) {
      if (mask & (uint64_t{1} << k)) {
        st[k] = std::min(bytes, z.frameLimit[k]);
      }
    }
  }

  // 8. Hold-back.
  const bool full_device_env = env("RUVIVE_FULL_DEVICE_BUFFERS") != nullptr;
  if (full_device_env && in.holdBackScaledLimits == 1 && !in.fullStagingBuffers && !in.heldLimitsTaken &&
      in.residentGeometryMiB == 0 && start_kib == nullptr) {
    bool above = false;
    for (uint32_t k = 0; k < kStagingKinds; ++k) above |= z.frameLimit[k] > kBaseLimit[k];
    if (above) {
      for (uint32_t k = 0; k < kStagingKinds; ++k) {
        z.held[k] = z.frameLimit[k];
        z.frameLimit[k] = std::min(z.frameLimit[k], kBaseLimit[k]);
        st[k] = std::min(st[k], z.frameLimit[k]);
      }
      kLog.info("Frame buffers: scaled limits held back until room geometry asks for them");
    }
  }

  // 9. Device sizes.
  if (in.fullStagingBuffers || (full_device_env && start_kib == nullptr)) {
    for (uint32_t k = 0; k < kStagingKinds; ++k) z.device[k] = z.frameLimit[k];
  } else {
    z.device[V] = st[V];
    z.device[U] = std::min(std::max(st[U], 64 * kKiB), z.frameLimit[U]);
    z.device[I] = st[I];
    z.device[S] = st[S];
  }

  // 10.
  kLog.info(
      "Frame buffers: staging {}/{}/{}/{}+{} MiB (vertex/uniform/index/storage+textures), device {}/{}/{}/{} KiB, "
      "frame limit {}/{}/{}/{} MiB",
      st[V] / kMiB, st[U] / kMiB, st[I] / kMiB, st[S] / kMiB, z.textureStaging / kMiB, z.device[V] / kKiB,
      z.device[U] / kKiB, z.device[I] / kKiB, z.device[S] / kKiB, z.frameLimit[V] / kMiB, z.frameLimit[U] / kMiB,
      z.frameLimit[I] / kMiB, z.frameLimit[S] / kMiB);
  return z;
}

void size_frame_buffers() {
  const RuviveConfig& config = kit_config();
  const WGPULimits& limits = shared_resources()->limits;
  SizingInputs in;
  in.frameBufferScale = config.frameBufferScale;
  in.storageScale = config.frameStorageScale;
  in.residentGeometryMiB = config.frameBufferBudgetMiB;
  in.fullStagingBuffers = config.fullDeviceBuffers;
  in.holdBackScaledLimits = config.deferScaledBufferLimits ? 1 : 0;
  in.maxStorageBufferBindingSize = limits.maxStorageBufferBindingSize;
  in.maxBufferSize = limits.maxBufferSize;
  in.heldLimitsTaken = held_limits_taken();
  g_sizes = compute_frame_buffer_sizes(in, [](const char* name) -> const char* { return std::getenv(name); });
}

FrameBufferSizes* frame_buffer_sizes() { return &g_sizes; }

uint64_t resident_range(uint32_t kind) {
  uint64_t size = 0;
  switch (kind) {
    case 0: size = g_sizes.residentVertices; break;
    case 1: size = g_sizes.residentIndices; break;
    case 2: size = g_sizes.residentArrays; break;
    default: return 0;
  }
  return uint64_t{static_cast<uint32_t>(size)} << 32;
}

uint64_t resident_geometry_mib() {
  return (g_sizes.residentVertices + g_sizes.residentIndices + g_sizes.residentArrays) / kMiB;
}

}  // namespace ruvive::gfx
