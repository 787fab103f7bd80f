#include "gfx/pipeline_cache.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#define XXH_DISPATCH_DISABLE_REPLACE  // the short hashes keep the direct form
#include <xxh_x86dispatch.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

#include "gfx/file_services.hpp"
#include "gfx/sqlite_cache.hpp"
#include "gx/efb_clear.hpp"
#include "gx/gx_pipeline.hpp"
#include "gx/pipeline_config.hpp"
#include "gx/shader_config.hpp"
#include "gx/viewport_scale.hpp"
#include "kit_config.hpp"
#include "log.hpp"
#include "webgpu/gpu/gpu.hpp"
#include "webgpu/surface_gates.hpp"

namespace ruvive::gfx {

namespace {
constexpr LogModule kLog{"ruvive::gfx::pipeline_cache"};

// ---- Process-wide cache state -------------------------------------------------------------------
// The connection and statements are used by one thread at a time (start-up, then the writer).
sqlite3* g_db = nullptr;
std::atomic<bool> g_open{false};
std::atomic<bool> g_disabled{false};
std::atomic<bool> g_damaged{false};
std::string g_db_path;
sqlite3_stmt* g_load = nullptr;
sqlite3_stmt* g_use_insert = nullptr;
sqlite3_stmt* g_context_rows = nullptr;
sqlite3_stmt* g_shared_rows = nullptr;
sqlite3_stmt* g_world_rows = nullptr;
sqlite3_stmt* g_upsert = nullptr;

thread_local bool t_table_mutex_held = false;
CachedRowSink g_sink;

// ---- Writer state -------------------------------------------------------------------------------
std::mutex g_use_mutex;
absl::flat_hash_set<std::pair<uint64_t, uint64_t>> g_use_set;
constexpr size_t kUseSetLimit = 65536;

std::mutex g_writer_mutex;
std::condition_variable g_writer_cv;
std::deque<PipelineRow> g_row_queue;
std::deque<std::pair<uint64_t, uint64_t>> g_use_queue;
std::deque<uint64_t> g_prefetch_queue;
absl::flat_hash_map<uint64_t, uint32_t> g_prefetch_map;
bool g_writer_stop = false;
std::thread g_writer;

void check_lock_order(const char* what) {
  if (t_table_mutex_held) kLog.fatal("{} called under the pipeline table mutex", what);
}

const char* errmsg() { return g_db != nullptr ? sqlite3_errmsg(g_db) : "no connection"; }

void finalize_statements() {
  for (sqlite3_stmt** s : {&g_load, &g_use_insert, &g_context_rows, &g_shared_rows, &g_world_rows, &g_upsert}) {
    sqlite3_finalize(*s);
    *s = nullptr;
  }
}

void close_connection() {
  finalize_statements();
  if (g_db != nullptr) sqlite3_close_v2(g_db);
  g_db = nullptr;
  g_open.store(false);
}

size_t record_size(uint32_t type) {
  switch (type) {
    case 0: return kClearConfigSize;
    case 1: return kGxConfigSize;
    case 3: return kVfxConfigSize;
    case 4: return kWaterConfigSize;
    default: return 0;
  }
}

template <typename Config>
PipelineCreator make_creator(const uint8_t* record, PipelinePtr (*create)(const Config&)) {
  Config copy;
  std::memcpy(&copy, record, sizeof copy);
  return [copy, create] { return create(copy); };
}

PipelinePtr create_gx(const gx::PipelineConfig& config) { return gx::build_gx_pipeline(config); }
PipelinePtr create_clear(const clear::PipelineConfig& config) { return clear::create_pipeline(config); }


bool prepare(const char* sql, sqlite3_stmt*& out) {
  return sqlite3_prepare_v3(g_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &out, nullptr) == SQLITE_OK;
}

bool fail_open(const char* message) {
  kLog.error(fmt::runtime(message), errmsg());
  disable_pipeline_cache();
  return false;
}

bool exec(const char* sql) { return sqlite3_exec(g_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool purge_old_gx_layout() {
  int32_t epoch = 0;
  if (exec_with_row_callback(g_db, "PRAGMA user_version;", epoch) != SQLITE_OK) {
    kLog.error("Failed to read the pipeline cache layout epoch: {}", errmsg());
    return false;
  }
  if (epoch > 2) return true;
  ScopedTransaction tx(g_db, kLog);
  if (!tx.begin("BEGIN IMMEDIATE")) {
    kLog.error("Failed to begin pipeline cache layout purge transaction");
    return false;
  }
  if (!exec("DELETE FROM pipeline_cache WHERE type = 1")) {
    kLog.error("Failed to drop GX pipeline cache rows of the previous layout: {}", errmsg());
    check_pipeline_cache_damage();
    return false;
  }
  const int deleted = sqlite3_changes(g_db);
  if (!exec(fmt::format("PRAGMA user_version = {};", kGxLayoutEpoch).c_str())) {
    kLog.error("Failed to set the pipeline cache layout epoch: {}", errmsg());
    check_pipeline_cache_damage();
    return false;
  }
  if (!tx.commit()) {
    check_pipeline_cache_damage();
    return false;
  }
  if (deleted > 0) {
    kLog.info(
        "Dropped {} GX pipeline cache rows of cache layout epoch {} (now {}): Skyharrow's previous ShaderConfig "
        "layout, or world configs from before 5b0d2e7a",
        deleted, epoch, kGxLayoutEpoch);
  }
  return true;
}

bool read_rows(sqlite3_stmt* statement, const CachedRowOptions& options, CachedRowStats& stats) {
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    const auto type = static_cast<uint32_t>(sqlite3_column_int(statement, 0));
    const auto version = static_cast<uint32_t>(sqlite3_column_int64(statement, 1));
    const void* blob = sqlite3_column_blob(statement, 2);
    const int bytes = sqlite3_column_bytes(statement, 2);
    const auto first = static_cast<uint32_t>(sqlite3_column_int64(statement, 3));
    queue_cached_row(type, version, blob, bytes < 0 ? 0 : size_t(bytes), first, options, stats);
  }
  if (rc != SQLITE_DONE) kLog.error("Failed to read pipeline cache rows: {}", errmsg());
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  return rc == SQLITE_DONE;
}

}  // namespace

void queue_cached_config(ShaderType type, const uint8_t* record, size_t size, uint32_t first,
                         const CachedRowOptions& options, CachedRowStats& stats) {
  if (g_sink) {
    g_sink(type, record, size, first);
    ++stats.queued;
    return;
  }
  const uint64_t handle = pipeline_handle(type, record, size);
  const CachedEntryState state = admit_cached_pipeline(handle, options.touch != 0, options.pin != 0);
  if (state == CachedEntryState::Ready) return;
  if (state == CachedEntryState::Absent) {
    PipelineCreator creator;
    if (type == 1) {
      creator = make_creator<gx::PipelineConfig>(record, create_gx);
    } else if (type == 0) {
      creator = make_creator<clear::PipelineConfig>(record, create_clear);
    } else {
      return;  // particle-effect and water pipelines have no builder in this build
    }
    request_pipeline(type, record, size, std::move(creator), PipelineMode::Background, first,
                     options.off_draw_thread != 0);
    ++stats.queued;
    return;
  }
  if (options.promote != 0 && promote_background_pipeline(handle, stats.promoted)) ++stats.promoted;
}

// ---- Database -----------------------------------------------------------------------------------

std::string pipeline_cache_db_path() {
  const char* folder = kit_config().cacheFolder;
  if (folder == nullptr || folder[0] == '\0') return {};
  return path_to_utf8(path_from_utf8(folder) / "pipeline_cache.db");
}

bool open_pipeline_cache_db() {
  if (g_disabled.load()) return false;
  if (g_db != nullptr) return true;
  g_db_path = pipeline_cache_db_path();
  if (g_db_path.empty()) {
    // No cache folder: the run keeps no pipeline cache.
    g_disabled.store(true);
    return false;
  }
  ruvive::create_directory(path_from_utf8(g_db_path).parent_path());
  sqlite3* db = nullptr;
  if (open_cache_database(g_db_path, db, kLog, true) != SQLITE_OK) {
    kLog.error("Failed to open pipeline cache database {}", g_db_path);
    disable_pipeline_cache();
    return false;
  }
  g_db = db;
  if (!exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;")) return fail_open("Failed to set pipeline cache pragmas: {}");
  {
    ScopedTransaction tx(g_db, kLog);
    if (!tx.begin("BEGIN IMMEDIATE")) {
      kLog.error("Failed to begin pipeline cache schema transaction");
      disable_pipeline_cache();
      return false;
    }
    bool current = false;
    bool failed = false;
    if (!exec("CREATE TABLE IF NOT EXISTS ruvive_schema(value INTEGER);")) {
      kLog.error("Failed to create pipeline cache schema table: {}", errmsg());
      failed = true;
    } else if (exec_with_row_callback(g_db, fmt::format("SELECT 1 FROM ruvive_schema WHERE value = {}", kPipelineCacheSchema),
                               current) != SQLITE_OK) {
      kLog.error("Failed to read pipeline cache schema version: {}", errmsg());
      failed = true;
    } else if (!current) {
      const std::string script = fmt::format(
          "DROP TABLE IF EXISTS pipeline_use;"
          "DROP TABLE IF EXISTS pipeline_cache;"
          "CREATE TABLE pipeline_cache (type INTEGER NOT NULL, hash INTEGER NOT NULL, config_version INTEGER NOT NULL, "
          "config_size INTEGER NOT NULL, config BLOB NOT NULL, first_frame_used INTEGER NOT NULL, "
          "PRIMARY KEY (type, hash));"
          "CREATE INDEX pipeline_cache_load_order_idx ON pipeline_cache(type, config_version, first_frame_used);"
          "DELETE FROM ruvive_schema;"
          "INSERT INTO ruvive_schema(value) VALUES ({});",
          kPipelineCacheSchema);
      if (!exec(script.c_str())) {
        kLog.error("Failed to initialize pipeline cache schema: {}", errmsg());
        failed = true;
      }
    }
    if (failed) {
      tx.rollback();  // before the connection closes
      disable_pipeline_cache();
      return false;
    }
    tx.commit();
  }
  if (!purge_old_gx_layout()) {
    disable_pipeline_cache();
    return false;
  }
  if (!exec("CREATE TABLE IF NOT EXISTS pipeline_use (  context INTEGER NOT NULL,  hash INTEGER NOT NULL,  PRIMARY "
            "KEY (context, hash)) WITHOUT ROWID;CREATE INDEX IF NOT EXISTS pipeline_cache_hash_idx ON "
            "pipeline_cache(hash);")) {
    return fail_open("Failed to create pipeline use table: {}");
  }
  if (!prepare("SELECT type, config_version, config, first_frame_used FROM pipeline_cache WHERE type = ? AND "
               "config_version = ? ORDER BY first_frame_used ASC, rowid ASC",
               g_load)) {
    return fail_open("Failed to prepare pipeline cache load statement: {}");
  }
  if (!prepare("INSERT OR IGNORE INTO pipeline_use (context, hash) VALUES (?, ?)", g_use_insert) ||
      !prepare("SELECT p.type, p.config_version, p.config, p.first_frame_used FROM pipeline_use u JOIN pipeline_cache "
               "p ON p.hash = u.hash WHERE u.context = ? ORDER BY p.first_frame_used",
               g_context_rows) ||
      !prepare("SELECT p.type, p.config_version, p.config, p.first_frame_used FROM pipeline_cache p WHERE p.hash IN "
               "(SELECT hash FROM pipeline_use WHERE context > 1 GROUP BY hash HAVING COUNT(*) >= 3) ORDER BY "
               "p.first_frame_used",
               g_shared_rows) ||
      !prepare("SELECT p.type, p.config_version, p.config, p.first_frame_used FROM pipeline_cache p WHERE p.hash IN "
               "(SELECT hash FROM pipeline_use WHERE context BETWEEN ?1 AND ?2) ORDER BY p.first_frame_used",
               g_world_rows)) {
    return fail_open("Failed to prepare pipeline use statements: {}");
  }
  if (!prepare("INSERT INTO pipeline_cache (type, hash, config_version, config_size, config, first_frame_used) VALUES "
               "(?, ?, ?, ?, ?, ?) ON CONFLICT(type, hash) DO UPDATE SET config_version = excluded.config_version, "
               "config_size = excluded.config_size, config = excluded.config, first_frame_used = "
               "MIN(pipeline_cache.first_frame_used, excluded.first_frame_used)",
               g_upsert)) {
    return fail_open("Failed to prepare pipeline cache upsert statement: {}");
  }
  g_open.store(true);
  seed_pipeline_cache();
  return !g_disabled.load();
}

void prune_pipeline_cache() {
  if (!open_pipeline_cache_db()) return;
  static constexpr struct {
    uint32_t type, version;
    const char* error;
  } kPrunes[] = {{0, 5, "Failed to prune clear pipeline cache rows: {}"},
                 {1, 16, "Failed to prune GX pipeline cache rows: {}"},
                 {3, 1, "Failed to prune VFX pipeline cache rows: {}"},
                 {4, 1, "Failed to prune water pipeline cache rows: {}"}};
  for (const auto& prune : kPrunes) {
    if (!exec(fmt::format("DELETE FROM pipeline_cache WHERE type = {} AND config_version < {}", prune.type,
                          prune.version)
                  .c_str())) {
      kLog.error(fmt::runtime(prune.error), errmsg());
      disable_pipeline_cache();
      return;
    }
  }
  if (!exec("DELETE FROM pipeline_use WHERE hash NOT IN (SELECT hash FROM pipeline_cache)")) {
    kLog.error("Failed to prune pipeline use rows: {}", errmsg());
    disable_pipeline_cache();
  }
}

uint64_t load_pipeline_rows(ShaderType type, uint32_t config_version) {
  if (!open_pipeline_cache_db()) return 0;
  if (sqlite3_bind_int(g_load, 1, int(type & 0xFF)) != SQLITE_OK) {
    kLog.error("Failed to bind pipeline cache load type: {}", errmsg());
    disable_pipeline_cache();
    return 0;
  }
  if (sqlite3_bind_int(g_load, 2, int(config_version)) != SQLITE_OK) {
    kLog.error("Failed to bind pipeline cache load config version: {}", errmsg());
    disable_pipeline_cache();
    return 0;
  }
  CachedRowStats stats;
  const bool ok = read_rows(g_load, CachedRowOptions{}, stats);
  if ((type & 0xFF) == 1) {
    kLog.info("pipeline cache: skipped {} incompatible GX rows", stats.skipped);
    if (kit_config().skipPbrPipelines) {
      const char* reason = kit_config().skipPbrReason;
      kLog.info("pipeline cache: {} PBR rows skipped ({})", stats.pbr_skipped,
                reason != nullptr && reason[0] != '\0' ? reason : "no PBR");
    }
  }
  if (!ok) disable_pipeline_cache();
  return stats.rows;
}

bool load_context_rows(uint64_t context, const CachedRowOptions& options, CachedRowStats& stats) {
  stats = CachedRowStats{};
  if (!g_open.load() || g_db == nullptr) return false;
  sqlite3_stmt* statement = is_world_context(context) ? g_world_rows : g_context_rows;
  int rc = sqlite3_bind_int64(statement, 1,
                              static_cast<sqlite3_int64>(is_world_context(context) ? context & ~0xFFFFFFFFull : context));
  if (rc == SQLITE_OK && statement == g_world_rows) rc = sqlite3_bind_int64(statement, 2, sqlite3_int64(context));
  if (rc != SQLITE_OK) {
    kLog.error("Failed to bind pipeline use context: {}", errmsg());
    sqlite3_clear_bindings(statement);
    return false;
  }
  return read_rows(statement, options, stats);
}

bool upsert_pipeline_row(const PipelineRow& row) {
  if (g_upsert == nullptr) return false;
  static constexpr const char* kBindErrors[] = {
      "Failed to bind pipeline cache type: {}",        "Failed to bind pipeline cache hash: {}",
      "Failed to bind pipeline cache config version: {}", "Failed to bind pipeline cache config size: {}",
      "Failed to bind pipeline cache config blob: {}", "Failed to bind pipeline cache first-frame-used: {}"};
  const int results[] = {
      sqlite3_bind_int(g_upsert, 1, row.type),
      sqlite3_bind_int64(g_upsert, 2, static_cast<sqlite3_int64>(row.hash)),
      sqlite3_bind_int(g_upsert, 3, static_cast<int>(row.config_version)),
      sqlite3_bind_int(g_upsert, 4, static_cast<int>(row.config.size())),
      sqlite3_bind_blob(g_upsert, 5, row.config.empty() ? "" : static_cast<const void*>(row.config.data()),
                        static_cast<int>(row.config.size()), SQLITE_TRANSIENT),
      sqlite3_bind_int64(g_upsert, 6, static_cast<sqlite3_int64>(row.first_frame_used))};
  for (size_t i = 0; i < 6; ++i) {
    if (results[i] == SQLITE_OK) continue;
    kLog.error(fmt::runtime(kBindErrors[i]), errmsg());
    check_pipeline_cache_damage();
    sqlite3_reset(g_upsert);
    sqlite3_clear_bindings(g_upsert);
    return false;
  }
  const int rc = sqlite3_step(g_upsert);
  if (rc != SQLITE_DONE) {
    kLog.error("Failed to upsert pipeline cache row: {}", errmsg());
    check_pipeline_cache_damage();
  }
  sqlite3_reset(g_upsert);
  sqlite3_clear_bindings(g_upsert);
  return rc == SQLITE_DONE;
}

bool insert_pipeline_use(uint64_t context, uint64_t handle) {
  if (g_use_insert == nullptr) return false;
  bool ok = sqlite3_bind_int64(g_use_insert, 1, static_cast<sqlite3_int64>(context)) == SQLITE_OK &&
            sqlite3_bind_int64(g_use_insert, 2, static_cast<sqlite3_int64>(handle)) == SQLITE_OK;
  if (ok) ok = sqlite3_step(g_use_insert) == SQLITE_DONE;
  if (!ok) {
    kLog.error("Failed to insert pipeline use row: {}", errmsg());
    check_pipeline_cache_damage();
  }
  sqlite3_reset(g_use_insert);
  sqlite3_clear_bindings(g_use_insert);
  return ok;
}

void check_pipeline_cache_damage() {
  if (has_damage_code(g_db)) g_damaged.exchange(true);
}

uint64_t hash_gx_pipeline_config(const void* config, uint64_t seed) {
  // The dispatching form: the widest vectors the processor has, the same value.
  return XXH3_64bits_withSeed_dispatch(config, kGxConfigSize, seed);
}

sqlite3* pipeline_cache_connection() { return g_db; }

// ---- Writer -------------------------------------------------------------------------------------

bool table_mutex_held_by_caller() { return t_table_mutex_held; }
void note_table_mutex_held(bool held) { t_table_mutex_held = held; }
bool pipeline_cache_disabled() { return g_disabled.load(); }

namespace {
std::atomic<uint64_t> g_use_calls{0};
}

uint64_t recorded_pipeline_use_calls() { return g_use_calls.load(); }
void clear_pipeline_cache_records() { g_use_calls.store(0); }

void record_pipeline_use(uint64_t handle) {
  check_lock_order("record_pipeline_use");
  g_use_calls.fetch_add(1);
  if (g_disabled.load() || !g_open.load()) return;
  const uint64_t context = pipeline_context();
  {
    std::lock_guard lock(g_use_mutex);
    if (g_use_set.size() >= kUseSetLimit) g_use_set.clear();
    if (!g_use_set.insert({context, handle}).second) return;
  }
  if (context == 0) pin_pipeline(handle);
  {
    std::lock_guard lock(g_writer_mutex);
    g_use_queue.emplace_back(context, handle);
  }
  g_writer_cv.notify_one();
}

void queue_row_write(PipelineRow row) {
  check_lock_order("queue_row_write");
  if (g_disabled.load() || !g_open.load()) return;
  {
    std::lock_guard lock(g_writer_mutex);
    g_row_queue.push_back(std::move(row));
  }
  g_writer_cv.notify_one();
}

namespace {

void pipeline_cache_writer() {
  for (;;) {
    std::deque<PipelineRow> rows;
    std::deque<std::pair<uint64_t, uint64_t>> uses;
    std::deque<uint64_t> prefetches;
    bool stopping = false;
    {
      std::unique_lock lock(g_writer_mutex);
      g_writer_cv.wait(lock, [] {
        return g_writer_stop || !g_row_queue.empty() || !g_use_queue.empty() || !g_prefetch_queue.empty();
      });
      if (g_writer_stop && g_row_queue.empty() && g_use_queue.empty()) return;
      rows.swap(g_row_queue);
      uses.swap(g_use_queue);
      prefetches.swap(g_prefetch_queue);
      stopping = g_writer_stop;
    }
    bool failed = false;
    if (!rows.empty() || !uses.empty()) {
      ScopedTransaction tx(g_db, kLog);
      if (!tx.begin("BEGIN IMMEDIATE")) {
        kLog.error("Failed to begin pipeline cache write transaction");
        failed = true;
      } else {
        for (const PipelineRow& row : rows) {
          if (!upsert_pipeline_row(row)) {
            failed = true;
            break;
          }
        }
        for (size_t i = 0; !failed && i < uses.size(); ++i) failed = !insert_pipeline_use(uses[i].first, uses[i].second);
        if (!failed && !tx.commit()) {
          // The batch is lost; the scope end rolls it back.
        }
      }
    }
    if (!stopping && !failed) {
      bool first = true;
      for (uint64_t context : prefetches) {
        bool ok = true;
        const uint64_t queued = prefetch_context_rows(context, first, ok);
        first = false;
        note_prefetch(queued);
        if (!ok) {
          failed = true;
          break;
        }
      }
    }
    if (failed) {
      disable_pipeline_cache();
      return;
    }
  }
}

}  // namespace

void start_pipeline_cache_writer() {
  if (!open_pipeline_cache_db()) return;
  if (g_writer.joinable()) return;
  {
    std::lock_guard lock(g_writer_mutex);
    g_writer_stop = false;
  }
  g_writer = std::thread(pipeline_cache_writer);
}

void stop_pipeline_cache_writer() {
  if (g_writer.joinable()) {
    {
      std::lock_guard lock(g_writer_mutex);
      g_writer_stop = true;
    }
    g_writer_cv.notify_all();
    if (g_writer.get_id() == std::this_thread::get_id()) {
      g_writer.detach();
    } else {
      g_writer.join();
    }
  }
  std::lock_guard lock(g_writer_mutex);
  g_row_queue.clear();
  g_use_queue.clear();
  g_prefetch_queue.clear();
}

void disable_pipeline_cache() {
  g_disabled.store(true);
  check_pipeline_cache_damage();
  close_connection();
  if (g_damaged.exchange(false)) {
    kLog.warn("Pipeline cache is damaged; deleting it");
    delete_cache_database(g_db_path, kLog);
  }
}

void close_pipeline_cache() {
  stop_pipeline_cache_writer();
  check_pipeline_cache_damage();
  close_connection();
  if (g_damaged.exchange(false)) {
    kLog.warn("Pipeline cache is damaged; deleting it");
    delete_cache_database(g_db_path, kLog);
  }
  g_disabled.store(false);
  std::lock_guard lock(g_use_mutex);
  g_use_set.clear();
}

void reset_pipeline_cache_for_testing() {
  close_pipeline_cache();
  std::lock_guard lock(g_writer_mutex);
  g_prefetch_map.clear();
}

void set_cached_row_sink_for_testing(CachedRowSink sink) { g_sink = std::move(sink); }

// ---- Start-up load and prefetch -----------------------------------------------------------------

size_t load_cached_rows_at_startup() {
  if (!open_pipeline_cache_db()) return 0;
  prune_pipeline_cache();
  if (g_disabled.load()) return 0;
  set_pipeline_idle_eviction(kit_config().pipelineEvictFrames);
  request_pipeline_eviction(-1);
  if (!kit_config().lazyPipelines) {
    size_t rows = 0;
    for (const auto& [type, version] : {std::pair{0u, 5u}, {1u, 16u}, {3u, 1u}, {4u, 1u}}) {
      rows += load_pipeline_rows(type, version);
    }
    return rows;
  }
  std::vector<uint64_t> known;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(g_db, "SELECT hash FROM pipeline_cache", -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) known.push_back(uint64_t(sqlite3_column_int64(statement, 0)));
  }
  sqlite3_finalize(statement);
  add_known_pipelines(known);
  CachedRowStats global, frontend;
  CachedRowOptions pinned;
  pinned.touch = 1;
  pinned.pin = 1;
  bool ok = load_context_rows(0, pinned, global);
  CachedRowOptions touch;
  touch.touch = 1;
  if (ok) ok = load_context_rows(1, touch, frontend);
  if (!ok) {
    disable_pipeline_cache();
    return 0;
  }
  PipelineCacheStats stats;
  pipeline_stats(&stats);
  kLog.info("pipeline cache: lazy, {} rows known; queued {} global (pinned) and {} frontend in the background",
            stats.known, global.queued, frontend.queued);
  return 0;
}

void prefetch_pipeline_context(uint64_t context) {
  if (!kit_config().lazyPipelines || g_disabled.load() || !g_open.load() || !pipeline_workers_running()) return;
  const uint32_t frame = pipeline_manager_frame();
  {
    std::lock_guard lock(g_writer_mutex);
    if (g_writer_stop || !g_writer.joinable()) return;
    auto [it, inserted] = g_prefetch_map.try_emplace(context, frame);
    if (!inserted) {
      if (frame - it->second < 600) return;
      it->second = frame;
    }
    g_prefetch_queue.push_back(context);
  }
  g_writer_cv.notify_one();
}

uint64_t prefetch_context_rows(uint64_t context, bool first, bool& ok) {
  CachedRowOptions options;
  options.off_draw_thread = 1;
  options.touch = 1;
  options.promote = is_world_context(context) ? 0 : 1;
  CachedRowStats a, b;
  const bool read = load_context_rows(context, options, a);
  if (!read) ok = false;
  if (first && read) {
    CachedRowOptions shared;
    shared.off_draw_thread = 1;
    if (!read_rows(g_shared_rows, shared, b)) ok = false;
  }
  kLog.info("pipeline cache: prefetch context {:x}: {} rows, {} queued, {} promoted; shared {} rows, {} queued", context,
            a.rows, a.queued, a.promoted, b.rows, b.queued);
  return a.queued + b.queued;
}

}  // namespace ruvive::gfx

namespace {
std::atomic<std::uint32_t> gTrimFrames{0};
}  // namespace

void RequestPipelineTrim(std::uint32_t frames) {
  gTrimFrames.store(frames);
  ruvive::gfx::request_pipeline_eviction(static_cast<std::int32_t>(frames));
}
std::uint32_t PendingPipelineTrim() { return gTrimFrames.load(); }
