#pragma once
// Short-lived memory of the main thread: a 16 KiB LIFO scratch stack for the temporary lists
// built each frame, and a ring arena for streaming buffers released in allocation order.
#include <cstdint>

inline constexpr std::uint32_t kScratchStackBytes = 16384;
void* ScratchStackAlloc(std::uint32_t size);
void* ScratchStackAlloc32(std::uint32_t size);
int ScratchStackFree(void* pointer);
void* ScratchStackBase();
std::uint32_t ScratchStackBytesInUse();
bool ScratchStackOutOfOrder();
// Frees memory that came from the scratch stack or, failing that, from the game heap.
void ScratchOrHeapFree(void* pointer);

class CRingArena {
 public:
  // mode 1: the arena never owns the data.
  CRingArena(void* data, std::int32_t size, int mode);
  ~CRingArena();
  CRingArena(const CRingArena&) = delete;
  CRingArena& operator=(const CRingArena&) = delete;

  void* Alloc(std::int32_t n);
  void Free(void* pointer, std::int32_t n);
  std::int32_t Start() const { return start_; }
  std::int32_t Top() const { return top_; }
  std::int32_t Older() const { return older_; }

 private:
  bool ownsData_;
  std::uint8_t* data_;
  std::int32_t size_;
  std::int32_t start_ = 0;
  std::int32_t top_ = 0;
  std::int32_t older_ = -1;
};
