// The GX FIFO: one process-wide byte buffer that the GX API appends big-endian command bytes to
// on the main thread, the published watermark that hands stretches of it to the "Ruvive FIFO
// processor" thread, display-list redirection into the caller's buffer, and the per-frame state
// kept beside it (frame open, frame renders, forced renders, recent EFB-copy destinations).
//
// Ownership of the bytes: everything from published_end() to base() + write_offset() belongs to
// the main thread; everything from processed_end() to published_end() to the processor until it
// has interpreted it. Appends and patch_u32 touch only bytes above the watermark and take no lock.
#pragma once

#include <cstdint>
#include <cstring>

namespace ruvive::gx::fifo {

// The writer's side of the FIFO, read and advanced inline by every GX append; a cache line of its
// own, so that the processor thread's stores elsewhere never slow the appends down.
struct alignas(64) Writer {
  uint8_t* buffer = nullptr;
  uint32_t write_offset = 0;  // bytes written since the last publish
  uint32_t capacity = 0;
  bool in_display_list = false;
  bool dl_overflow = false;  // sticky: once an append did not fit, every later one is dropped
  uint8_t* dl_buffer = nullptr;
  uint32_t dl_capacity = 0;
  uint32_t dl_length = 0;
};

extern Writer g_writer;

// Interprets whole commands at the start of [data, data + size): low 32 bits the bytes consumed,
// bits 32-39 equal to 1 when it stopped right after a draw-done register write.
using Interpreter = uint64_t (*)(const uint8_t* data, uint32_t size);

// Stops a running processor, resets the command interpreter, allocates a fresh 64 KiB buffer,
// zeroes the FIFO state and starts the processor thread.
void init();
// Stops and joins the processor thread, then resets the command interpreter.
void shutdown();
bool processor_running();
// Whether the processor thread sleeps (or is about to) because it has interpreted everything
// published; a kick or publish then wakes it. For tests.
bool processor_sleeping();

// The growth path of an append: grows the buffer (at least doubling it) and appends.
void write_data(const void* data, uint32_t size);

// Where n bytes can be written to the current target without growing it, else null. A display
// list that has overflowed never offers room again.
inline uint8_t* room(uint32_t n) {
  Writer& w = g_writer;
  if (w.in_display_list) {
    if (w.dl_overflow || w.dl_capacity - w.dl_length < n) return nullptr;
    return w.dl_buffer + w.dl_length;
  }
  if (w.capacity - w.write_offset < n) return nullptr;
  return w.buffer + w.write_offset;
}

inline void commit(uint32_t n) {
  Writer& w = g_writer;
  if (w.in_display_list) {
    w.dl_length += n;
  } else {
    w.write_offset += n;
  }
}

// The slow path: marks a display list overflowed (dropping the bytes), or grows the FIFO.
void append_slow(const void* data, uint32_t size);

// The inline append of every GX writer.
inline void append(const void* data, uint32_t size) {
  if (uint8_t* p = room(size)) {
    std::memcpy(p, data, size);
    commit(size);
  } else {
    append_slow(data, size);
  }
}

// The current write offset; primitive writers remember it to patch a vertex count later.
inline uint32_t write_offset() { return g_writer.write_offset; }
// Overwrites four bytes big-endian at a FIFO offset above the published watermark.
void patch_u32(uint32_t offset, uint32_t value);

// Hands everything written to the processor, waits until it has been interpreted, then restarts
// the buffer. With no processor thread running, interprets the bytes here instead of waiting.
void publish();
// Hands everything written to the processor without waiting (inside a frame, outside lists, while
// the processor thread runs).
void kick();
// Called after each primitive; kicks (the kick interval is one primitive).
void primitive_done();
// Discards unpublished bytes (fatal while published commands are still pending).
void clear_buffer();

void begin_display_list(void* buffer, uint32_t capacity);
// Ends redirection, pads with zero bytes to the next multiple of 32 within the capacity and
// returns the padded length, never more than the capacity.
uint32_t end_display_list();
inline bool in_display_list() { return g_writer.in_display_list; }
// True while (or after, until the next list begins) the list being recorded ran out of room.
inline bool display_list_overflowed() { return g_writer.dl_overflow; }

using DrawDoneCallback = void (*)();
// Atomic exchange; the callback runs on the processor thread (inline in publish when no thread
// runs), after the run that stopped at the marker and with no FIFO lock held.
DrawDoneCallback set_draw_done_callback(DrawDoneCallback callback);

// The token of the last draw-sync command the processor decoded (an atomic cell the processor
// stores into and GXReadDrawSyncToken reads).
void store_draw_sync_token(uint16_t token);
uint16_t last_draw_sync_token();

// Stream positions (bytes written since init).
uint64_t base();
uint64_t published_end();
uint64_t processed_end();

// Frame state.
void begin_frame();
void end_frame();
bool in_frame();
uint64_t frame_counter();
void set_frame_renders(bool renders);
bool frame_renders();
void set_render_interval(uint32_t interval);
uint32_t render_interval();
void set_headless(bool headless);
bool is_headless();
void force_frame_render(bool read_back);
// Called by the processor for every EFB texture copy.
void note_copy_destination(const void* address, uint32_t width, uint32_t height, uint32_t format);
// How many copy destinations are remembered (at most 32).
uint32_t copy_destination_count();
uint32_t forced_frame_count();
uint32_t forced_read_back_count();
uint32_t fresh_copy_skip_count();

// Statistics, kept only when ZK2_FRAME_STATS is present; read and cleared by the frame statistics.
struct Stats {
  uint64_t interpret_ns = 0;
  uint64_t interpreted_bytes = 0;
  uint64_t wait_ns = 0;
  uint32_t publishes = 0;
};
bool stats_enabled();
Stats take_stats();

// Tests and tools: replaces the command interpreter the processor calls (null restores the
// default), and re-reads the copy-destination environment switches.
Interpreter set_interpreter(Interpreter interpreter);
void reset_copy_destinations_for_testing();

}  // namespace ruvive::gx::fifo
