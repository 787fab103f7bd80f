#include "gfx/gpu_profiler.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include <absl/container/flat_hash_map.h>

#include "gfx/query_sets.hpp"
#include "log.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::webgpu {

namespace {

constexpr LogModule kLog{"ruvive::webgpu::gpu_prof"};
constexpr uint32_t kSlots = 4;
constexpr uint32_t kTimestamps = 256;
constexpr uint64_t kBufferBytes = 2048;
constexpr uint64_t kMaxZoneNs = 5'000'000'000ull;

enum SlotState : uint8_t { kIdle = 0, kRecording = 1, kMapping = 2, kMapped = 3, kFailed = 4 };

struct Event {
  const char* name;
  uint32_t query;
  uint32_t kind;  // 1 begin, 2 end
};

struct Slot {
  Ref<WGPUBuffer> readback;
  std::vector<Event> events;
  uint32_t zones = 0;
  uint32_t queries = 0;
  std::atomic<uint8_t> state{kIdle};
};

struct Accumulated {
  const char* name;
  uint64_t totalNs = 0;
  uint64_t occurrences = 0;
};

struct Profiler {
  bool supported = false;
  bool enabledThisFrame = false;
  bool active = false;
  bool copyPending = false;
  uint32_t zonesThisFrame = 0;
  uint32_t writeSlot = 0, readSlot = 0;
  Ref<WGPUQuerySet> querySet;
  Ref<WGPUBuffer> resolve;
  std::array<Slot, kSlots> slots;
  std::array<WGPUPassTimestampWrites, kSlots> writes{};
  uint32_t nextWrite = 0;
  std::vector<Accumulated> accumulator;
  double spanNs = 0;
  uint32_t frames = 0;
};

Profiler& P() {
  static auto* p = new Profiler();
  return *p;
}
std::atomic<bool> g_enabled{false};
std::atomic<bool> g_resetRequested{false};
std::atomic<bool> g_supported{false};
std::mutex g_mutex;
GpuProfileSnapshot g_snapshot;

std::mutex g_internMutex;
absl::flat_hash_map<std::string, std::unique_ptr<char[]>>& names() {
  static auto* map = new absl::flat_hash_map<std::string, std::unique_ptr<char[]>>();
  return *map;
}

void release_write(WGPUPassTimestampWrites& write) {
  if (write.querySet != nullptr) wgpuQuerySetRelease(write.querySet);
  write = WGPUPassTimestampWrites{};
}

void publish_if_due() {
  Profiler& p = P();
  if (p.frames == 0 || (p.frames < 60 && p.spanNs < 500'000'000.0)) return;
  GpuProfileSnapshot s;
  s.supported = true;
  s.frames = p.frames;
  double sum = 0;
  for (const Accumulated& a : p.accumulator) {
    sum += double(a.totalNs);
    if (a.occurrences == 0) continue;
    s.zones.push_back({a.name, float(double(a.totalNs) / p.frames * 1e-6), float(double(a.occurrences) / p.frames)});
  }
  std::stable_sort(s.zones.begin(), s.zones.end(),
                   [](const GpuProfileZone& a, const GpuProfileZone& b) { return a.msPerFrame > b.msPerFrame; });
  s.zoneSumMs = float(sum / p.frames * 1e-6);
  s.frameSpanMs = float(p.spanNs / p.frames * 1e-6);
  p.accumulator.clear();
  p.spanNs = 0;
  p.frames = 0;
  std::lock_guard lock(g_mutex);
  g_snapshot = std::move(s);
}

void read_slot(Slot& slot) {
  const auto* stamps = static_cast<const uint64_t*>(
      wgpuBufferGetConstMappedRange(slot.readback, 0, size_t(8) * slot.queries));
  std::vector<GpuZoneTiming> zones;
  if (stamps != nullptr) {
    for (const Event& e : slot.events) {
      if (e.kind != 1 || e.query + 1 >= slot.queries) continue;
      zones.push_back({e.name, stamps[e.query], stamps[e.query + 1]});
    }
  }
  wgpuBufferUnmap(slot.readback);
  gpu_profiler_evaluate(zones);
}

void on_mapped(WGPUMapAsyncStatus status, WGPUStringView, void* userdata1, void*) {
  static_cast<Slot*>(userdata1)->state.store(status == WGPUMapAsyncStatus_Success ? kMapped : kFailed);
}

}  // namespace

const char* gpu_profiler_intern(std::string_view label) {
  std::lock_guard lock(g_internMutex);
  auto& map = names();
  const std::string key(label);
  auto it = map.find(key);
  if (it == map.end()) {
    auto copy = std::make_unique<char[]>(label.size() + 1);
    std::memcpy(copy.get(), label.data(), label.size());
    copy[label.size()] = '\0';
    it = map.emplace(key, std::move(copy)).first;
  }
  return it->second.get();
}

void gpu_profiler_init() {
  Profiler& p = P();
  if (gpu_device == nullptr || !wgpuDeviceHasFeature(gpu_device, WGPUFeatureName_TimestampQuery)) {
    p.supported = false;
    g_supported.store(false);
    kLog.info("Timestamp queries unsupported; GPU profiling disabled");
    return;
  }
  WGPUQuerySetDescriptor query{};
  query.label = {"GPU profiler timestamps", WGPU_STRLEN};
  query.type = WGPUQueryType_Timestamp;
  query.count = kTimestamps;
  p.querySet = Ref<WGPUQuerySet>::adopt(wgpuDeviceCreateQuerySet(gpu_device, &query));
  WGPUBufferDescriptor resolve{};
  resolve.label = {"GPU profiler resolve", WGPU_STRLEN};
  resolve.size = kBufferBytes;
  resolve.usage = WGPUBufferUsage_QueryResolve | WGPUBufferUsage_CopySrc;
  p.resolve = Ref<WGPUBuffer>::adopt(wgpuDeviceCreateBuffer(gpu_device, &resolve));
  for (Slot& slot : p.slots) {
    WGPUBufferDescriptor readback{};
    readback.label = {"GPU profiler readback", WGPU_STRLEN};
    readback.size = kBufferBytes;
    readback.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
    slot.readback = Ref<WGPUBuffer>::adopt(wgpuDeviceCreateBuffer(gpu_device, &readback));
    slot.events.clear();
    slot.events.reserve(2 * kGpuProfilerZones);
    slot.zones = slot.queries = 0;
    slot.state.store(kIdle);
  }
  p.writeSlot = p.readSlot = 0;
  p.copyPending = false;
  p.supported = true;
  g_supported.store(true);
  kLog.info("GPU profiling enabled ({} zones max)", kGpuProfilerZones);
}

void gpu_profiler_shutdown() {
  Profiler& p = P();
  for (WGPUPassTimestampWrites& write : p.writes) release_write(write);
  p.querySet = nullptr;
  p.resolve = nullptr;
  for (Slot& slot : p.slots) {
    slot.readback = nullptr;
    slot.events.clear();
    slot.zones = slot.queries = 0;
    slot.state.store(kIdle);
  }
  p.supported = false;
  g_supported.store(false);
  p.enabledThisFrame = p.active = p.copyPending = false;
}

void set_gpu_profiling(bool on) {
  g_enabled.store(on);
  g_resetRequested.store(true);
  std::lock_guard lock(g_mutex);
  g_snapshot = GpuProfileSnapshot{};
  g_snapshot.supported = g_supported.load();
}

bool gpu_profiling_enabled() { return g_enabled.load(); }

void gpu_profiler_begin_frame() {
  Profiler& p = P();
  if (!p.supported) return;
  p.enabledThisFrame = g_enabled.load();
  p.active = false;
  Slot& slot = p.slots[p.writeSlot];
  // A frame that recorded zones but was never resolved (it did not render) gives its slot back.
  if (slot.state.load() == kRecording) slot.state.store(kIdle);
  if (!p.enabledThisFrame || slot.state.load() != kIdle) return;
  slot.state.store(kRecording);
  slot.events.clear();
  slot.zones = 0;
  p.zonesThisFrame = 0;
  p.active = true;
}

const WGPUPassTimestampWrites* gpu_profiler_pass_timestamps(std::string_view label) {
  Profiler& p = P();
  if (!p.active || p.zonesThisFrame >= kGpuProfilerZones) return nullptr;
  const uint32_t i = p.zonesThisFrame++;
  Slot& slot = p.slots[p.writeSlot];
  slot.events.push_back({gpu_profiler_intern(label), 2 * i, 1});
  slot.events.push_back({nullptr, 2 * i + 1, 2});
  ++slot.zones;
  WGPUPassTimestampWrites& write = p.writes[p.nextWrite];
  p.nextWrite = (p.nextWrite + 1) % kSlots;
  release_write(write);
  wgpuQuerySetAddRef(p.querySet);
  write.querySet = p.querySet;
  write.beginningOfPassWriteIndex = 2 * i;
  write.endOfPassWriteIndex = 2 * i + 1;
  return &write;
}

void gpu_profiler_resolve(WGPUCommandEncoder encoder) {
  Profiler& p = P();
  if (!p.supported || !p.active) return;
  p.active = false;
  Slot& slot = p.slots[p.writeSlot];
  if (slot.events.empty() || slot.zones == 0) {
    slot.state.store(kIdle);
    return;
  }
  slot.queries = 2 * slot.zones;
  wgpuCommandEncoderResolveQuerySet(encoder, p.querySet, 0, slot.queries, p.resolve, 0);
  wgpuCommandEncoderCopyBufferToBuffer(encoder, p.resolve, 0, slot.readback, 0, uint64_t{16} * slot.zones);
  p.copyPending = true;
}

void gpu_profiler_collect() {
  Profiler& p = P();
  if (!p.supported) return;
  if (p.copyPending) {
    p.copyPending = false;
    Slot& slot = p.slots[p.writeSlot];
    slot.state.store(kMapping);
    WGPUBufferMapCallbackInfo callback{};
    callback.mode = WGPUCallbackMode_AllowProcessEvents;
    callback.callback = on_mapped;
    callback.userdata1 = &slot;
    wgpuBufferMapAsync(slot.readback, WGPUMapMode_Read, 0, size_t(8) * slot.queries, callback);
    p.writeSlot = (p.writeSlot + 1) % kSlots;
  } else if (!p.enabledThisFrame && p.slots[p.readSlot].state.load() == kIdle) {
    return;
  }
  if (gpu_instance != nullptr) wgpuInstanceProcessEvents(gpu_instance);
  for (;;) {
    Slot& slot = p.slots[p.readSlot];
    const uint8_t state = slot.state.load();
    if (state != kMapped && state != kFailed) break;
    if (state == kMapped) read_slot(slot);
    slot.state.store(kIdle);
    p.readSlot = (p.readSlot + 1) % kSlots;
  }
}

void gpu_profiler_evaluate(const std::vector<GpuZoneTiming>& zones) {
  Profiler& p = P();
  if (g_resetRequested.exchange(false)) {
    p.accumulator.clear();
    p.spanNs = 0;
    p.frames = 0;
  }
  uint64_t first = UINT64_MAX, last = 0;
  bool counted = false;
  for (const GpuZoneTiming& z : zones) {
    if (z.begin == 0 || z.begin >= z.end || z.end - z.begin >= kMaxZoneNs) continue;
    auto it = std::find_if(p.accumulator.begin(), p.accumulator.end(),
                           [&z](const Accumulated& a) { return a.name == z.name; });
    if (it == p.accumulator.end()) it = p.accumulator.insert(p.accumulator.end(), Accumulated{z.name});
    it->totalNs += z.end - z.begin;
    ++it->occurrences;
    first = std::min(first, z.begin);
    last = std::max(last, z.end);
    counted = true;
  }
  if (!counted) return;
  p.spanNs += double(last - first);
  ++p.frames;
  publish_if_due();
}

GpuProfileSnapshot gpu_profile_snapshot() {
  std::lock_guard lock(g_mutex);
  GpuProfileSnapshot s = g_snapshot;
  s.supported = g_supported.load();
  return s;
}

void publish_gpu_profile_for_testing(const GpuProfileSnapshot& snapshot) {
  std::lock_guard lock(g_mutex);
  g_snapshot = snapshot;
}

}  // namespace ruvive::webgpu
