// Display lists: recording into the caller's buffer, running, and lists kept resident on the
// processor side; plus the FIFO flush.
//
// Lists the kit recorded itself may carry host addresses (texture binds, array bases, read-back
// destinations); lists the game loads as raw bytes may not. A list whose bytes are exactly those
// the kit recorded at that address is sent as a recorded list, which the processor runs in full;
// any other list is sent as game data, in which the processor refuses address-carrying commands.
#include <absl/container/flat_hash_map.h>

#include <cstring>
#include <iterator>
#include <map>
#include <vector>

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

// Lists recorded through GXOpenDisplayList/GXCloseDisplayList, by buffer address: the bytes as
// closed, and the order of recording. Buffers cannot overlap while alive, so a new recording
// that overlaps an older one means the older buffer is gone. Bounded in bytes: past the budget
// the oldest lists are forgotten and their later runs count as game data.
struct RecordedList {
  std::vector<uint8_t> bytes;
  uint64_t order;
};
constexpr uint64_t kRecordedBudget = uint64_t{64} << 20;
std::map<uintptr_t, RecordedList>& recorded_lists() {
  static auto* lists = new std::map<uintptr_t, RecordedList>();
  return *lists;
}
uint64_t g_recordedBytes = 0;
uint64_t g_recordOrder = 0;

void forget_recorded(std::map<uintptr_t, RecordedList>::iterator it) {
  g_recordedBytes -= it->second.bytes.size();
  recorded_lists().erase(it);
}

// Stores the list of `size` bytes at `buffer`, after forgetting every list that overlaps the
// `written` bytes from there.
void remember_recorded(const uint8_t* buffer, uint32_t written, uint32_t size) {
  auto& lists = recorded_lists();
  const uintptr_t start = reinterpret_cast<uintptr_t>(buffer), end = start + written;
  auto it = lists.lower_bound(start);
  if (it != lists.begin()) {
    const auto before = std::prev(it);
    if (before->first + before->second.bytes.size() > start) it = before;
  }
  while (it != lists.end() && it->first < end) {
    const auto next = std::next(it);
    forget_recorded(it);
    it = next;
  }
  if (size == 0) return;
  while (g_recordedBytes + size > kRecordedBudget && !lists.empty()) {
    auto oldest = lists.begin();
    for (auto i = lists.begin(); i != lists.end(); ++i) {
      if (i->second.order < oldest->second.order) oldest = i;
    }
    static bool logged = false;
    if (!logged) {
      logged = true;
      kGxLog.log(2, "Recorded display lists exceed {} MiB; the oldest are run as game data from now on",
                 kRecordedBudget >> 20);
    }
    forget_recorded(oldest);
  }
  lists.emplace(start, RecordedList{std::vector<uint8_t>(buffer, buffer + size), g_recordOrder++});
  g_recordedBytes += size;
}

// True when the list holds exactly the bytes the kit recorded at its address.
bool recorded_by_kit(const void* list, uint32_t size) {
  const auto& lists = recorded_lists();
  const auto it = lists.find(reinterpret_cast<uintptr_t>(list));
  return it != lists.end() && it->second.bytes.size() == size && std::memcmp(it->second.bytes.data(), list, size) == 0;
}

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
  const uint8_t* buffer = fifo::g_writer.dl_buffer;
  const uint32_t size = fifo::end_display_list();
  ApiState& s = api_state();
  if (s.saveStateInDisplayList) s = g_saveArea;
  s.inDisplayList = 0;
  if (overflowed) {
    kGxLog.log(3, "GXCloseDisplayList: the display list did not fit its {}-byte buffer and is dropped", capacity);
    remember_recorded(buffer, capacity, 0);
    return 0;
  }
  remember_recorded(buffer, size, size);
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
    const bool ours = recorded_by_kit(list, size);
    if (ours && fifo::in_display_list()) {
      write_bytes(list, size);  // becomes part of the list being recorded
    } else {
      // Framed, so the processor knows whose bytes these are; game data stay framed inside a
      // recording, so recording cannot turn them into the kit's own.
      write_port(ours ? GX_RUVIVE_RUN_RECORDED_LIST : GX_RUVIVE_RUN_DISPLAY_LIST);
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
  write_u8(recorded_by_kit(list, size) ? 1 : 0);
}

void GXRuviveReleaseDisplayList(const void* list) {
  if (fifo::in_display_list()) {
    // The release would run, and forget the processor's copy, every time the recording runs.
    kGxLog.log(3, "GXRuviveReleaseDisplayList: cannot be recorded into a display list; ignored");
    return;
  }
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
