// The pipeline manager: 64-bit pipeline handles derived from configuration records, the ready
// table the replay resolves them in, the demand and background queues that compile workers (or,
// without workers, the end of each frame) build from, blocking requests, the manager's frame
// counter, pipeline contexts, eviction of unused pipelines and the counters the status output reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "webgpu/gpu/handle.hpp"
#include "webgpu/wgpu_decls.h"

namespace ruvive::gfx {

// Only the low 8 bits count: 0 EFB clear, 1 GX, 3 particle effects, 4 water.
using ShaderType = uint32_t;
enum class PipelineMode : uint8_t { Background = 0, Demand = 1, Blocking = 2 };
using PipelinePtr = webgpu::Ref<WGPURenderPipeline>;
// Builds the pipeline from its own copy of the configuration; an empty result is a failed build.
using PipelineCreator = std::function<PipelinePtr()>;

// A handle covers every byte of the record, with the type as the seed.
uint64_t pipeline_handle(ShaderType type, const void* config, size_t size);

// Returns the handle; decides whether the creator runs now, later on a worker, or not at all.
// Blocking requests return once the pipeline (or a failed entry) is in the table, or the
// manager stops or the table is reset. `off_draw_thread` skips the reset check and the memo.
uint64_t request_pipeline(ShaderType type, const void* config, size_t size, PipelineCreator creator,
                          PipelineMode mode, std::optional<uint32_t> first_frame = std::nullopt,
                          bool off_draw_thread = false);
// Stores the built pipeline into `slot`; false (slot unchanged) when absent, pending or failed.
bool find_pipeline(uint64_t handle, PipelinePtr& slot);
// True when the pipeline is built or on its way (a background item moves to the demand queue).
bool touch_pipeline(uint64_t handle);
void request_pipeline_reset();

// ---- Workers and lifecycle --------------------------------------------------------------------

enum class PipelineBackend : uint8_t { WebGPU, Vulkan, Metal, D3D11, D3D12, OpenGL, OpenGLES, Other };
// The number of compile workers for a back end, a hardware thread count and the value of
// ZK2_PIPELINE_THREADS (null when unset).
uint32_t pipeline_compile_thread_count(PipelineBackend backend, uint32_t hardware_threads, const char* env);
uint32_t pipeline_compile_thread_count();
// Starts the manager: WebGPU builds on the calling thread (five a frame), other back ends on workers.
void initialize_pipeline_cache(PipelineBackend backend);
// As above with the device's back end.
void initialize_pipeline_cache();
void shutdown_pipeline_cache();
bool pipeline_workers_running();
void pipeline_compile_worker();
void pipeline_cache_end_frame();
PipelinePtr compile_pipeline(uint64_t handle, const PipelineCreator& creator);
void notify_pipeline_ready(bool queued);
void set_background_builds_paused(bool paused);

// ---- Frame hook, contexts, eviction and statistics --------------------------------------------

void pipeline_cache_begin_frame();
uint32_t pipeline_manager_frame();
uint64_t set_pipeline_context(uint64_t context);
uint64_t pipeline_context();
void request_pipeline_eviction(int32_t age);
void set_pipeline_idle_eviction(uint32_t age);
// Releases ready entries unused for `age` frames, except pinned ones; returns how many.
size_t evict_unused_pipelines(const char* reason, uint32_t age);
void pin_pipeline(uint64_t handle);
size_t built_pipeline_count();
void note_skipped_draw();

struct PipelineCacheStats {
  uint64_t skipped_draws = 0;
  uint64_t new_misses = 0;
  uint64_t known_misses = 0;
  uint64_t late_misses = 0;
  uint64_t prefetches = 0;
  uint64_t prefetch_queued = 0;
  uint32_t pinned = 0;
  uint32_t known = 0;
  uint32_t pending = 0;
};
void pipeline_stats(PipelineCacheStats* out);

// ---- Hooks of the pipeline cache ---------------------------------------------------------------

enum class CachedEntryState : uint8_t { Absent, Pending, Ready };
// Under the table mutex: pins the handle when asked, marks a built entry used when asked, and says
// where the handle stands.
CachedEntryState admit_cached_pipeline(uint64_t handle, bool touch, bool pin);
// Moves a background item to min(queue length after removal, position) from the front; false
// when the handle is not in the background queue.
bool promote_background_pipeline(uint64_t handle, uint64_t position);
void add_known_pipelines(const std::vector<uint64_t>& handles);
// The writer's count of one prefetch and the pipelines it queued.
void note_prefetch(uint64_t queued);

// The replay's lookup: the built pipeline or null (the draw is skipped and counted).
WGPURenderPipeline lookup_built_pipeline(uint64_t handle);

}  // namespace ruvive::gfx

// The port's query of the manager: pipelines built, pending ("compiling") and draws skipped.
struct PipelineCacheCounters {
  std::uint32_t compiled = 0;
  std::uint32_t compiling = 0;
  std::uint32_t misses = 0;
};
void PipelineCacheStats(PipelineCacheCounters* out);
