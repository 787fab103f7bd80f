#include "gfx/pipeline_manager.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#define XXH_DISPATCH_DISABLE_REPLACE  // both forms are called by name
#include <xxh_x86dispatch.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "gfx/frame_cycle.hpp"
#include "gfx/pipeline_cache.hpp"
#include "webgpu/blob_cache.hpp"
#include "gfx/resources.hpp"
#include "log.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx {

namespace {
constexpr LogModule kLog{"ruvive::gfx::pipeline_cache"};
constexpr uint64_t kNoHandle = ~uint64_t{0};
constexpr uint64_t kSyncBuildsPerFrame = 5;
constexpr size_t kKnownLimit = 65536;

struct PipelineEntry {
  PipelinePtr pipeline;
  uint32_t first_frame_used = 0;
  uint32_t last_used_frame = 0;
};

struct QueuedPipeline {
  uint64_t handle = 0;
  uint32_t first_frame_used = 0;
  PipelineCreator creator;
};

// Everything below the table mutex: the ready table, both queues, the sets, the built-this-frame
// count and the background pause. Requests come from the main thread and the render worker;
// workers take items and insert results.
std::mutex g_table;
std::condition_variable g_compile_cv;  // workers wait here
std::condition_variable g_ready_cv;    // blocking requests wait here
absl::flat_hash_map<uint64_t, PipelineEntry> g_ready;
absl::flat_hash_set<uint64_t> g_pending;
absl::flat_hash_set<uint64_t> g_known;
absl::flat_hash_set<uint64_t> g_pinned;
std::deque<QueuedPipeline> g_demand;
std::deque<QueuedPipeline> g_background;
uint64_t g_built_this_frame = 0;
bool g_background_paused = false;

// Main thread only: the last handle requested and the manager frame at that request.
uint64_t g_memo_handle = kNoHandle;
uint32_t g_memo_frame = 0;
// The kind (low 8 bits) and bytes of the request that set the memo, so that a repeat is known by
// comparing bytes instead of hashing them; none when `touch_pipeline` set it from a handle.
uint32_t g_memo_type = 0;
std::vector<uint8_t> g_memo_bytes;
bool g_memo_has_bytes = false;
// The memo is cleared from other threads (eviction, resets) through this flag.
std::atomic<bool> g_memo_stale{false};
std::atomic<bool> g_reset_requested{false};

std::atomic<bool> g_threaded{false};
std::atomic<bool> g_stop{false};
std::vector<std::thread> g_workers;  // main thread (start and shutdown)
int64_t g_start_ns = 0;

// Set after a precompiled start queued rows; the last of those builds prunes the blob cache.
std::atomic<bool> g_startup_builds_pending{false};

std::atomic<uint32_t> g_frame{0};
std::atomic<uint64_t> g_context{1};
std::atomic<int32_t> g_requested_age{-1};
std::atomic<uint32_t> g_idle_age{0};

std::atomic<uint64_t> g_compiled{0}, g_total_ms{0}, g_slowest_ms{0}, g_failed{0};
std::atomic<uint64_t> g_skipped{0}, g_new_misses{0}, g_known_misses{0}, g_late_misses{0}, g_prefetches{0},
    g_prefetch_queued{0};

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The table mutex, marked so the cache's own calls can check they are never made under it.
class TableLock {
 public:
  TableLock() : lock_(g_table) { note_table_mutex_held(true); }
  ~TableLock() {
    if (lock_.owns_lock()) unlock();
  }
  void unlock() {
    note_table_mutex_held(false);
    lock_.unlock();
  }
  std::unique_lock<std::mutex>& raw() { return lock_; }

 private:
  std::unique_lock<std::mutex> lock_;
};

std::atomic<uint32_t>& outstanding() { return shared_resources()->frameStats.pipelinesCompiling; }
std::atomic<uint32_t>& ready_count() { return shared_resources()->frameStats.pipelinesCompiled; }

uint32_t config_version(ShaderType type) {
  switch (type & 0xFF) {
    case 0: return 5;
    case 1: return 16;
    default: return 1;
  }
}

std::optional<PipelineRow> make_row(ShaderType type, uint64_t handle, const void* config, size_t size,
                                    uint32_t first_frame) {
  PipelineRow row;
  row.type = static_cast<uint8_t>(type);
  row.hash = handle;
  row.config_version = config_version(type);
  row.config.assign(static_cast<const uint8_t*>(config), static_cast<const uint8_t*>(config) + size);
  row.first_frame_used = first_frame;
  return row;
}

// Under the table mutex.
void note_new_pipeline(uint64_t handle, ShaderType type) {
  if (g_known.contains(handle)) {
    g_known_misses.fetch_add(1);
    return;
  }
  if (g_known.size() < kKnownLimit) g_known.insert(handle);
  if (g_new_misses.fetch_add(1) < 64) {
    kLog.info("pipeline cache: new pipeline {:016x} (type {}, context {:x})", handle, type & 0xFF, g_context.load());
  }
}

// Under the table mutex: the queued item for a handle, promoted to the demand queue by a draw.
QueuedPipeline* find_queued_pipeline(uint64_t handle, PipelineMode mode) {
  for (QueuedPipeline& item : g_demand) {
    if (item.handle == handle) return &item;
  }
  for (auto it = g_background.begin(); it != g_background.end(); ++it) {
    if (it->handle != handle) continue;
    if (mode == PipelineMode::Background) return &*it;
    QueuedPipeline moved = std::move(*it);
    g_background.erase(it);
    g_late_misses.fetch_add(1);
    if (mode == PipelineMode::Blocking) {
      g_demand.push_front(std::move(moved));
      return &g_demand.front();
    }
    g_demand.push_back(std::move(moved));
    return &g_demand.back();
  }
  return nullptr;
}

// Under the table mutex.
void reset_pipeline_table() {
  g_ready.clear();
  g_demand.clear();
  g_background.clear();
  g_pending.clear();
  g_memo_stale.store(true);
  // Blocking requests may wait for an item just dropped: they wake, find it neither ready nor
  // pending, and give up.
  g_ready_cv.notify_all();
}

bool memo_hit(uint64_t handle, uint32_t frame) {
  if (g_memo_stale.load(std::memory_order_relaxed) && g_memo_stale.exchange(false)) g_memo_handle = kNoHandle;
  return g_memo_handle == handle && g_memo_frame == frame;
}

// The memo's handle when the request repeats the bytes that set it in this frame (the handle those
// bytes hash to), else kNoHandle.
uint64_t memo_bytes_hit(ShaderType type, const void* config, size_t size, uint32_t frame) {
  if (g_memo_stale.load(std::memory_order_relaxed) && g_memo_stale.exchange(false)) g_memo_handle = kNoHandle;
  if (g_memo_handle == kNoHandle || !g_memo_has_bytes || g_memo_frame != frame || g_memo_type != (type & 0xFF) ||
      g_memo_bytes.size() != size || std::memcmp(g_memo_bytes.data(), config, size) != 0) {
    return kNoHandle;
  }
  return g_memo_handle;
}

uint32_t hardware_threads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

PipelineBackend device_backend() {
  if (webgpu::gpu_adapter == nullptr) return PipelineBackend::WebGPU;
  switch (webgpu::gpu_adapter_info.backendType) {
    case WGPUBackendType_Vulkan: return PipelineBackend::Vulkan;
    case WGPUBackendType_Metal: return PipelineBackend::Metal;
    case WGPUBackendType_D3D11: return PipelineBackend::D3D11;
    case WGPUBackendType_D3D12: return PipelineBackend::D3D12;
    case WGPUBackendType_OpenGL: return PipelineBackend::OpenGL;
    case WGPUBackendType_OpenGLES: return PipelineBackend::OpenGLES;
    case WGPUBackendType_WebGPU: return PipelineBackend::WebGPU;
    default: return PipelineBackend::Other;
  }
}
}  // namespace

uint64_t pipeline_handle(ShaderType type, const void* config, size_t size) {
  // Past 240 bytes the hash runs its long loop, which the dispatching form runs in the widest
  // vectors the processor has; both give the same value.
  if (size > 240) return XXH3_64bits_withSeed_dispatch(config, size, type & 0xFF);
  return XXH3_64bits_withSeed(config, size, type & 0xFF);
}

uint64_t request_pipeline(ShaderType type, const void* config, size_t size, PipelineCreator creator,
                          PipelineMode mode, std::optional<uint32_t> first_frame, bool off_draw_thread) {
  // A plain load first: the exchange is a locked instruction, too dear for every memo hit.
  if (!off_draw_thread && g_reset_requested.load(std::memory_order_relaxed) && g_reset_requested.exchange(false)) {
    TableLock lock;
    reset_pipeline_table();
  }
  const uint32_t frame = g_frame.load();
  const bool background = mode == PipelineMode::Background;
  const bool blocking = mode == PipelineMode::Blocking;
  if (!blocking && !off_draw_thread) {
    if (const uint64_t repeated = memo_bytes_hit(type, config, size, frame); repeated != kNoHandle) return repeated;
  }
  const uint64_t handle = pipeline_handle(type, config, size);
  if (!blocking && !off_draw_thread && memo_hit(handle, frame)) return handle;
  if (!off_draw_thread) {
    g_memo_handle = handle;
    g_memo_frame = frame;
    g_memo_type = type & 0xFF;
    const auto* bytes = static_cast<const uint8_t*>(config);
    g_memo_bytes.assign(bytes, bytes + size);
    g_memo_has_bytes = true;
  }
  const uint32_t first = first_frame.value_or(current_frame());
  if (!background) record_pipeline_use(handle);

  std::optional<PipelineRow> row;
  bool ready = false;
  bool signal_compile = false;
  bool notify_queued = false, notify_direct = false;
  {
    TableLock lock;
    if (auto it = g_ready.find(handle); it != g_ready.end()) {
      it->second.last_used_frame = frame;
      if (!background && first < it->second.first_frame_used) {
        it->second.first_frame_used = first;
        row = make_row(type, handle, config, size, first);
      }
      ready = true;
    } else if (g_pending.contains(handle)) {
      if (blocking && !g_threaded.load()) {
        QueuedPipeline item;
        bool found = false;
        for (auto* queue : {&g_demand, &g_background}) {
          for (auto q = queue->begin(); q != queue->end() && !found; ++q) {
            if (q->handle != handle) continue;
            item = std::move(*q);
            queue->erase(q);
            found = true;
            break;
          }
        }
        g_pending.erase(handle);
        if (first < item.first_frame_used) {
          item.first_frame_used = first;
          row = make_row(type, handle, config, size, first);
        }
        PipelineEntry entry;
        entry.pipeline = compile_pipeline(handle, found ? item.creator : creator);
        entry.first_frame_used = found ? item.first_frame_used : first;
        entry.last_used_frame = frame;
        g_ready[handle] = std::move(entry);
        ++g_built_this_frame;
        notify_queued = true;
        ready = true;
      } else {
        QueuedPipeline* item = find_queued_pipeline(handle, mode);
        if (item != nullptr && first < item->first_frame_used) {
          item->first_frame_used = first;
          if (!background) row = make_row(type, handle, config, size, first);
        } else if (item == nullptr && !background) {
          row = make_row(type, handle, config, size, first);
        }
        signal_compile = !background;
      }
    } else if (g_threaded.load() || (!blocking && g_built_this_frame >= kSyncBuildsPerFrame)) {
      QueuedPipeline item{handle, first, std::move(creator)};
      if (blocking) {
        g_demand.push_front(std::move(item));
      } else if (background) {
        g_background.push_back(std::move(item));
      } else {
        g_demand.push_back(std::move(item));
      }
      g_pending.insert(handle);
      if (!background) {
        row = make_row(type, handle, config, size, first);
        note_new_pipeline(handle, type);
      }
      outstanding().fetch_add(1);
      signal_compile = true;
    } else {
      if (!background) note_new_pipeline(handle, type);
      PipelineEntry entry;
      entry.pipeline = compile_pipeline(handle, creator);
      entry.first_frame_used = first;
      entry.last_used_frame = frame;
      g_ready[handle] = std::move(entry);
      if (!background) row = make_row(type, handle, config, size, first);
      ++g_built_this_frame;
      notify_direct = true;
      ready = true;
    }
  }
  if (signal_compile) g_compile_cv.notify_all();
  if (notify_queued) notify_pipeline_ready(true);
  if (notify_direct) notify_pipeline_ready(false);
  if (row) queue_row_write(std::move(*row));
  row.reset();

  if (blocking && !ready) {
    const int64_t start = now_ns();
    {
      TableLock lock;
      // Ends when built, at shutdown, or when a reset dropped the item.
      g_ready_cv.wait(lock.raw(), [&] {
        return g_ready.contains(handle) || g_stop.load() || !g_pending.contains(handle);
      });
      const int64_t waited = now_ns() - start;
      if (waited >= 50'000'000) {
        kLog.warn("pipeline: draw thread waited {} ms for blocking pipeline {:016x} (type {})", waited / 1'000'000,
                  handle, type & 0xFF);
      }
      if (auto it = g_ready.find(handle); it != g_ready.end() && first < it->second.first_frame_used) {
        it->second.first_frame_used = first;
        row = make_row(type, handle, config, size, first);
      }
    }
    if (row) queue_row_write(std::move(*row));
  }
  return handle;
}

bool find_pipeline(uint64_t handle, PipelinePtr& slot) {
  TableLock lock;
  auto it = g_ready.find(handle);
  if (it == g_ready.end() || !it->second.pipeline) return false;
  slot = it->second.pipeline;
  return true;
}

bool touch_pipeline(uint64_t handle) {
  if (g_reset_requested.load(std::memory_order_relaxed) && g_reset_requested.exchange(false)) {
    TableLock lock;
    reset_pipeline_table();
  }
  const uint32_t frame = g_frame.load();
  if (memo_hit(handle, frame)) return true;
  {
    TableLock lock;
    if (auto it = g_ready.find(handle); it != g_ready.end()) {
      it->second.last_used_frame = frame;
    } else if (g_pending.contains(handle)) {
      find_queued_pipeline(handle, PipelineMode::Demand);
    } else {
      return false;
    }
  }
  g_memo_handle = handle;
  g_memo_frame = frame;
  g_memo_has_bytes = false;
  record_pipeline_use(handle);
  return true;
}

void request_pipeline_reset() { g_reset_requested.store(true); }

// ---- Workers and lifecycle --------------------------------------------------------------------

uint32_t pipeline_compile_thread_count(PipelineBackend backend, uint32_t hardware, const char* env) {
  const bool set = env != nullptr && env[0] != '\0';
  if (backend == PipelineBackend::OpenGLES) return 1;
  if (backend == PipelineBackend::OpenGL && env == nullptr) return 1;
  if (set) {
    char* end = nullptr;
    const long long value = std::strtoll(env, &end, 10);
    if (end == env || value == 0) return 1;
    if (value < 0 || value >= 16) return 16;
    return static_cast<uint32_t>(value);
  }
  if (backend == PipelineBackend::D3D11) return 1;
  if (hardware < 3) return 1;
  if (hardware <= 17) return hardware / 2;
  return 8;
}

uint32_t pipeline_compile_thread_count() {
  return pipeline_compile_thread_count(device_backend(), hardware_threads(), std::getenv("ZK2_PIPELINE_THREADS"));
}

void initialize_pipeline_cache(PipelineBackend backend) {
  for (auto* c : {&g_compiled, &g_total_ms, &g_slowest_ms, &g_failed, &g_skipped, &g_new_misses, &g_known_misses,
                  &g_late_misses, &g_prefetches, &g_prefetch_queued}) {
    c->store(0);
  }
  g_context.store(1);
  g_stop.store(false);
  {
    TableLock lock;
    g_background_paused = backend == PipelineBackend::D3D11;
  }
  g_start_ns = now_ns();
  if (backend != PipelineBackend::WebGPU) {
    const uint32_t count =
        pipeline_compile_thread_count(backend, hardware_threads(), std::getenv("ZK2_PIPELINE_THREADS"));
    g_threaded.store(true);
    for (uint32_t i = 0; i < count; ++i) g_workers.emplace_back(pipeline_compile_worker);
    kLog.info("pipeline cache: {} compile thread(s)", count);
  }
  const size_t rows = load_cached_rows_at_startup();
  if (rows > 0) {
    g_startup_builds_pending.store(true);
    if (outstanding().load() == 0 && g_startup_builds_pending.exchange(false)) webgpu::prune_unused_blob_entries();
  }
  start_pipeline_cache_writer();
}

void initialize_pipeline_cache() { initialize_pipeline_cache(device_backend()); }

void shutdown_pipeline_cache() {
  close_pipeline_cache();
  g_startup_builds_pending.store(false);
  if (g_threaded.load()) {
    g_stop.store(true);
    {
      std::lock_guard lock(g_table);
      g_compile_cv.notify_all();
      g_ready_cv.notify_all();
    }
    for (std::thread& worker : g_workers) worker.join();
    g_workers.clear();
  }
  g_threaded.store(false);
  {
    TableLock lock;
    g_built_this_frame = 0;
    g_ready.clear();
    g_demand.clear();
    g_background.clear();
    g_pending.clear();
    g_pinned.clear();
    g_known.clear();
    g_background_paused = false;
  }
  g_memo_stale.store(true);
  g_context.store(1);
  outstanding().store(0);
  ready_count().store(0);
  g_stop.store(false);
}

bool pipeline_workers_running() { return g_threaded.load(); }

void pipeline_compile_worker() {
  const bool threaded = g_threaded.load();
  for (;;) {
    QueuedPipeline item;
    {
      TableLock lock;
      if (!threaded && g_built_this_frame >= kSyncBuildsPerFrame) return;
      const auto background_ready = [] { return !g_background_paused && !g_background.empty(); };
      if (threaded) {
        g_compile_cv.wait(lock.raw(), [&] { return !g_demand.empty() || background_ready() || g_stop.load(); });
      } else if (g_demand.empty() && !background_ready()) {
        return;
      }
      if (g_stop.load()) return;
      std::deque<QueuedPipeline>& queue = g_demand.empty() ? g_background : g_demand;
      item = std::move(queue.front());
      queue.pop_front();
    }
    PipelinePtr pipeline = compile_pipeline(item.handle, item.creator);
    {
      TableLock lock;
      if (!g_ready.contains(item.handle)) {
        g_ready[item.handle] = PipelineEntry{std::move(pipeline), item.first_frame_used, g_frame.load()};
      }
      g_pending.erase(item.handle);
      if (!threaded) ++g_built_this_frame;
    }
    notify_pipeline_ready(true);
  }
}

void pipeline_cache_end_frame() {
  if (!g_threaded.load()) pipeline_compile_worker();
}

PipelinePtr compile_pipeline(uint64_t handle, const PipelineCreator& creator) {
  const int64_t start = now_ns();
  PipelinePtr pipeline = creator ? creator() : PipelinePtr{};
  const int64_t elapsed = now_ns() - start;
  const auto ms = static_cast<uint64_t>(elapsed / 1'000'000);
  const uint64_t compiled = g_compiled.fetch_add(1) + 1;
  g_total_ms.fetch_add(ms);
  uint64_t slowest = g_slowest_ms.load();
  while (ms > slowest && !g_slowest_ms.compare_exchange_weak(slowest, ms)) {
  }
  if (!pipeline) {
    g_failed.fetch_add(1);
    kLog.error("pipeline: creation failed (hash {:016x})", handle);
  } else if (elapsed >= 201'000'000) {
    kLog.warn("pipeline: compile took {} ms (hash {:016x})", ms, handle);
  }
  if (compiled == 100 || compiled == 500 || compiled == 1000) {
    kLog.info("pipelines: {} compiled, total {} ms, slowest {} ms, {} failed", compiled, g_total_ms.load(),
              g_slowest_ms.load(), g_failed.load());
  }
  return pipeline;
}

void notify_pipeline_ready(bool queued) {
  ready_count().fetch_add(1);
  const bool drained = queued && outstanding().fetch_sub(1) == 1;
  {
    std::lock_guard lock(g_table);
    g_ready_cv.notify_all();
  }
  if (drained && g_startup_builds_pending.exchange(false)) webgpu::prune_unused_blob_entries();
}

void set_background_builds_paused(bool paused) {
  {
    TableLock lock;
    if (g_background_paused == paused) return;
    g_background_paused = paused;
  }
  kLog.info("pipeline cache: background builds {}", paused ? "paused" : "resumed");
  if (!paused) g_compile_cv.notify_all();
}

// ---- Frame hook, contexts, eviction and statistics --------------------------------------------

void pipeline_cache_begin_frame() {
  if (!g_threaded.load()) {
    TableLock lock;
    g_built_this_frame = 0;
  }
  const uint32_t f = g_frame.fetch_add(1) + 1;
  set_pipeline_context(1);
  const int32_t requested = g_requested_age.exchange(-1);
  if (requested != -1) {
    const auto age = static_cast<uint32_t>(requested);
    evict_unused_pipelines(requested == 16 ? "memory trim" : "requested", age >= 17 ? age : 16);
  }
  const uint32_t idle = g_idle_age.load();
  if (f % 600 == 0 && idle != 0) evict_unused_pipelines("idle", idle >= 17 ? idle : 16);
}

uint32_t pipeline_manager_frame() { return g_frame.load(); }

uint64_t set_pipeline_context(uint64_t context) {
  const uint64_t previous = g_context.exchange(context);
  if (previous != context) g_memo_stale.store(true);
  return previous;
}

uint64_t pipeline_context() { return g_context.load(); }
void request_pipeline_eviction(int32_t age) { g_requested_age.store(age); }
void set_pipeline_idle_eviction(uint32_t age) { g_idle_age.store(age); }

size_t evict_unused_pipelines(const char* reason, uint32_t age) {
  const uint32_t frame = g_frame.load();
  size_t evicted = 0;
  size_t kept = 0;
  {
    TableLock lock;
    absl::erase_if(g_ready, [&](const auto& item) {
      const bool keep = frame - item.second.last_used_frame < age || g_pinned.contains(item.first);
      evicted += !keep;
      return !keep;
    });
    kept = g_ready.size();
  }
  if (evicted > 0) g_memo_stale.store(true);
  kLog.info("pipeline cache: evicted {} pipelines unused for {} frames ({}), {} kept", evicted, age, reason, kept);
  return evicted;
}

void pin_pipeline(uint64_t handle) {
  TableLock lock;
  g_pinned.insert(handle);
}

size_t built_pipeline_count() {
  TableLock lock;
  return g_ready.size();
}

void note_skipped_draw() { g_skipped.fetch_add(1); }

void pipeline_stats(PipelineCacheStats* out) {
  if (out == nullptr) return;
  out->skipped_draws = g_skipped.load();
  out->new_misses = g_new_misses.load();
  out->known_misses = g_known_misses.load();
  out->late_misses = g_late_misses.load();
  out->prefetches = g_prefetches.load();
  out->prefetch_queued = g_prefetch_queued.load();
  TableLock lock;
  out->pinned = static_cast<uint32_t>(g_pinned.size());
  out->known = static_cast<uint32_t>(g_known.size());
  out->pending = static_cast<uint32_t>(g_pending.size());
}

CachedEntryState admit_cached_pipeline(uint64_t handle, bool touch, bool pin) {
  TableLock lock;
  if (pin) g_pinned.insert(handle);
  if (auto it = g_ready.find(handle); it != g_ready.end()) {
    if (touch) it->second.last_used_frame = g_frame.load();
    return CachedEntryState::Ready;
  }
  return g_pending.contains(handle) ? CachedEntryState::Pending : CachedEntryState::Absent;
}

bool promote_background_pipeline(uint64_t handle, uint64_t position) {
  TableLock lock;
  auto it = std::find_if(g_background.begin(), g_background.end(), [&](const auto& q) { return q.handle == handle; });
  if (it == g_background.end()) return false;
  QueuedPipeline item = std::move(*it);
  g_background.erase(it);
  const auto at = static_cast<std::ptrdiff_t>(std::min<uint64_t>(g_background.size(), position));
  g_background.insert(g_background.begin() + at, std::move(item));
  return true;
}

void add_known_pipelines(const std::vector<uint64_t>& handles) {
  TableLock lock;
  for (uint64_t handle : handles) {
    if (g_known.size() >= kKnownLimit) break;
    g_known.insert(handle);
  }
}

void note_prefetch(uint64_t queued) {
  g_prefetches.fetch_add(1);
  g_prefetch_queued.fetch_add(queued);
}

WGPURenderPipeline lookup_built_pipeline(uint64_t handle) {
  // Held until this thread's next lookup, so an eviction cannot free what a pass just bound.
  thread_local PipelinePtr held;
  if (!find_pipeline(handle, held)) {
    note_skipped_draw();
    return nullptr;
  }
  return held;
}

}  // namespace ruvive::gfx

void PipelineCacheStats(PipelineCacheCounters* out) {
  if (out == nullptr) return;
  ruvive::gfx::PipelineCacheStats stats;
  ruvive::gfx::pipeline_stats(&stats);
  out->compiled = static_cast<std::uint32_t>(ruvive::gfx::built_pipeline_count());
  out->compiling = stats.pending;
  out->misses = static_cast<std::uint32_t>(stats.skipped_draws);
}
