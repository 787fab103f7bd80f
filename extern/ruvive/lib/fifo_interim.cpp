#include "fifo_interim.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "log.hpp"

namespace ruvive::gx::fifo {

namespace {
constexpr LogModule kLog{"ruvive::gx::fifo"};
constexpr uint32_t kInitialCapacity = 64 * 1024;
Processor g_processor = nullptr;

// Runs the processor over everything between the processed and the published position.
void process_published() {
  State& s = g_state;
  while (s.processed < s.published) {
    const uint64_t remaining = s.published - s.processed;
    uint32_t consumed = static_cast<uint32_t>(remaining);
    if (g_processor) {
      const uint64_t result = g_processor(s.buffer + (s.processed - s.base), static_cast<uint32_t>(remaining));
      consumed = static_cast<uint32_t>(result);
      if (consumed == 0 || consumed > remaining) {
        kLog.fatal("FIFO processor made invalid progress: processed {} of {} remaining bytes", consumed, remaining);
      }
    }
    s.processed += consumed;
  }
}
}  // namespace

State g_state;

Processor set_processor(Processor processor) {
  Processor previous = g_processor;
  g_processor = processor;
  return previous;
}

void init() {
  State& s = g_state;
  std::free(s.buffer);
  s = State{};
  s.buffer = static_cast<uint8_t*>(std::malloc(kInitialCapacity));
  if (!s.buffer) kLog.fatal("fifo::init: failed to allocate {} bytes", kInitialCapacity);
  s.capacity = kInitialCapacity;
}

void write_data(const void* bytes, uint32_t n) {
  State& s = g_state;
  const uint64_t needed = uint64_t{s.size} + n;
  if (needed > UINT32_MAX) kLog.fatal("fifo::write_data: buffer size overflow");
  uint64_t grown = std::max<uint64_t>(needed, uint64_t{s.capacity} * 2);
  grown = std::max<uint64_t>(grown, kInitialCapacity);
  const uint32_t newCapacity = static_cast<uint32_t>(std::min<uint64_t>(grown, UINT32_MAX));
  auto* buffer = static_cast<uint8_t*>(std::realloc(s.buffer, newCapacity));
  if (!buffer) kLog.fatal("fifo::write_data: failed to allocate {} bytes", newCapacity);
  s.buffer = buffer;
  s.capacity = newCapacity;
  std::memcpy(s.buffer + s.size, bytes, n);
  s.size = static_cast<uint32_t>(needed);
}

void patch_u32(uint32_t offset, uint32_t value) {
  State& s = g_state;
  if (s.recording || offset > s.size || s.size - offset < 4) {
    kLog.fatal("fifo::patch_u32: invalid patch offset {} (buffer size {})", offset, s.size);
  }
  if (s.base + offset < s.published) {
    kLog.fatal("fifo::patch_u32: offset {} is below the published watermark", offset);
  }
  const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
  std::memcpy(s.buffer + offset, bytes, 4);
}

void begin_display_list(uint8_t* buffer, uint32_t capacity) {
  State& s = g_state;
  s.recording = 1;
  s.listOverflow = 0;
  s.listBuffer = buffer;
  s.listCapacity = capacity;
  s.listSize = 0;
}

uint32_t end_display_list() {
  State& s = g_state;
  const uint64_t rounded = (uint64_t{s.listSize} + 31) & ~uint64_t{31};
  const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(rounded, s.listCapacity));
  if (end > s.listSize) std::memset(s.listBuffer + s.listSize, 0, end - s.listSize);
  s.recording = 0;
  s.listBuffer = nullptr;
  s.listCapacity = 0;
  s.listSize = 0;
  return end;
}

void kick() {
  State& s = g_state;
  if (!s.streaming || s.recording) return;
  const uint64_t end = s.base + s.size;
  if (end <= s.published) return;
  s.drawCounter = 0;
  s.published = end;
  process_published();
}

void primitive_done() {
  State& s = g_state;
  if (!s.streaming || s.recording) return;
  if (++s.drawCounter != 0) kick();
}

void publish() {
  State& s = g_state;
  if (s.size == 0) return;
  s.published = s.base + s.size;
  process_published();
  s.base = s.published;
  s.size = 0;
  s.drawCounter = 0;
}

bool processor_running() { return false; }

void begin_frame() { g_state.streaming = true; }

void end_frame() { g_state.streaming = false; }

}  // namespace ruvive::gx::fifo
