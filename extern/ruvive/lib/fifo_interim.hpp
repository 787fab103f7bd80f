// The GX FIFO: one process-wide byte buffer that the GX API appends command bytes to, with
// redirection into the caller's buffer while a display list is recorded.
//
// This is the thread-less form: publishing and kicking hand the bytes to the command processor
// inline, on the calling thread, instead of waking a processor thread. The GX API reads and
// advances the fields of `State` inline (see gx/gx_writer.hpp).
#pragma once

#include <cstdint>

namespace ruvive::gx::fifo {

struct State {
  uint8_t* buffer = nullptr;      // FIFO buffer
  uint32_t size = 0;              // bytes written since the last publish (offset of the next append)
  uint32_t capacity = 0;          // allocated bytes
  uint8_t recording = 0;          // 1 while a display list is recorded
  uint8_t listOverflow = 0;       // 1 once a value did not fit the display-list buffer
  uint8_t* listBuffer = nullptr;  // the caller's recording buffer
  uint32_t listCapacity = 0;
  uint32_t listSize = 0;
  uint64_t base = 0;              // stream position of buffer[0]
  uint64_t published = 0;         // published watermark (stream position)
  uint64_t processed = 0;         // everything before this stream position was processed
  uint32_t drawCounter = 0;       // primitives since the last kick
  bool streaming = false;         // between frame begin and frame end
};

extern State g_state;

// Interprets whole commands at the start of [data, data + size); the low 32 bits of the result are
// the bytes consumed, bit 32 says it stopped right after a draw-done register write.
using Processor = uint64_t (*)(const uint8_t* data, uint32_t size);

// Installs the command processor that publish and kick run inline; null consumes bytes unread.
Processor set_processor(Processor processor);

// Allocates the 64 KiB buffer and resets every field (fatal when the allocation fails).
void init();
// Appends n bytes after growing the buffer (the slow path of an append).
void write_data(const void* bytes, uint32_t n);
// Overwrites four bytes big-endian at a FIFO offset above the published watermark.
void patch_u32(uint32_t offset, uint32_t value);
// The FIFO size since the last publish: the offset of the next append.
inline uint32_t write_offset() { return g_state.size; }

void begin_display_list(uint8_t* buffer, uint32_t capacity);
// Ends recording, pads with zero bytes to a multiple of 32 below the capacity and returns the
// padded length, never more than the capacity.
uint32_t end_display_list();
inline bool in_display_list() { return g_state.recording != 0; }
// True when the display list being recorded ran out of room (every later append was dropped).
inline bool display_list_overflowed() { return g_state.listOverflow != 0; }

// While streaming and not recording: hands everything written to the processor without waiting.
void kick();
// Counts one primitive and kicks (while streaming and not recording).
void primitive_done();
// Hands everything written to the processor, waits until it is processed and restarts the buffer.
void publish();
bool processor_running();

// Frame begin and end: the FIFO streams between them.
void begin_frame();
void end_frame();

}  // namespace ruvive::gx::fifo
