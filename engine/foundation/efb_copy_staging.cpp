#include "engine/foundation/efb_copy_staging.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gx/gx.hpp"

namespace {

SEfbCopySlot gSlots[kEfbCopySlotCount];
SEfbCopyCounters gCounters;
bool gFirstFill = true;
int gEnabledOverride = -1;

bool DebugLines() {
  static const bool on = std::getenv("ZK2_DEBUG_EFB_COPY") != nullptr;
  return on;
}

std::size_t SlotBytes(const SEfbCopySlot& s) {
  return std::size_t(s.width) * std::size_t(s.height) * std::size_t(s.bytesPerTexel);
}

// A read-back was asked for and the render worker has not finished it: it may start writing the
// staging buffer at any moment, so the slot keeps its buffers.
bool RequestInFlight(const SEfbCopySlot& s) {
  const std::uint32_t sequence = s.sequence.load(std::memory_order_acquire);
  return (sequence & 1) != 0 || std::int32_t(s.awaited - sequence) > 0;
}

}  // namespace

bool EfbCopyStagingEnabled() {
  if (gEnabledOverride >= 0) return gEnabledOverride != 0;
  static const bool enabled = [] {
    const char* value = std::getenv("ZK2_EFB_COPY");
    return !(value && std::strcmp(value, "0") == 0);
  }();
  return enabled;
}

SEfbCopySlot* FindEfbCopySlot(void* destination, std::int32_t width, std::int32_t height, std::int32_t bytesPerTexel) {
  for (SEfbCopySlot& s : gSlots) {
    if (!s.IsFree() && s.destination == destination && s.width == width && s.height == height &&
        s.bytesPerTexel == bytesPerTexel) {
      return &s;
    }
  }
  return nullptr;
}

SEfbCopySlot* FindEfbCopySlotByTarget(const void* address) {
  for (SEfbCopySlot& s : gSlots) {
    if (!s.IsFree() && s.target == address) return &s;
  }
  return nullptr;
}

SEfbCopySlot* AcquireEfbCopySlot(void* destination, std::int32_t width, std::int32_t height,
                                 std::int32_t bytesPerTexel, bool spare) {
  if (width < 1 || height < 1 || bytesPerTexel < 1) return nullptr;
  if (SEfbCopySlot* same = FindEfbCopySlot(destination, width, height, bytesPerTexel)) {
    same->stamp = ++gCounters.stamps;
    return same;
  }
  SEfbCopySlot* slot = nullptr;
  for (SEfbCopySlot& s : gSlots) {
    if (s.IsFree()) {
      slot = &s;
      break;
    }
  }
  if (!slot) {
    for (SEfbCopySlot& s : gSlots) {
      if (RequestInFlight(s)) continue;
      if (!slot || s.stamp < slot->stamp) slot = &s;
    }
    if (!slot) return nullptr;
    ++gCounters.recycled;
    if (!slot->spare.empty()) GXRuviveInvalidateTexData(slot->spare.data());
  }
  const std::size_t bytes = std::size_t(width) * std::size_t(height) * std::size_t(bytesPerTexel);
  slot->staging.assign(bytes, 0);
  if (spare) {
    slot->spare.assign(bytes, 0);
    slot->target = slot->spare.data();
  } else {
    slot->spare.clear();
    slot->spare.shrink_to_fit();
    slot->target = destination;
  }
  slot->destination = destination;
  slot->width = width, slot->height = height, slot->bytesPerTexel = bytesPerTexel;
  slot->sequence.store(0, std::memory_order_relaxed);
  slot->consumed = 0;
  slot->awaited = 0;
  slot->stamp = ++gCounters.stamps;
  return slot;
}

void* EfbCopyStagingTarget(void* destination, std::int32_t width, std::int32_t height, std::int32_t bytesPerTexel) {
  SEfbCopySlot* slot = AcquireEfbCopySlot(destination, width, height, bytesPerTexel, true);
  return slot ? slot->target : destination;
}

void RequestEfbCopyReadback(void* destination, std::int32_t width, std::int32_t height, std::int32_t bytesPerTexel) {
  if (!EfbCopyStagingEnabled() || !destination) return;
  SEfbCopySlot* slot = FindEfbCopySlotByTarget(destination);
  if (!slot) slot = AcquireEfbCopySlot(destination, width, height, bytesPerTexel, false);
  if (!slot) {
    ++gCounters.dropped;
    if ((gCounters.dropped - 1) % 120 == 0) {
      std::fprintf(stderr, "[efb-copy] no staging slot for %dx%d at %p (%u dropped)\n", width, height, destination,
                   gCounters.dropped);
    }
    return;
  }
  ++gCounters.requests;
  const std::uint32_t sequence = slot->sequence.load(std::memory_order_acquire);
  const std::uint32_t base = std::int32_t(slot->awaited - sequence) > 0 ? slot->awaited : (sequence + 1) & ~1u;
  slot->awaited = base + 2;
  GXRuviveRequestEfbCopyReadback(slot->staging.data(), reinterpret_cast<std::uint32_t*>(&slot->sequence),
                                 static_cast<std::uint32_t>(slot->staging.size()));
}

void ConsumeEfbCopyReadback(void* destination, std::int32_t width, std::int32_t height, std::int32_t texelSize) {
  SEfbCopySlot* slot = FindEfbCopySlotByTarget(destination);
  if (!slot) return;
  const std::uint32_t s = slot->sequence.load(std::memory_order_acquire);
  if (s == 0 || (s & 1) || s == slot->consumed) return;
  const std::size_t bytes = std::min(SlotBytes(*slot), slot->staging.size());
  std::memcpy(destination, slot->staging.data(), bytes);
  std::atomic_thread_fence(std::memory_order_acquire);
  const std::uint32_t again = slot->sequence.load(std::memory_order_relaxed);
  if (again == s) {
    slot->consumed = s;
    ++gCounters.fills;
    if (gFirstFill) {
      gFirstFill = false;
      std::fprintf(stderr, "[efb-copy] first spare-buffer copy landed (%dx%d, %zu bytes, sequence %u)\n", width,
                   height, bytes, s);
    }
    if (DebugLines() && gCounters.fills % 120 == 0) {
      std::fprintf(stderr, "[efb-copy] %u fills from %u requests (%dx%d tx=%d into %p), %u recycled slots\n",
                   gCounters.fills, gCounters.requests, width, height, texelSize, destination, gCounters.recycled);
    }
    return;
  }
  ++gCounters.torn;
  if ((gCounters.torn - 1) % 64 == 0) {
    std::fprintf(stderr, "[efb-copy] read-back torn %u times (sequence %u -> %u)\n", gCounters.torn, s, again);
  }
}

const SEfbCopyCounters& EfbCopyCounters() { return gCounters; }
SEfbCopySlot* EfbCopySlots() { return gSlots; }

void ResetEfbCopyStagingForTest(int enabled) {
  for (SEfbCopySlot& s : gSlots) {
    s.staging.clear();
    s.spare.clear();
    s.destination = s.target = nullptr;
    s.sequence.store(0);
    s.consumed = s.stamp = s.awaited = 0;
  }
  gCounters = SEfbCopyCounters{};
  gFirstFill = true;
  gEnabledOverride = enabled < 0 ? -1 : enabled != 0;
}
