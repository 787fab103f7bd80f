// Fuzz builds only: what the engine's graphics and foundation libraries call in the kit, answered
// as a program with no disc, no ARAM and no GPU thread would answer. A target that links the
// engine's libraries (`// fuzz-libs: @lib:zk2_engine_...`) names this file and
// tests/fuzz/platform_stand_in.cpp (the port layer's calls) among its sources instead of the kit and
// platform libraries. The GX calls come from the recording fake
// (tests/engine/graphics_gx/recording_gx.cpp); the few GX entries it leaves out are here.
#include <cstdint>
#include <cstring>

#include "aram/aram.hpp"
#include "dvd/dvd.hpp"
#include "fifo.hpp"
#include "gx/gx.hpp"
#include "os/os_time.hpp"

// The GX FIFO's writer: inline appends land in a buffer that is simply restarted when full (no
// processor reads it); a display list that runs out of room is marked overflowed, as the kit does.
namespace ruvive::gx::fifo {
namespace {
alignas(64) std::uint8_t g_bytes[64 << 10];
}
Writer g_writer{g_bytes, 0, sizeof g_bytes};
void append_slow(const void* data, uint32_t size) {
  if (g_writer.in_display_list) {
    g_writer.dl_overflow = true;
    return;
  }
  g_writer.write_offset = 0;
  if (size <= g_writer.capacity) {
    std::memcpy(g_writer.buffer, data, size);
    g_writer.write_offset = size;
  }
}
}  // namespace ruvive::gx::fifo

// Texture sizes: an upper bound (whole 4 x 4 tiles of 32-bit texels at every level), never less than
// the kit's size of any format, so that a buffer sized by it holds what the engine writes.
uint32_t GXGetTextureByteSize(uint16_t width, uint16_t height, uint32_t, bool mipmap, uint8_t levels) {
  std::uint32_t total = 0;
  std::uint32_t w = width, h = height;
  const std::uint32_t count = mipmap && levels ? levels : 1;
  for (std::uint32_t level = 0; level < count; ++level) {
    total += ((w + 3) / 4) * ((h + 3) / 4) * 64;
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  return total;
}
// No overscan: the render mode is copied unchanged.
void GXAdjustRenderModeForOverscan(const void* source, void* destination, uint16_t, uint16_t) {
  std::memmove(destination, source, 60);  // the render-mode record, unchanged
}

// Time: a clock that moves one tick a call, so that nothing waits on it.
int64_t OSGetTimeTicks() {
  static int64_t ticks = 0;
  return ++ticks;
}
int64_t OSGetTickCount32() { return OSGetTimeTicks(); }

// No disc: nothing opens.
int32_t DVDPathToEntry(const char*) { return -1; }
bool DVDOpen(const char*, DVDFileRecord*) { return false; }
bool DVDOpenByEntry(int32_t, DVDFileRecord*) { return false; }
bool DVDCloseFile(DVDFileRecord*) { return true; }
int32_t DVDReadAsync(DVDFileRecord*, void*, int32_t, int32_t, DVDCallback) { return 0; }
int32_t DVDRequestState(const DVDFileRecord*) { return 0; }
int32_t DVDAbortRead(DVDFileRecord*, DVDCallback) { return 0; }

// No ARAM.
uint32_t ARAlloc(uint32_t) { return 0; }
uint32_t ARFree(uint32_t* length) {
  if (length) *length = 0;
  return 0;
}
bool ARIsInitialized() { return false; }
uint32_t ARTotalSize() { return 0; }
uint32_t ARFreeBytes() { return 0; }
uint8_t* ARPointerOfOffset(uint32_t) { return nullptr; }
void ARTransfer(ARQueueRequest*, uint32_t, uint32_t, uint32_t, uintptr_t, uintptr_t, uint32_t, ARCallback) {}
void ARDeliverCompletions() {}
