#include "fifo.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stop_token>
#include <thread>

#include "gx/command_processor.hpp"
#include "gx/draw_recording.hpp"
#include "log.hpp"
#include "parking.hpp"
#include "system_info.hpp"

namespace ruvive::gx::fifo {
namespace {

constexpr LogModule kLog{"ruvive::gx::fifo"};
constexpr uint32_t kInitialCapacity = 65536;
constexpr uint32_t kMaxCapacity = 4294967295u;
constexpr uint32_t kKickInterval = 1;
constexpr size_t kCopySlots = 32;

uint64_t g_base = 0;
// Each thread's hot cells on their own cache lines: the main thread stores published_end and
// looks at g_work on every kick; the processor stores processed_end and looks at g_drained after
// every range.
alignas(64) std::atomic<uint64_t> g_published_end{0};
alignas(64) std::atomic<uint64_t> g_processed_end{0};
// The processor sleeps on g_work when it has caught up; publish sleeps on g_drained until the
// processor has caught up. Both are woken only when someone sleeps there, so a kick is a store and
// a load.
alignas(64) Parking g_work;
alignas(64) Parking g_drained;
uint32_t g_kick_counter = 0;
std::mutex g_fifo_mutex;
std::atomic<DrawDoneCallback> g_draw_done{nullptr};
std::atomic<uint16_t> g_draw_sync_token{0};
std::atomic<Interpreter> g_interpreter{nullptr};
std::jthread g_processor;

// The frame counter and render interval are written on the main thread and read by the processor
// thread when it notes a copy destination.
bool g_frame_open = false;
std::atomic<uint64_t> g_frame_counter{0};
std::atomic<bool> g_frame_renders{true};
std::atomic<uint32_t> g_render_interval{1};
bool g_headless = false;
std::atomic<uint32_t> g_forced_frames{0};
std::atomic<uint32_t> g_forced_read_backs{0};
std::atomic<uint32_t> g_fresh_copy_skips{0};

struct CopyDestinationSlot {
  uint64_t address = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t format = 0;
  uint64_t last_frame = 0;
  uint8_t valid = 0;
};
CopyDestinationSlot g_copy_slots[kCopySlots];
int g_copy_switch = -1;          // RUVIVE_RENDERSKIP_COPYDEST: -1 unread, 0 off, 1 on
int64_t g_freshness_override = -1;  // RUVIVE_RENDERSKIP_COPYDEST_N: -1 unread, 0 none

struct AtomicStats {
  std::atomic<uint64_t> interpret_ns{0};
  std::atomic<uint64_t> interpreted_bytes{0};
  std::atomic<uint64_t> wait_ns{0};
  std::atomic<uint32_t> publishes{0};
};
AtomicStats g_stats;

uint64_t interpret(const uint8_t* data, uint32_t size) {
  const Interpreter custom = g_interpreter.load();
  return custom ? custom(data, size) : interpret_commands(data, size);
}

uint64_t steady_ns() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Interprets everything up to `target`, one interpreter call per turn.
void process_until(uint64_t target) {
  const bool stats = stats_enabled();
  uint64_t processed = g_processed_end.load();
  while (processed < target) {
    uint64_t result = 0;
    uint64_t remaining = 0;
    {
      std::lock_guard lock(g_fifo_mutex);
      const uint64_t published = g_published_end.load();
      if (processed < g_base || target > published) {
        kLog.fatal("FIFO processing range [{}, {}) is outside published range [{}, {})", processed, target, g_base,
                   published);
      }
      remaining = target - processed;
      const uint64_t t0 = stats ? steady_ns() : 0;
      result = interpret(g_writer.buffer + (processed - g_base), static_cast<uint32_t>(remaining));
      if (stats) {
        g_stats.interpret_ns.fetch_add(steady_ns() - t0);
        g_stats.interpreted_bytes.fetch_add(static_cast<uint32_t>(result));
      }
    }
    const uint32_t consumed = static_cast<uint32_t>(result);
    if (consumed == 0 || consumed > remaining) {
      kLog.fatal("FIFO processor made invalid progress: processed {} of {} remaining bytes", consumed, remaining);
    }
    if (((result >> 32) & 0xFF) == 1) {
      if (const DrawDoneCallback callback = g_draw_done.load()) callback();
    }
    processed += consumed;
    g_processed_end.store(processed);
    g_drained.wake();
  }
}

void processor_main(std::stop_token stop) {
  set_thread_properties({"Ruvive FIFO processor", kThreadPriorityNormal, true});
  std::stop_callback wake_on_stop(stop, [] { g_work.wake_always(); });
  gx::reset_draw_state();
  for (;;) {
    const uint64_t processed = g_processed_end.load(std::memory_order_relaxed);  // only this thread stores it
    const uint64_t published = g_published_end.load();
    if (processed != published) {
      process_until(published);
      continue;
    }
    if (stop.stop_requested()) break;
    g_work.wait([&] { return g_published_end.load() != processed || stop.stop_requested(); });
  }
  gx::reset_draw_state();
}

void stop_processor() {
  if (!g_processor.joinable()) return;
  g_processor.request_stop();
  g_processor.join();
  g_processor = std::jthread();
}

void read_copy_switches() {
  if (g_copy_switch < 0) {
    const char* text = std::getenv("RUVIVE_RENDERSKIP_COPYDEST");
    g_copy_switch = text != nullptr && std::strcmp(text, "0") == 0 ? 0 : 1;
  }
  if (g_freshness_override < 0) {
    g_freshness_override = 0;
    if (const char* text = std::getenv("RUVIVE_RENDERSKIP_COPYDEST_N")) {
      const long long value = std::strtoll(text, nullptr, 10);
      if (value > 0) g_freshness_override = value;
    }
  }
}

}  // namespace

Writer g_writer;

void init() {
  stop_processor();
  reset_command_processor();
  std::free(g_writer.buffer);
  g_writer = Writer{};
  g_writer.buffer = static_cast<uint8_t*>(std::malloc(kInitialCapacity));
  if (!g_writer.buffer) kLog.fatal("fifo::init: failed to allocate {} bytes", kInitialCapacity);
  g_writer.capacity = kInitialCapacity;
  g_frame_open = false;
  g_kick_counter = 0;
  g_base = 0;
  g_published_end.store(0);
  g_processed_end.store(0);
  g_processor = std::jthread(processor_main);
}

void shutdown() {
  stop_processor();
  reset_command_processor();
}

bool processor_running() { return g_processor.joinable(); }
bool processor_sleeping() { return g_work.has_sleeper(); }

void write_data(const void* data, uint32_t size) {
  Writer& w = g_writer;
  const uint64_t needed = uint64_t{w.write_offset} + size;
  if (needed > kMaxCapacity) kLog.fatal("fifo::write_data: buffer size overflow");
  const uint64_t grown = std::min<uint64_t>(std::max<uint64_t>(uint64_t{w.capacity} * 2, needed), kMaxCapacity);
  const uint32_t new_capacity = static_cast<uint32_t>(grown);
  if (new_capacity > w.capacity) {
    std::unique_lock<std::mutex> lock(g_fifo_mutex, std::defer_lock);
    if (g_processor.joinable()) lock.lock();
    auto* buffer = static_cast<uint8_t*>(std::realloc(w.buffer, new_capacity));
    if (!buffer) kLog.fatal("fifo::write_data: failed to allocate {} bytes", new_capacity);
    w.buffer = buffer;
    w.capacity = new_capacity;
  }
  std::memcpy(w.buffer + w.write_offset, data, size);
  w.write_offset = static_cast<uint32_t>(needed);
}

void append_slow(const void* data, uint32_t size) {
  if (g_writer.in_display_list) {
    g_writer.dl_overflow = true;
    return;
  }
  write_data(data, size);
}

void patch_u32(uint32_t offset, uint32_t value) {
  const Writer& w = g_writer;
  if (w.in_display_list || offset > w.write_offset || w.write_offset - offset < 4) {
    kLog.fatal("fifo::patch_u32: invalid patch offset {} (buffer size {})", offset, w.write_offset);
  }
  if (g_base + offset < g_published_end.load()) {
    kLog.fatal("fifo::patch_u32: offset {} is below the published watermark", offset);
  }
  const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
  std::memcpy(w.buffer + offset, bytes, 4);
}

void publish() {
  if (g_writer.write_offset == 0) return;
  const uint64_t end = g_base + g_writer.write_offset;
  g_published_end.store(end);
  g_work.wake();
  const bool stats = stats_enabled();
  if (stats) g_stats.publishes.fetch_add(1);
  if (g_processor.joinable()) {
    const uint64_t t0 = stats ? steady_ns() : 0;
    g_drained.wait([end] { return g_processed_end.load() >= end; });
    if (stats) g_stats.wait_ns.fetch_add(steady_ns() - t0);
  } else {
    // No processor thread (before init's thread start or after shutdown): interpret here.
    process_until(end);
  }
  {
    std::lock_guard lock(g_fifo_mutex);
    g_base = end;
    g_writer.write_offset = 0;
  }
  g_kick_counter = 0;
}

void kick() {
  if (!g_frame_open || g_writer.in_display_list || !g_processor.joinable()) return;
  const uint64_t end = g_base + g_writer.write_offset;
  if (end <= g_published_end.load(std::memory_order_relaxed)) return;  // only this thread stores it
  g_kick_counter = 0;
  g_published_end.store(end);
  g_work.wake();
}

void primitive_done() {
  if (++g_kick_counter >= kKickInterval) kick();
}

void clear_buffer() {
  if (g_processed_end.load() != g_published_end.load()) {
    kLog.fatal("fifo::clear_buffer: published commands are still pending");
  }
  std::lock_guard lock(g_fifo_mutex);
  g_base = g_processed_end.load();
  g_writer.write_offset = 0;
  g_kick_counter = 0;
}

void begin_display_list(void* buffer, uint32_t capacity) {
  Writer& w = g_writer;
  w.in_display_list = true;
  w.dl_overflow = false;
  w.dl_buffer = static_cast<uint8_t*>(buffer);
  w.dl_capacity = buffer ? capacity : 0;
  w.dl_length = 0;
}

uint32_t end_display_list() {
  Writer& w = g_writer;
  const uint64_t rounded = (uint64_t{w.dl_length} + 31) & ~uint64_t{31};
  // A capacity that is not a multiple of 32 ends the padding, and the length, at the buffer's end.
  const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(rounded, w.dl_capacity));
  if (end > w.dl_length) std::memset(w.dl_buffer + w.dl_length, 0, end - w.dl_length);
  w.in_display_list = false;
  w.dl_buffer = nullptr;
  w.dl_capacity = 0;
  w.dl_length = 0;
  return end;
}

DrawDoneCallback set_draw_done_callback(DrawDoneCallback callback) { return g_draw_done.exchange(callback); }

void store_draw_sync_token(uint16_t token) { g_draw_sync_token.store(token, std::memory_order_release); }
uint16_t last_draw_sync_token() { return g_draw_sync_token.load(std::memory_order_acquire); }

uint64_t base() { return g_base; }
uint64_t published_end() { return g_published_end.load(); }
uint64_t processed_end() { return g_processed_end.load(); }

void begin_frame() {
  g_frame_open = true;
  g_frame_renders.store(true);
  ++g_frame_counter;
}

void end_frame() {
  g_frame_open = false;
  command_processor_end_frame();
}

bool in_frame() { return g_frame_open; }
uint64_t frame_counter() { return g_frame_counter.load(); }
void set_frame_renders(bool renders) { g_frame_renders.store(renders); }
bool frame_renders() { return g_frame_renders.load(); }
void set_render_interval(uint32_t interval) { g_render_interval = interval; }
uint32_t render_interval() { return g_render_interval.load(); }
void set_headless(bool headless) { g_headless = headless; }
bool is_headless() { return g_headless; }

void force_frame_render(bool read_back) {
  if (g_headless) return;
  if (g_frame_renders.exchange(true)) return;
  g_forced_frames.fetch_add(1);
  if (read_back) g_forced_read_backs.fetch_add(1);
}

void note_copy_destination(const void* address, uint32_t width, uint32_t height, uint32_t format) {
  read_copy_switches();
  const uint64_t now = g_frame_counter.load();
  const uint64_t key = reinterpret_cast<uintptr_t>(address);
  CopyDestinationSlot* slot = nullptr;
  for (CopyDestinationSlot& s : g_copy_slots) {
    if (s.valid == 1 && s.address == key && s.width == width && s.height == height && s.format == format) {
      slot = &s;
      break;
    }
  }
  const uint64_t window = g_freshness_override > 0 ? uint64_t(g_freshness_override) : g_render_interval.load();
  if (g_copy_switch == 0 || slot == nullptr || now - slot->last_frame > window) {
    force_frame_render(false);
  }
  if (!g_frame_renders.load()) {
    g_fresh_copy_skips.fetch_add(1);
    return;
  }
  if (slot == nullptr) {
    for (CopyDestinationSlot& s : g_copy_slots) {
      if (s.valid != 1) {
        slot = &s;
        break;
      }
    }
    if (slot == nullptr) {
      slot = &g_copy_slots[0];
      for (CopyDestinationSlot& s : g_copy_slots) {
        if (s.last_frame < slot->last_frame) slot = &s;
      }
    }
    *slot = CopyDestinationSlot{key, width, height, format, 0, 1};
  }
  slot->last_frame = now;
}

uint32_t copy_destination_count() {
  uint32_t count = 0;
  for (const CopyDestinationSlot& s : g_copy_slots) count += s.valid == 1 ? 1 : 0;
  return count;
}

uint32_t forced_frame_count() { return g_forced_frames.load(); }
uint32_t forced_read_back_count() { return g_forced_read_backs.load(); }
uint32_t fresh_copy_skip_count() { return g_fresh_copy_skips.load(); }

bool stats_enabled() {
  static const bool enabled = std::getenv("ZK2_FRAME_STATS") != nullptr;
  return enabled;
}

Stats take_stats() {
  Stats stats;
  stats.interpret_ns = g_stats.interpret_ns.exchange(0);
  stats.interpreted_bytes = g_stats.interpreted_bytes.exchange(0);
  stats.wait_ns = g_stats.wait_ns.exchange(0);
  stats.publishes = g_stats.publishes.exchange(0);
  return stats;
}

Interpreter set_interpreter(Interpreter interpreter) { return g_interpreter.exchange(interpreter); }

void reset_copy_destinations_for_testing() {
  for (CopyDestinationSlot& s : g_copy_slots) s = CopyDestinationSlot{};
  g_copy_switch = -1;
  g_freshness_override = -1;
  g_forced_frames.store(0);
  g_forced_read_backs.store(0);
  g_fresh_copy_skips.store(0);
}

}  // namespace ruvive::gx::fifo
