// Display lists: recording into the caller's buffer, running, and lists kept resident on the
// processor side; plus the FIFO flush.
#include <absl/container/flat_hash_map.h>

#include "gx/gx.hpp"
#include "gx/gx_state.hpp"
#include "gx/gx_writer.hpp"

namespace ruvive::gx {

uint32_t g_drawCallCount = 0;

namespace {

struct ResidentList {
  uint32_t length;  // the byte length the list was sent with
  uint32_t retains;
};

// Lists whose copy the processor keeps, by the list's address.
absl::flat_hash_map<const void*, ResidentList>& resident_lists() {
  static auto* lists = new absl::flat_hash_map<const void*, ResidentList>();
  return *lists;
}

// The API state as it was when recording began.
ApiState g_saveArea;

}  // namespace

void write_debug_label(const char* text) {
  size_t length = text ? std::strlen(text) : 0;
  if (length > 0xFFFF) {
    kGxLog.log(2, "Debug marker size over u16 max, truncating");
    length = 0xFFFF;
  }
  write_u16(uint16_t(length));
  if (length) write_bytes(text, uint32_t(length));
}

}  // namespace ruvive::gx

using namespace ruvive::gx;
namespace fifo = ruvive::gx::fifo;

void GXOpenDisplayList(void* buffer, uint32_t capacity) {
  if (fifo::in_display_list()) {
    kGxLog.log(3, "GXOpenDisplayList: a display list is already being recorded; the call is ignored");
    return;
  }
  flush_if_dirty();
  ApiState& s = api_state();
  if (s.saveStateInDisplayList) g_saveArea = s;
  s.inDisplayList = 1;
  fifo::begin_display_list(buffer, buffer ? capacity : 0);
}

uint32_t GXCloseDisplayList() {
  if (!fifo::in_display_list()) {
    kGxLog.log(3, "GXCloseDisplayList: no display list is being recorded");
    return 0;
  }
  flush_if_dirty();
  const bool overflowed = fifo::display_list_overflowed();
  const uint32_t capacity = fifo::g_writer.dl_capacity;
  const uint32_t size = fifo::end_display_list();
  ApiState& s = api_state();
  if (s.saveStateInDisplayList) s = g_saveArea;
  s.inDisplayList = 0;
  if (overflowed) {
    kGxLog.log(3, "GXCloseDisplayList: the display list did not fit its {}-byte buffer and is dropped", capacity);
    return 0;
  }
  return size;
}

void GXRunDisplayList(const void* list, uint32_t size) {
  ++g_drawCallCount;
  flush_if_dirty();
  auto& lists = resident_lists();
  if (!lists.empty() && !fifo::in_display_list()) {
    const auto it = lists.find(list);
    if (it != lists.end() && it->second.length == size) {
      write_port(GX_RUVIVE_RESIDENT_CALL_DL);
      write_ptr(list);
      write_u32(size);
      fifo::kick();
      return;
    }
  }
  if (list && size) {
    if (fifo::in_display_list()) {
      write_bytes(list, size);
    } else {
      // Framed, so the processor knows these bytes are game data.
      write_port(GX_RUVIVE_RUN_DISPLAY_LIST);
      write_u32(size);
      write_bytes(list, size);
    }
  }
  fifo::kick();
}

void GXRuviveRetainDisplayList(const void* list, uint32_t size) {
  if (!list || size == 0) return;
  if (fifo::in_display_list()) {
    // The copy handed over would be freed on every run of the list being recorded.
    kGxLog.log(3, "GXRuviveRetainDisplayList: cannot be recorded into a display list; ignored");
    return;
  }
  auto& lists = resident_lists();
  const auto it = lists.find(list);
  if (it != lists.end() && it->second.length == size) {
    ++it->second.retains;
    return;
  }
  lists[list] = ResidentList{size, 1};
  const auto* bytes = static_cast<const uint8_t*>(list);
  auto* copy = new DataVector(bytes, bytes + size);
  write_port(GX_RUVIVE_RESIDENT_RETAIN_DL);
  write_ptr(list);
  write_ptr(copy);
}

void GXRuviveReleaseDisplayList(const void* list) {
  auto& lists = resident_lists();
  const auto it = lists.find(list);
  if (it == lists.end()) return;
  if (--it->second.retains != 0) return;
  lists.erase(it);
  write_port(GX_RUVIVE_RESIDENT_RELEASE_DL);
  write_ptr(list);
}

void GXRuviveRunCachedDisplayList(uint32_t key, const void* list, uint32_t size) {
  ++g_drawCallCount;
  flush_if_dirty();
  write_port(GX_RUVIVE_CACHED_CALL_DL);
  write_u32(key);
  write_ptr(list);
  write_u32(size);
  fifo::kick();
}

void GXRuviveForgetCachedGeometry(uint32_t key) {
  write_port(GX_RUVIVE_CACHED_FORGET);
  write_u32(key);
  fifo::kick();
}

void GXFlushFifo() {
  flush_if_dirty();
  fifo::publish();
}

uint32_t GXRuviveGetDrawCallCount() { return g_drawCallCount; }
