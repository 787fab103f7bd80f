#include "webgpu/blob_cache.hpp"

#include <sqlite3.h>
#include <xxhash.h>
#include <zstd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "gfx/file_services.hpp"
#include "gfx/sqlite_cache.hpp"
#include "kit_config.hpp"
#include "log.hpp"

namespace ruvive::webgpu {

namespace {
constexpr LogModule kLog{"ruvive::gpu::cache"};
constexpr int kSchema = 4;
constexpr int64_t kAgedLaunches = 5;
constexpr uint64_t kAgedPruneBytes = 256ull * 1024 * 1024;
constexpr int kAgedBatch = 128;

using Key = std::array<uint8_t, 16>;

std::mutex g_mutex;  // guards everything below
sqlite3* g_db = nullptr;
sqlite3_stmt* g_select = nullptr;
sqlite3_stmt* g_replace = nullptr;
sqlite3_stmt* g_touch = nullptr;
int64_t g_launch = 0;
std::vector<Key> g_used;
std::vector<uint8_t> g_compressed;
bool g_damaged = false;
bool g_disabled = false;
std::string g_path;
BlobCacheCounters g_counters;

std::mutex g_worker_mutex;
std::condition_variable g_worker_cv;
bool g_worker_stop = false;
std::thread g_worker;

struct WorkerJoiner {
  ~WorkerJoiner();
} g_joiner;

const char* errmsg() { return g_db != nullptr ? sqlite3_errmsg(g_db) : "no connection"; }

Key hash_key(const void* key, size_t size) {
  const XXH128_hash_t h = XXH3_128bits(key, size);
  Key out;
  for (int i = 0; i < 8; ++i) {
    out[size_t(i)] = uint8_t(h.low64 >> (8 * i));
    out[size_t(8 + i)] = uint8_t(h.high64 >> (8 * i));
  }
  return out;
}

void check_damage() {
  if (gfx::has_damage_code(g_db)) g_damaged = true;
}

void finalize_statements() {
  for (sqlite3_stmt** s : {&g_select, &g_replace, &g_touch}) {
    sqlite3_finalize(*s);
    *s = nullptr;
  }
}

void close_damaged_blob_cache() {
  g_disabled = true;
  const bool damaged = g_damaged || gfx::has_damage_code(g_db);
  g_damaged = false;
  finalize_statements();
  if (g_db != nullptr) sqlite3_close_v2(g_db);
  g_db = nullptr;
  if (damaged) {
    kLog.warn("Dawn cache is damaged; deleting it");
    gfx::delete_cache_database(g_path, kLog);
  }
}

bool exec(const char* sql) { return sqlite3_exec(g_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Under the cache mutex.
std::optional<int64_t> query_int(const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(g_db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    kLog.error("Failed to prepare statement '{}': {}", sql, errmsg());
    return std::nullopt;
  }
  std::optional<int64_t> out;
  const int rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW) {
    out = sqlite3_column_int64(statement, 0);
  } else if (rc != SQLITE_DONE) {
    kLog.error("Failed to execute statement '{}': {}", sql, errmsg());
  }
  sqlite3_finalize(statement);
  return out;
}

std::optional<uint64_t> bytes_in_use() {
  const auto pages = query_int("PRAGMA page_count");
  const auto free = query_int("PRAGMA freelist_count");
  const auto size = query_int("PRAGMA page_size");
  if (!pages || !free || !size) return std::nullopt;
  const int64_t used = *pages - *free;
  return uint64_t(used < 0 ? 0 : used) * uint64_t(*size);
}

bool open_file() {
  sqlite3* db = nullptr;
  if (gfx::open_cache_database(g_path, db, kLog, false) != SQLITE_OK ||
      sqlite3_exec(db, "PRAGMA auto_vacuum=INCREMENTAL;", nullptr, nullptr, nullptr) != SQLITE_OK) {
    if (db != nullptr) {
      g_db = db;
      check_damage();
      sqlite3_close_v2(db);
      g_db = nullptr;
    }
    kLog.error("Failed to open database {}", g_path);
    return false;
  }
  g_db = db;
  return true;
}

bool ensure_schema() {
  gfx::ScopedTransaction tx(g_db, kLog);
  bool ok = tx.begin("BEGIN IMMEDIATE");
  if (!ok) kLog.error("Failed to open schema check transaction: {}", errmsg());
  if (ok && !exec("CREATE TABLE IF NOT EXISTS ruvive_schema(value INTEGER);")) {
    kLog.error("Failed to create schema table: {}", errmsg());
    ok = false;
  }
  bool current = false;
  if (ok && gfx::exec_with_row_callback(g_db, fmt::format("SELECT * FROM ruvive_schema WHERE value = {}", kSchema),
                                        current) != SQLITE_OK) {
    kLog.error("Failed to check schema table: {}", errmsg());
    ok = false;
  }
  if (ok && !current) {
    const std::string script = fmt::format(
        "DROP TABLE IF EXISTS cache;"
        "CREATE TABLE cache (key BLOB PRIMARY KEY NOT NULL, value BLOB NOT NULL, size INTEGER NOT NULL, compressed "
        "INTEGER NOT NULL, checksum INTEGER NOT NULL, last_used INTEGER NOT NULL);"
        "CREATE INDEX cache_last_used ON cache (last_used);"
        "DROP TABLE IF EXISTS ruvive_launch;"
        "CREATE TABLE ruvive_launch (value INTEGER NOT NULL);"
        "INSERT INTO ruvive_launch VALUES (0);"
        "DELETE FROM ruvive_schema;"
        "INSERT INTO ruvive_schema(value) VALUES ({});",
        kSchema);
    if (!exec(script.c_str())) {
      kLog.error("Failed to update schema: {}", errmsg());
      ok = false;
    }
  }
  if (ok) {
    std::optional<int64_t> launch;
    if (exec("UPDATE ruvive_launch SET value = value + 1;")) launch = query_int("SELECT value FROM ruvive_launch");
    if (!launch) {
      kLog.error("Failed to count the launch: {}", errmsg());
      ok = false;
    } else {
      g_launch = *launch;
    }
  }
  if (ok) {
    tx.commit();
    return true;
  }
  tx.rollback();
  kLog.error("Failed to validate schema");
  check_damage();
  return false;
}

bool open_blob_cache() {
  kLog.debug("SQLite version {}", sqlite3_libversion());
  const char* folder = kit_config().cacheFolder;
  if (folder == nullptr || folder[0] == '\0') return false;
  g_path = path_to_utf8(path_from_utf8(folder) / "dawn_cache.db");
  kLog.debug("Using dawn cache at {}", g_path);
  ruvive::create_directory(path_from_utf8(folder));
  if (!open_file()) return false;
  int64_t schema = 0;
  const auto count = query_int("SELECT COUNT(*) FROM sqlite_master WHERE name = 'ruvive_schema'");
  if (!count) {
    check_damage();
    return false;
  }
  if (*count != 0) {
    const auto value = query_int("SELECT COALESCE(MAX(value), 0) FROM ruvive_schema");
    if (!value) {
      check_damage();
      return false;
    }
    schema = *value;
  }
  if (schema != 0 && schema != kSchema) {
    kLog.info("Dawn cache schema {} is outdated; starting a new cache", schema);
    sqlite3_close_v2(g_db);
    g_db = nullptr;
    gfx::delete_cache_database(g_path, kLog);
    if (!open_file()) return false;
  }
  if (!exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;")) {
    kLog.error("Failed to set pragmas: {}", errmsg());
    return false;
  }
  if (!ensure_schema()) return false;
  const auto prepare = [](const char* sql, sqlite3_stmt*& out) {
    return sqlite3_prepare_v3(g_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &out, nullptr) == SQLITE_OK;
  };
  if (!prepare("SELECT value, size, compressed, checksum, last_used FROM cache WHERE key = ?", g_select) ||
      !prepare("REPLACE INTO cache (key, value, size, compressed, checksum, last_used) VALUES (?, ?, ?, ?, ?, ?)",
               g_replace) ||
      !prepare("UPDATE cache SET last_used = ? WHERE key = ?", g_touch)) {
    kLog.error("Failed to prepare statement: {}", errmsg());
    return false;
  }
  return true;
}

void worker_body() {
  {
    std::unique_lock lock(g_worker_mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    if (g_worker_cv.wait_until(lock, deadline, [] { return g_worker_stop; })) return;
  }
  prune_aged_blob_entries();
}

void start_blob_cache_worker() {
  if (g_worker.joinable()) return;
  {
    std::lock_guard lock(g_worker_mutex);
    g_worker_stop = false;
  }
  g_worker = std::thread(worker_body);
}

void stop_blob_cache_worker() {
  {
    std::lock_guard lock(g_worker_mutex);
    g_worker_stop = true;
  }
  g_worker_cv.notify_all();
  if (g_worker.joinable() && g_worker.get_id() != std::this_thread::get_id()) g_worker.join();
}

WorkerJoiner::~WorkerJoiner() { stop_blob_cache_worker(); }

bool worker_stopping() {
  std::lock_guard lock(g_worker_mutex);
  return g_worker_stop;
}

// Under the cache mutex.
bool ensure_blob_cache_open() {
  if (g_disabled) return false;
  if (g_damaged) {
    close_damaged_blob_cache();
    return false;
  }
  if (g_db != nullptr) return true;
  if (open_blob_cache()) {
    kLog.debug("SQLite cache init succeeded");
    if (kit_config().lazyPipelines) start_blob_cache_worker();
    return true;
  }
  const char* folder = kit_config().cacheFolder;
  if (folder != nullptr && folder[0] != '\0') kLog.error("SQLite DB init failed");
  close_damaged_blob_cache();
  return false;
}

void report(int rc) {
  if (rc != SQLITE_OK) kLog.error("SQLite operation failed: {}", errmsg());
}

}  // namespace

size_t blob_cache_load(const void* key, size_t key_size, void* value, size_t capacity) {
  std::lock_guard lock(g_mutex);
  if (!ensure_blob_cache_open()) return 0;
  gfx::ScopedTransaction tx(g_db, kLog);
  if (!tx.begin("BEGIN")) {
    kLog.error("Failed to open load transaction");
    return 0;
  }
  const Key hashed = hash_key(key, key_size);
  report(sqlite3_bind_blob(g_select, 1, hashed.data(), int(hashed.size()), SQLITE_TRANSIENT));
  const int rc = sqlite3_step(g_select);
  if (rc == SQLITE_DONE) {
    report(sqlite3_reset(g_select));
    ++g_counters.misses;
    return 0;
  }
  if (rc != SQLITE_ROW) {
    kLog.error("Looking up cache key failed: {}", errmsg());
    check_damage();
    sqlite3_reset(g_select);
    ++g_counters.misses;
    return 0;
  }
  const auto* stored = static_cast<const uint8_t*>(sqlite3_column_blob(g_select, 0));
  const int stored_bytes = sqlite3_column_bytes(g_select, 0);
  const int64_t size = sqlite3_column_int64(g_select, 1);
  const bool compressed = sqlite3_column_int(g_select, 2) != 0;
  const auto checksum = static_cast<uint64_t>(sqlite3_column_int64(g_select, 3));
  const bool needs_touch = sqlite3_column_int64(g_select, 4) != g_launch;
  size_t result = 0;
  bool copied = false;
  const size_t stored_size = stored_bytes < 0 ? 0 : size_t(stored_bytes);
  if (checksum != XXH3_64bits(stored, stored_size)) {
    kLog.warn("Dropping a Dawn cache entry with a bad checksum");
  } else if (size <= 0 || uint64_t(size) > kBlobValueLimit) {
    kLog.warn("Dropping a Dawn cache entry with an impossible size {}", size);
  } else if (compressed && ZSTD_getFrameContentSize(stored, stored_size) != uint64_t(size)) {
    kLog.warn("Dropping a Dawn cache entry whose compressed size disagrees with its size {}", size);
  } else if (!compressed && stored_size != uint64_t(size)) {
    if (stored == nullptr) {
      kLog.error("Cache entry is missing raw value data");
    } else {
      kLog.warn("Dropping a Dawn cache entry whose stored size disagrees with its size {}", size);
    }
  } else if (value == nullptr || capacity != uint64_t(size)) {
    result = size_t(size);
  } else if (compressed) {
    const size_t n = ZSTD_decompress(value, capacity, stored, stored_size);
    if (ZSTD_isError(n)) {
      kLog.error("zstd decompression error: {}", ZSTD_getErrorName(n));
    } else if (n != capacity) {
      kLog.error("zstd decompression size mismatch: expected {}, got {}", capacity, n);
    } else {
      result = capacity;
      copied = true;
    }
  } else {
    std::memcpy(value, stored, capacity);
    result = capacity;
    copied = true;
  }
  sqlite3_reset(g_select);
  if (result == 0) {
    ++g_counters.misses;
  } else if (copied) {
    ++g_counters.hits;
  }
  if (copied) {
    g_used.push_back(hashed);
    if (needs_touch) {
      report(sqlite3_bind_int64(g_touch, 1, g_launch));
      report(sqlite3_bind_blob(g_touch, 2, hashed.data(), int(hashed.size()), SQLITE_TRANSIENT));
      if (sqlite3_step(g_touch) != SQLITE_DONE) {
        kLog.warn("Failed to mark a Dawn cache entry used: {}", errmsg());
        check_damage();
      } else {
        tx.commit();
      }
      sqlite3_reset(g_touch);
    }
  }
  return result;
}

void blob_cache_store(const void* key, size_t key_size, const void* value, size_t size) {
  std::lock_guard lock(g_mutex);
  if (size == 0 || size > kBlobValueLimit || value == nullptr) return;
  if (!ensure_blob_cache_open()) return;
  gfx::ScopedTransaction tx(g_db, kLog);
  if (!tx.begin("BEGIN IMMEDIATE")) {
    kLog.error("Failed to open store transaction");
    return;
  }
  const size_t bound = ZSTD_compressBound(size);
  if (ZSTD_isError(bound)) {
    kLog.error("Failed to calculate ZSTD_compressBound: {}", ZSTD_getErrorName(bound));
    return;
  }
  if (g_compressed.size() < bound) g_compressed.resize(bound, 0);
  const size_t packed = ZSTD_compress(g_compressed.data(), g_compressed.size(), value, size, 0);
  const bool use_packed = !ZSTD_isError(packed) && packed < size;
  if (ZSTD_isError(packed)) kLog.error("ZSTD compression error: {}", ZSTD_getErrorName(packed));
  const void* stored = use_packed ? static_cast<const void*>(g_compressed.data()) : value;
  const size_t stored_size = use_packed ? packed : size;
  const Key hashed = hash_key(key, key_size);
  report(sqlite3_bind_blob(g_replace, 1, hashed.data(), int(hashed.size()), SQLITE_TRANSIENT));
  report(sqlite3_bind_blob64(g_replace, 2, stored, stored_size, use_packed ? SQLITE_STATIC : SQLITE_TRANSIENT));
  report(sqlite3_bind_int64(g_replace, 3, sqlite3_int64(size)));
  report(sqlite3_bind_int(g_replace, 4, use_packed ? 1 : 0));
  report(sqlite3_bind_int64(g_replace, 5, static_cast<sqlite3_int64>(XXH3_64bits(stored, stored_size))));
  report(sqlite3_bind_int64(g_replace, 6, g_launch));
  if (sqlite3_step(g_replace) == SQLITE_DONE) {
    sqlite3_reset(g_replace);
    sqlite3_bind_null(g_replace, 2);
    sqlite3_bind_null(g_replace, 4);
    tx.commit();
    g_used.push_back(hashed);
    ++g_counters.stores;
  } else {
    kLog.error("Failed to insert row: {}", errmsg());
    check_damage();
    sqlite3_reset(g_replace);
    sqlite3_bind_null(g_replace, 2);
  }
}

void prune_unused_blob_entries() {
  std::lock_guard lock(g_mutex);
  // Lazily built runs visit few areas: their unused entries are the other areas' shaders.
  if (kit_config().lazyPipelines) return;
  if (!ensure_blob_cache_open()) return;
  if (g_used.empty()) {
    kLog.warn("Skipping Dawn cache prune because no cache keys were used");
    return;
  }
  gfx::ScopedTransaction tx(g_db, kLog);
  if (!tx.begin("BEGIN IMMEDIATE")) {
    kLog.error("Failed to open dawn cache prune transaction");
    return;
  }
  if (!exec("CREATE TEMP TABLE IF NOT EXISTS cache_keys_used (key BLOB PRIMARY KEY NOT NULL);DELETE FROM "
            "cache_keys_used;")) {
    kLog.error("Failed to prepare dawn cache prune key table: {}", errmsg());
    check_damage();
    return;
  }
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(g_db, "INSERT OR IGNORE INTO cache_keys_used (key) VALUES (?)", -1, &insert, nullptr) !=
      SQLITE_OK) {
    kLog.error("Failed to prepare dawn cache prune key insert: {}", errmsg());
    check_damage();
    return;
  }
  bool ok = true;
  for (const Key& key : g_used) {
    if (sqlite3_bind_blob(insert, 1, key.data(), int(key.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
      kLog.error("Failed to bind dawn cache prune key: {}", errmsg());
      ok = false;
    } else if (sqlite3_step(insert) != SQLITE_DONE) {
      kLog.error("Failed to insert dawn cache prune key: {}", errmsg());
      ok = false;
    }
    sqlite3_reset(insert);
    sqlite3_clear_bindings(insert);
    if (!ok) break;
  }
  sqlite3_finalize(insert);
  if (!ok) {
    check_damage();
    return;
  }
  const auto count = query_int("SELECT COUNT(*) FROM cache");
  if (!count) {
    check_damage();
    return;
  }
  if (!exec("DELETE FROM cache WHERE NOT EXISTS (  SELECT 1 FROM cache_keys_used WHERE cache_keys_used.key = "
            "cache.key)")) {
    kLog.error("Failed to prune dawn cache rows: {}", errmsg());
    check_damage();
    return;
  }
  const int64_t deleted = sqlite3_changes64(g_db);
  tx.commit();
  if (deleted == 0) {
    kLog.debug("Dawn cache prune completed; no stale entries found");
    return;
  }
  kLog.info("Pruned {} stale Dawn cache entries", deleted);
  if (*count != 0 && deleted * 100 >= *count * 25) {
    if (!exec("VACUUM;")) {
      kLog.warn("Failed to vacuum dawn cache after pruning: {}", errmsg());
      return;
    }
  }
  if (!exec("PRAGMA wal_checkpoint(TRUNCATE);")) kLog.warn("Failed to checkpoint dawn cache WAL: {}", errmsg());
}

void prune_aged_blob_entries() {
  const int64_t threshold = g_launch - kAgedLaunches;
  {
    std::lock_guard lock(g_mutex);
    if (g_db == nullptr) return;
    const auto count = query_int("SELECT COUNT(*) FROM cache");
    const auto recent = query_int(fmt::format("SELECT COUNT(*) FROM cache WHERE last_used > {}", threshold));
    const auto bytes = bytes_in_use();
    if (!count || !recent || !bytes) {
      check_damage();
      return;
    }
    kLog.info("Dawn cache: {} entries, {} used in the last {} launches, {:.1f} MiB", *count, *recent, kAgedLaunches,
              double(*bytes) / 1048576.0);
    if (*bytes <= kAgedPruneBytes) return;
  }
  int64_t total = 0;
  double last_mib = 0;
  for (;;) {
    if (worker_stopping()) break;
    std::lock_guard lock(g_mutex);
    if (g_db == nullptr) return;
    const auto bytes = bytes_in_use();
    if (!bytes) {
      check_damage();
      return;
    }
    last_mib = double(*bytes) / 1048576.0;
    if (*bytes <= kAgedPruneBytes) break;
    gfx::ScopedTransaction tx(g_db, kLog);
    if (!tx.begin("BEGIN IMMEDIATE")) return;
    if (!exec(fmt::format("DELETE FROM cache WHERE key IN (SELECT key FROM cache WHERE last_used <= {} ORDER BY "
                          "last_used LIMIT {})",
                          threshold, kAgedBatch)
                  .c_str())) {
      kLog.error("Failed to prune aged dawn cache rows: {}", errmsg());
      check_damage();
      return;
    }
    const int64_t deleted = sqlite3_changes64(g_db);
    tx.commit();
    if (deleted == 0) break;
    total += deleted;
  }
  if (total != 0) {
    kLog.info("Pruned {} Dawn cache entries unused in the last {} launches; {:.1f} MiB in use", total, kAgedLaunches,
              last_mib);
  }
  {
    std::lock_guard lock(g_mutex);
    if (g_db == nullptr) return;
    const auto mode = query_int("PRAGMA auto_vacuum");
    if (mode && *mode == 2) {
      uint64_t previous = std::numeric_limits<uint64_t>::max();
      for (;;) {
        if (worker_stopping()) break;
        const auto free = query_int("PRAGMA freelist_count");
        if (!free || *free == 0 || uint64_t(*free) >= previous) break;
        if (!exec("PRAGMA incremental_vacuum(1024);")) {
          kLog.warn("Failed to vacuum dawn cache: {}", errmsg());
          break;
        }
        previous = uint64_t(*free);
      }
    }
    if (!exec("PRAGMA wal_checkpoint(TRUNCATE);")) kLog.warn("Failed to checkpoint dawn cache WAL: {}", errmsg());
  }
}

std::optional<int64_t> blob_cache_query_int(const std::string& sql) {
  std::lock_guard lock(g_mutex);
  if (g_db == nullptr) return std::nullopt;
  return query_int(sql);
}

std::optional<uint64_t> blob_cache_bytes_in_use() {
  std::lock_guard lock(g_mutex);
  if (g_db == nullptr) return std::nullopt;
  return bytes_in_use();
}

void shutdown_blob_cache() {
  stop_blob_cache_worker();
  std::lock_guard lock(g_mutex);
  std::vector<uint8_t>().swap(g_compressed);
  std::vector<Key>().swap(g_used);
  if (g_damaged) {
    close_damaged_blob_cache();
    return;
  }
  finalize_statements();
  if (g_db != nullptr) report(sqlite3_close_v2(g_db));
  g_db = nullptr;
}

BlobCacheCounters blob_cache_counters() {
  std::lock_guard lock(g_mutex);
  return g_counters;
}

void reset_blob_cache_for_testing() {
  shutdown_blob_cache();
  std::lock_guard lock(g_mutex);
  g_disabled = false;
  g_damaged = false;
  g_counters = {};
}

}  // namespace ruvive::webgpu
