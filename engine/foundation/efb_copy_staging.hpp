#pragma once
// EFB copy staging: the render worker reads an EFB copy back into a slot's staging buffer and
// publishes it with the slot's sequence word (odd while writing, even when complete); the main
// thread copies the newest complete read-back into the copy's destination when it binds it.
#include <atomic>
#include <cstdint>
#include <vector>

struct SEfbCopySlot {
  void* destination = nullptr;
  void* target = nullptr;
  std::int32_t width = 0, height = 0, bytesPerTexel = 0;
  std::atomic<std::uint32_t> sequence{0};
  std::uint32_t consumed = 0;
  std::uint32_t stamp = 0;
  // The sequence the newest request will end at; the slot is not recycled before it.
  std::uint32_t awaited = 0;
  std::vector<std::uint8_t> staging;
  std::vector<std::uint8_t> spare;
  bool IsFree() const { return staging.empty(); }
};

inline constexpr int kEfbCopySlotCount = 32;

struct SEfbCopyCounters {
  std::uint32_t stamps = 0;
  std::uint32_t recycled = 0;
  std::uint32_t requests = 0;
  std::uint32_t dropped = 0;
  std::uint32_t fills = 0;
  std::uint32_t torn = 0;
};

void* EfbCopyStagingTarget(void* destination, std::int32_t width, std::int32_t height, std::int32_t bytesPerTexel);
SEfbCopySlot* AcquireEfbCopySlot(void* destination, std::int32_t width, std::int32_t height,
                                 std::int32_t bytesPerTexel, bool spare);
void RequestEfbCopyReadback(void* destination, std::int32_t width, std::int32_t height, std::int32_t bytesPerTexel);
void ConsumeEfbCopyReadback(void* destination, std::int32_t width, std::int32_t height, std::int32_t texelSize);
SEfbCopySlot* FindEfbCopySlot(void* destination, std::int32_t width, std::int32_t height, std::int32_t bytesPerTexel);
SEfbCopySlot* FindEfbCopySlotByTarget(const void* address);
// False only when ZK2_EFB_COPY is exactly "0" (read once).
bool EfbCopyStagingEnabled();

const SEfbCopyCounters& EfbCopyCounters();
SEfbCopySlot* EfbCopySlots();
// enabled: 1 on, 0 off, -1 as ZK2_EFB_COPY says.
void ResetEfbCopyStagingForTest(int enabled);
