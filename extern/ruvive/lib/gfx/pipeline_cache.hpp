// The pipeline cache: "pipeline_cache.db" in the cache folder remembers every pipeline
// configuration a draw needed, the earliest frame it was needed in and the contexts (world and
// area) it was used in. At start-up its rows become background builds (all of them, or in lazy
// mode the global and front-end ones), entering an area prefetches that area's rows, and one
// writer thread stores what is new. Seeds (a database carried in the program, or one for this
// edition) are merged at every open. Stored rows are untrusted input: every row is checked and
// validated before its pipeline is queued.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gfx/pipeline_manager.hpp"

namespace ruvive::gfx {

struct PipelineRow {
  uint8_t type = 0;
  uint64_t hash = 0;
  uint32_t config_version = 0;
  std::vector<uint8_t> config;
  uint32_t first_frame_used = 0;
};

struct CachedRowOptions {
  uint8_t off_draw_thread = 0;
  uint8_t touch = 0;
  uint8_t pin = 0;
  uint8_t promote = 0;
};

struct CachedRowStats {
  uint64_t rows = 0;
  uint64_t skipped = 0;
  uint64_t invalid = 0;
  uint64_t pbr_skipped = 0;
  uint64_t queued = 0;
  uint64_t promoted = 0;
};

// Current layout versions and record sizes of the four kinds.
inline constexpr uint32_t kClearConfigVersion = 5, kGxConfigVersion = 16, kVfxConfigVersion = 1,
                          kWaterConfigVersion = 1;
inline constexpr size_t kClearConfigSize = 64, kGxConfigSize = 2788, kVfxConfigSize = 68, kWaterConfigSize = 60;
inline constexpr uint32_t kGxLayoutEpoch = 3;
inline constexpr int kPipelineCacheSchema = 1;

// ---- Writer and use records (manager side) -----------------------------------------------------

// Each takes its own mutexes; never called under the manager's table mutex.
void record_pipeline_use(uint64_t handle);
void queue_row_write(PipelineRow row);
void start_pipeline_cache_writer();
void stop_pipeline_cache_writer();
// Manager shutdown: closes the connection; the next manager start may open it again.
void close_pipeline_cache();
// Gives the cache up for the run (deleting the files when a damage code was seen).
void disable_pipeline_cache();
bool pipeline_cache_disabled();
// Whether the calling thread holds the manager's table mutex (set by the manager).
bool table_mutex_held_by_caller();
void note_table_mutex_held(bool held);

// ---- Start-up load and prefetch -----------------------------------------------------------------

size_t load_cached_rows_at_startup();
void prefetch_pipeline_context(uint64_t context);
uint64_t prefetch_context_rows(uint64_t context, bool first, bool& ok);
void queue_cached_row(uint32_t type, uint32_t config_version, const void* config, size_t size,
                      uint32_t first_frame_used, const CachedRowOptions& options, CachedRowStats& stats);
// The pipeline cache's side of queue_cached_row: hands one checked record to the test sink or to
// the manager (queued in the background, or touched, pinned and promoted when already there).
void queue_cached_config(ShaderType type, const uint8_t* record, size_t size, uint32_t first,
                         const CachedRowOptions& options, CachedRowStats& stats);
// The GX row check's edits and tests on a 2,788-byte record, in place: 0 accepted, 1 refused by
// the refusal rule (skipped), 2 refused by the compatibility test or the validator (invalid),
// 3 left out because PBR is off.
int check_gx_row(uint8_t* record);

// ---- Database -----------------------------------------------------------------------------------

std::string pipeline_cache_db_path();
bool open_pipeline_cache_db();
void prune_pipeline_cache();
uint64_t load_pipeline_rows(ShaderType type, uint32_t config_version);
bool load_context_rows(uint64_t context, const CachedRowOptions& options, CachedRowStats& stats);
bool upsert_pipeline_row(const PipelineRow& row);
bool insert_pipeline_use(uint64_t context, uint64_t handle);
void check_pipeline_cache_damage();
uint64_t hash_gx_pipeline_config(const void* config, uint64_t seed);
inline bool is_world_context(uint64_t context) { return context > 1 && (context & 0xFFFFFFFFull) == 0xFFFFFFFFull; }

// ---- Seeds --------------------------------------------------------------------------------------

void seed_pipeline_cache();
std::string initial_seed_name();
std::string skyharrow_seed_name();
void merge_pipeline_seed(const std::string& name);
sqlite3* open_pipeline_seed(const std::string& name);
bool register_seed_vfs();
int filter_skyharrow_seed_row(PipelineRow& row);
bool gx_config_fits_device(const uint8_t* config);
uint32_t msaa_sample_count();
bool seed_device_lightmap_binding();

// Calls of record_pipeline_use since the last clear (diagnostics and tests).
uint64_t recorded_pipeline_use_calls();
void clear_pipeline_cache_records();

// ---- Tests and tools ----------------------------------------------------------------------------

// Closes the connection and forgets the disabled state, so a test or tool can open again.
void reset_pipeline_cache_for_testing();
// While set, checked rows go to the sink instead of the manager.
using CachedRowSink = std::function<void(ShaderType type, const uint8_t* config, size_t size, uint32_t first)>;
void set_cached_row_sink_for_testing(CachedRowSink sink);
// Device facts the row checks read, for tests without a device (null: the device's own).
struct CacheDeviceFacts {
  uint32_t msaa = 1;
  bool lightmap_binding = true;
  bool multiview = false;
  bool per_pixel_lighting = true;
};
void set_cache_device_facts_for_testing(const CacheDeviceFacts* facts);
// The open connection (tools and tests only).
sqlite3* pipeline_cache_connection();

}  // namespace ruvive::gfx

// The port's pressure trim: asks the pipeline cache to drop pipelines unused for that many frames.
void RequestPipelineTrim(std::uint32_t frames);
// The last trim request (0: none).
std::uint32_t PendingPipelineTrim();
