#include "gfx/frame_cycle.hpp"

#include <atomic>
#include <bit>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "gfx/binding_cache.hpp"
#include "gfx/depth_peek.hpp"
#include "gfx/efb_copy.hpp"
#include "gfx/scan_peek.hpp"
#include "gfx/pipeline_manager.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/gpu_profiler.hpp"
#include "gfx/overdraw.hpp"
#include "gfx/op_submission.hpp"
#include "gfx/readback_slots.hpp"
#include "gfx/resources.hpp"
#include "log.hpp"
#include "render_worker.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx {
namespace {

constexpr LogModule kLog{"ruvive::gfx"};
using namespace std::chrono_literals;

// The staging buffers: replaced only by the main thread while it holds all five and the worker is
// idle; map states written by the main thread, the worker and WebGPU callback threads.
webgpu::Ref<WGPUBuffer> g_staging[kStagingBuffers];
std::atomic<uint32_t> g_map_state[kStagingBuffers];
// Status name and message of the last mapping Error per buffer (callback thread writes before it
// publishes kMapFailed; the main thread reads after it saw it).
std::string g_map_error[kStagingBuffers];

render_worker::SlotPool g_frame_pool(kFrameSlots);
render_worker::SlotPool g_staging_pool(kStagingBuffers);
// One packet per frame slot: recorded on the main thread, ended on the worker.
detail::FramePacket g_packets[kFrameSlots];

std::atomic<uint64_t> g_peaks[kStagingKinds];
uint64_t g_serial = 0;  // main thread
std::atomic<uint32_t> g_frame{kNoFrame};
std::atomic<bool> g_events_queued{false};

std::mutex g_present_mutex;
std::deque<int64_t> g_present_times;
std::atomic<uint64_t> g_presented{0};

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void process_events() {
  if (webgpu::gpu_instance) {
    wgpuInstanceProcessEvents(webgpu::gpu_instance);
  }
}

// A main-thread wait: keeps map callbacks flowing while the worker has nothing queued.
void wait_step(std::chrono::microseconds duration) {
  if (render_worker::is_idle()) {
    enqueue_process_events();
  }
  std::this_thread::sleep_for(duration);
}

uint32_t acquire_slot(render_worker::SlotPool& pool) {
  for (;;) {
    if (const std::optional<uint32_t> slot = pool.try_acquire()) {
      return *slot;
    }
    wait_step(100us);
  }
}


void on_mapped(WGPUMapAsyncStatus status, WGPUStringView message, void* userdata1, void* userdata2) {
  const auto index = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(userdata1));
  const bool give_back = userdata2 != nullptr;
  const std::string text = webgpu::to_string(message);
  if (status == WGPUMapAsyncStatus_Success) {
    g_map_state[index].store(kMapped);
  } else if (status == WGPUMapAsyncStatus_CallbackCancelled || status == WGPUMapAsyncStatus_Aborted) {
    kLog.warn("Buffer mapping {}: {}", map_status_name(status), text);
    g_map_state[index].store(kUnmapped);
  } else {
    // Judged on the main thread: fatal, unless the device is lost (its own path reports that).
    g_map_error[index] = std::string(map_status_name(status)) + " " + text;
    g_map_state[index].store(kMapFailed);
  }
  if (give_back) {
    g_staging_pool.release(index);
  }
}

void map_staging(uint32_t index, bool give_back) {
  uint32_t expected = kUnmapped;
  if (!g_staging[index] || !g_map_state[index].compare_exchange_strong(expected, kMapRequested)) {
    return;
  }
  WGPUBufferMapCallbackInfo callback{};
  callback.mode = WGPUCallbackMode_AllowSpontaneous;
  callback.callback = on_mapped;
  callback.userdata1 = reinterpret_cast<void*>(uintptr_t{index});
  callback.userdata2 = give_back ? reinterpret_cast<void*>(uintptr_t{1}) : nullptr;
  wgpuBufferMapAsync(g_staging[index], WGPUMapMode_Write, 0, wgpuBufferGetSize(g_staging[index]), callback);
}

uint64_t staging_total() {
  const FrameBufferSizes& z = *frame_buffer_sizes();
  return z.staging[0] + z.staging[1] + z.staging[2] + z.staging[3] + z.textureStaging;
}

webgpu::Ref<WGPUBuffer> create_staging(const char* label, uint64_t size) {
  WGPUBufferDescriptor descriptor{};
  descriptor.label = {label, WGPU_STRLEN};
  descriptor.usage = WGPUBufferUsage_MapWrite | WGPUBufferUsage_CopySrc;
  descriptor.size = size;
  return webgpu::Ref<WGPUBuffer>::adopt(webgpu::gpu_device ? wgpuDeviceCreateBuffer(webgpu::gpu_device, &descriptor)
                                                           : nullptr);
}

// Whether a staging buffer whose map state is settled can be used; a mapping Error is fatal
// unless the device is lost, when the frame is skipped.
bool mapping_usable(uint32_t index) {
  const uint32_t state = g_map_state[index].load();
  if (state == kMapped) {
    return true;
  }
  if (state == kMapFailed) {
    if (!webgpu::device_lost.load()) {
      kLog.fatal("Buffer mapping failed: {}", g_map_error[index]);
    }
    g_map_state[index].store(kUnmapped);
  }
  return false;
}

void grow_staging(const uint64_t peaks[kStagingKinds]) {
  render_worker::wait_idle();
  hold_all_staging_buffers();
  FrameBufferSizes& z = *frame_buffer_sizes();
  for (uint32_t k = 0; k < kStagingKinds; ++k) {
    if (peaks[k] <= z.staging[k]) {
      continue;
    }
    const uint64_t grown = std::min(z.frameLimit[k], peaks[k] < 2 ? uint64_t{1} : std::bit_ceil(peaks[k]));
    kLog.info("frame {} staging buffers grown from {} to {} KiB after a frame spilled out of them (peak {} KiB)",
              staging_kind_name(k), z.staging[k] / kKiB, grown / kKiB, peaks[k] / kKiB);
    z.staging[k] = grown;
  }
  const uint64_t total = staging_total();
  for (uint32_t i = 0; i < kStagingBuffers; ++i) {
    while (g_map_state[i].load() == kMapRequested) {
      wait_step(1ms);
    }
    if (g_map_state[i].load() == kMapped && g_staging[i]) {
      wgpuBufferUnmap(g_staging[i]);
    }
    g_map_state[i].store(kUnmapped);
    g_staging[i] = create_staging("Staging Buffer", total);
  }
  release_all_staging_buffers();
}

// The frame's end work, on the render worker.
void end_work(uint32_t slot, const PresentFn& present) {
  detail::FramePacket& packet = g_packets[slot];
  const auto staging = static_cast<uint32_t>(packet.staging_index);
  if (staging < kStagingBuffers && g_staging[staging]) {
    wgpuBufferUnmap(g_staging[staging]);
  }
  if (staging < kStagingBuffers) {
    g_map_state[staging].store(kUnmapped);
  }
  detail::FramePacket frame = std::move(packet);
  packet = detail::FramePacket{};
  FrameStats& stats = *frame_stats();
  uint32_t* fields[8] = {&stats.draws,       &stats.mergedDraws, &stats.passes,       &stats.vertexBytes,
                         &stats.uniformBytes, &stats.indexBytes,  &stats.storageBytes, &stats.textureUploadBytes};
  for (uint32_t i = 0; i < 8; ++i) {
    *fields[i] = frame.stats[i];
  }
  WGPUCommandEncoder encoder = frame.encoder;
  if (present) {
    if (encoder != nullptr) {
      replay_frame(encoder, frame);
    }
    present(encoder, std::move(frame.after_submit));
    // The frame is submitted and presented: its read-backs can be mapped.
    depth_peek::map_readbacks();
    scan_peek::map_pending();
    efb_copy::map_pending();
  }
  g_frame_pool.release(slot);
  prune_bind_groups(frame.frame_number);
  if (staging < kStagingBuffers && g_staging[staging]) {
    map_staging(staging, true);
  } else if (staging < kStagingBuffers) {
    g_staging_pool.release(staging);  // no buffer (no device): nothing to map
  }
  process_events();
  frame.encoder = nullptr;
}

}  // namespace

bool begin_frame() {
  FrameBufferSizes& z = *frame_buffer_sizes();
  uint64_t peaks[kStagingKinds];
  bool grow = false;
  for (uint32_t k = 0; k < kStagingKinds; ++k) {
    peaks[k] = g_peaks[k].exchange(0);
    grow |= peaks[k] > z.staging[k];
  }
  if (grow) {
    grow_staging(peaks);
  }
  if (take_held_frame_buffer_request()) {
    reserve_held_frame_buffers();
  }

  const uint32_t slot = acquire_slot(g_frame_pool);
  const uint32_t staging = acquire_slot(g_staging_pool);
  // Without a device (headless) there are no staging buffers and the frame records no windows.
  const bool has_buffer = static_cast<bool>(g_staging[staging]);
  map_staging(staging, false);
  while (g_map_state[staging].load() == kMapRequested) {
    wait_step(1ms);
  }
  if (has_buffer && !mapping_usable(staging)) {
    g_staging_pool.release(staging);
    g_frame_pool.release(slot);
    return false;
  }

  detail::FramePacket& packet = g_packets[slot];
  packet = detail::FramePacket{};
  packet.serial = g_serial++;
  packet.frame_number = current_frame();
  packet.staging_index = staging;
  const uint64_t sizes[kStagingBuffers] = {z.staging[0], z.staging[1], z.staging[2], z.staging[3], z.textureStaging};
  const uint64_t total = has_buffer ? wgpuBufferGetSize(g_staging[staging]) : 0;
  auto* mapped = has_buffer ? static_cast<uint8_t*>(wgpuBufferGetMappedRange(g_staging[staging], 0, total)) : nullptr;
  packet.owned_staging = std::make_unique<FrameStaging>();
  FrameStaging& layout = *packet.owned_staging;
  packet.staging = &layout;
  layout.buffer = g_staging[staging];
  uint64_t offset = 0;
  for (uint32_t r = 0; r < kStagingBuffers; ++r) {
    if (r < kStagingKinds) layout.staging_base[r] = offset;
    if (r == kStagingKinds) layout.texture_region_start = offset;
    if (sizes[r] == 0) {
      continue;
    }
    if (mapped != nullptr && offset + sizes[r] <= total) {
      packet.windows[r].make_window(mapped + offset, sizes[r]);
    }
    offset += sizes[r];
  }
  for (uint32_t k = 0; k < kStagingKinds; ++k) {
    layout.capacity[k] = static_cast<uint32_t>(packet.windows[k].capacity());
    layout.gpu_base[k] = k == 0 ? z.residentVertices : k == 2 ? z.residentIndices : k == 3 ? z.residentArrays : 0;
  }
  // A frame streams its ops to the render worker only once a request needs results while it is
  // still recorded (a scan peek or an EFB copy read-back).
  set_frame_streaming(false);
  start_frame_recording(packet, slot);
  pipeline_cache_begin_frame();

  render_worker::submit_frame_begin(packet.serial, [slot] {
    g_packets[slot].encoder = webgpu::Ref<WGPUCommandEncoder>::adopt(
        webgpu::gpu_device ? wgpuDeviceCreateCommandEncoder(webgpu::gpu_device, nullptr) : nullptr);
    webgpu::gpu_profiler_begin_frame();
    overdraw_begin_frame();
  });
  return true;
}

void end_frame(PresentFn present) {
  // A frame ended without the kit's end step (the options loop, tests) still closes its pass.
  finish();
  const ClosedFrame closed = recorder::end_frame();
  if (closed.packet == nullptr) return;
  flush_pending_ops(*closed.packet);
  pipeline_cache_end_frame();
  g_frame.fetch_add(1);
  render_worker::submit_frame_end(closed.packet->serial, [slot = closed.slot, present = std::move(present)] {
    end_work(slot, present);
  });
}

uint32_t current_frame() { return g_frame.load(); }

void note_staging_peak(StagingKind kind, uint64_t bytes) {
  std::atomic<uint64_t>& peak = g_peaks[static_cast<uint32_t>(kind)];
  uint64_t seen = peak.load();
  while (bytes > seen && !peak.compare_exchange_weak(seen, bytes)) {
  }
}

webgpu::Ref<WGPUBuffer>* staging_buffer(uint32_t index) {
  return index < kStagingBuffers ? &g_staging[index] : nullptr;
}

uint32_t staging_map_state(uint32_t index) { return index < kStagingBuffers ? g_map_state[index].load() : kUnmapped; }

void enqueue_process_events() {
  if (render_worker::on_worker_thread()) {
    process_events();
    return;
  }
  if (g_events_queued.exchange(true)) {
    return;
  }
  render_worker::post([] {
    process_events();
    g_events_queued.store(false);
  });
}

void note_present() {
  const int64_t now = now_ns();
  g_presented.fetch_add(1);
  std::lock_guard lock(g_present_mutex);
  g_present_times.push_back(now);
  while (!g_present_times.empty() && now - g_present_times.front() > 1'000'000'000) {
    g_present_times.pop_front();
  }
}

float frames_per_second() {
  const int64_t now = now_ns();
  std::lock_guard lock(g_present_mutex);
  while (!g_present_times.empty() && now - g_present_times.front() > 1'000'000'000) {
    g_present_times.pop_front();
  }
  if (g_present_times.size() < 2) {
    return 0.0f;
  }
  const double span = double(g_present_times.back() - g_present_times.front()) / 1e9;
  return span > 0 ? float(double(g_present_times.size() - 1) / span) : 0.0f;
}

uint64_t frames_presented() { return g_presented.load(); }

void wait_render_worker_idle() { render_worker::wait_idle(); }

void reset_frame_counter(uint32_t value) { g_frame.store(value); }

void clear_frame_cycle_queues() {
  g_events_queued.store(false);
  std::lock_guard lock(g_present_mutex);
  g_present_times.clear();
}

void create_staging_buffers() {
  const uint64_t total = staging_total();
  for (uint32_t i = 0; i < kStagingBuffers; ++i) {
    g_staging[i] = total != 0 ? create_staging(fmt::format("Staging Buffer {}", i).c_str(), total) : nullptr;
    g_map_state[i].store(kUnmapped);
  }
  for (uint32_t i = 0; i < kStagingBuffers; ++i) {
    map_staging(i, false);
  }
}

void release_staging_buffers() {
  for (auto& buffer : g_staging) {
    buffer = nullptr;
  }
}

void reset_frame_slots() {
  for (auto& packet : g_packets) {
    packet = detail::FramePacket{};
  }
}

void release_frame_pools() {
  g_frame_pool.release_all();
  g_staging_pool.release_all();
  for (auto& state : g_map_state) {
    state.store(kUnmapped);
  }
  for (auto& peak : g_peaks) {
    peak.store(0);
  }
}

void hold_all_staging_buffers() {
  for (uint32_t held = 0; held < kStagingBuffers; ++held) {
    acquire_slot(g_staging_pool);
  }
}

void release_all_staging_buffers() { g_staging_pool.release_all(); }

}  // namespace ruvive::gfx
