// Pipeline cache seeds: the database carried in the program (or lying in the resource folder) and
// the edition's own seed, merged into the cache at every open. Seeds are read through a
// read-only file system of our own over SDL streams, so an in-memory seed needs no file.
#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_stdinc.h>
#include <sqlite3.h>

#include <cstring>
#include <mutex>
#include <string>

#include "gfx/pipeline_cache.hpp"
#include "gfx/sqlite_cache.hpp"
#include "gx/pipeline_config.hpp"
#include "kit_config.hpp"
#include "log.hpp"
#include "webgpu/gpu/gpu.hpp"
#include "webgpu/surface_gates.hpp"

namespace ruvive::gfx {

namespace {
constexpr LogModule kLog{"ruvive::gfx::pipeline_cache"};
constexpr const char* kVfsName = "ruvive_pipeline_cache_sdl_vfs";
constexpr const char* kInitialSeed = ":embedded-initial-pipeline-cache:";
constexpr const char* kExtraSeed = ":embedded-skyharrow-pipeline-cache:";
constexpr size_t kGxShadowPass = 2780;

struct SeedFile {
  sqlite3_file base;
  SDL_IOStream* stream;
};

int seed_close(sqlite3_file* file) {
  auto* seed = reinterpret_cast<SeedFile*>(file);
  if (seed->stream != nullptr) SDL_CloseIO(seed->stream);
  seed->stream = nullptr;
  seed->base.pMethods = nullptr;
  return SQLITE_OK;
}

int seed_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  auto* seed = reinterpret_cast<SeedFile*>(file);
  if (amount < 0 || offset < 0 || seed->stream == nullptr) return SQLITE_IOERR_READ;
  if (SDL_SeekIO(seed->stream, offset, SDL_IO_SEEK_SET) != offset) return SQLITE_IOERR_SEEK;
  if (amount == 0) return SQLITE_OK;
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t total = 0;
  while (total < amount) {
    const size_t n = SDL_ReadIO(seed->stream, out + total, size_t(amount - total));
    if (n == 0) {
      if (SDL_GetIOStatus(seed->stream) == SDL_IO_STATUS_EOF) {
        std::memset(out + total, 0, size_t(amount - total));
        return SQLITE_IOERR_SHORT_READ;
      }
      return SQLITE_IOERR_READ;
    }
    total += int64_t(n);
    if (total > 2147483647) return SQLITE_IOERR_READ;
  }
  return SQLITE_OK;
}

int seed_write(sqlite3_file*, const void*, int, sqlite3_int64) { return SQLITE_READONLY; }
int seed_truncate(sqlite3_file*, sqlite3_int64) { return SQLITE_READONLY; }
int seed_sync(sqlite3_file*, int) { return SQLITE_OK; }

int seed_file_size(sqlite3_file* file, sqlite3_int64* size) {
  auto* seed = reinterpret_cast<SeedFile*>(file);
  if (seed->stream == nullptr || size == nullptr) return SQLITE_IOERR_FSTAT;
  const Sint64 n = SDL_GetIOSize(seed->stream);
  if (n < 0) return SQLITE_IOERR_FSTAT;
  *size = n;
  return SQLITE_OK;
}

int seed_lock(sqlite3_file*, int) { return SQLITE_OK; }
int seed_check_reserved(sqlite3_file*, int* out) {
  if (out != nullptr) *out = 0;
  return SQLITE_OK;
}
int seed_file_control(sqlite3_file*, int op, void* arg) {
  if (op == SQLITE_FCNTL_LOCKSTATE || op == SQLITE_FCNTL_HAS_MOVED) {
    if (arg != nullptr) *static_cast<int*>(arg) = 0;
    return SQLITE_OK;
  }
  if (op == SQLITE_FCNTL_SIZE_HINT) return SQLITE_OK;
  return SQLITE_NOTFOUND;
}
int seed_sector_size(sqlite3_file*) { return 4096; }
int seed_device_characteristics(sqlite3_file*) {
  return SQLITE_IOCAP_IMMUTABLE | SQLITE_IOCAP_UNDELETABLE_WHEN_OPEN;
}

const sqlite3_io_methods kSeedMethods = {
    1,          seed_close,     seed_read,         seed_write,       seed_truncate,
    seed_sync,  seed_file_size, seed_lock,         seed_lock,        seed_check_reserved,
    seed_file_control, seed_sector_size, seed_device_characteristics,
};

sqlite3_vfs* default_vfs(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

SDL_IOStream* open_seed_stream(const char* name) {
  const RuviveConfig& config = kit_config();
  if (std::strcmp(name, kInitialSeed) == 0) {
    if (config.pipelineCacheSeed.data == nullptr || config.pipelineCacheSeed.size == 0) return nullptr;
    return SDL_IOFromConstMem(config.pipelineCacheSeed.data, size_t(config.pipelineCacheSeed.size));
  }
  if (std::strcmp(name, kExtraSeed) == 0) {
    if (config.extraPipelineCache.data == nullptr || config.extraPipelineCache.size == 0) return nullptr;
    return SDL_IOFromConstMem(config.extraPipelineCache.data, size_t(config.extraPipelineCache.size));
  }
  return SDL_IOFromFile(name, "rb");
}

int vfs_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto* seed = reinterpret_cast<SeedFile*>(file);
  seed->base.pMethods = nullptr;
  seed->stream = nullptr;
  if ((flags & (SQLITE_OPEN_READONLY | SQLITE_OPEN_READWRITE)) != SQLITE_OPEN_READONLY || name == nullptr) {
    return SQLITE_CANTOPEN;
  }
  seed->stream = open_seed_stream(name);
  if (seed->stream == nullptr) return SQLITE_CANTOPEN;
  seed->base.pMethods = &kSeedMethods;
  if (out_flags != nullptr) *out_flags = SQLITE_OPEN_READONLY;
  return SQLITE_OK;
}

int vfs_delete(sqlite3_vfs*, const char*, int) { return SQLITE_READONLY; }

int vfs_access(sqlite3_vfs*, const char* name, int check, int* result) {
  if (result == nullptr) return SQLITE_IOERR_ACCESS;
  *result = 0;
  if (name != nullptr && (check == SQLITE_ACCESS_EXISTS || check == SQLITE_ACCESS_READ)) {
    if (SDL_IOStream* stream = SDL_IOFromFile(name, "rb")) {
      SDL_CloseIO(stream);
      *result = 1;
    }
  }
  return SQLITE_OK;
}

int vfs_full_path(sqlite3_vfs*, const char* name, int size, char* out) {
  if (size <= 0 || name == nullptr || out == nullptr) return SQLITE_CANTOPEN;
  sqlite3_snprintf(size, out, "%s", name);
  return SQLITE_OK;
}

void* vfs_dl_open(sqlite3_vfs*, const char*) { return nullptr; }
void vfs_dl_error(sqlite3_vfs*, int size, char* out) {
  if (out != nullptr && size > 0) sqlite3_snprintf(size, out, "Dynamic loading is unsupported");
}
void (*vfs_dl_sym(sqlite3_vfs*, void*, const char*))(void) { return nullptr; }
void vfs_dl_close(sqlite3_vfs*, void*) {}

int vfs_randomness(sqlite3_vfs* vfs, int size, char* out) {
  sqlite3_vfs* base = default_vfs(vfs);
  if (base != nullptr && base->xRandomness != nullptr) return base->xRandomness(base, size, out);
  if (out != nullptr && size > 0) std::memset(out, 0, size_t(size));
  return size;
}

int vfs_sleep(sqlite3_vfs* vfs, int microseconds) {
  sqlite3_vfs* base = default_vfs(vfs);
  if (base != nullptr && base->xSleep != nullptr) return base->xSleep(base, microseconds);
  return microseconds;
}

int vfs_current_time(sqlite3_vfs* vfs, double* out) {
  sqlite3_vfs* base = default_vfs(vfs);
  if (base != nullptr && base->xCurrentTime != nullptr) return base->xCurrentTime(base, out);
  *out = 2440587.5;
  return SQLITE_OK;
}

int vfs_last_error(sqlite3_vfs*, int, char*) { return 0; }

sqlite3_vfs g_vfs = {
    1, int(sizeof(SeedFile)), 4096, nullptr, kVfsName, nullptr, vfs_open, vfs_delete, vfs_access, vfs_full_path,
    vfs_dl_open, vfs_dl_error, vfs_dl_sym, vfs_dl_close, vfs_randomness, vfs_sleep, vfs_current_time, vfs_last_error,
};

std::string join_base(const char* base, const std::string& name) {
  if (base == nullptr || base[0] == '\0') return name;
  std::string out = base;
  if (out.back() != '/' && out.back() != '\\') out += '/';
  return out + name;
}

// A seed's tables must be tables: a view (or anything else under those names) could run queries
// of its own choosing against the cache's data.
bool seed_tables_are_tables(sqlite3* seed) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(seed,
                         "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('pipeline_cache', 'pipeline_use', "
                         "'ruvive_schema') AND type <> 'table'",
                         -1, &statement, nullptr) != SQLITE_OK) {
    return false;
  }
  const bool ok = sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int(statement, 0) == 0;
  sqlite3_finalize(statement);
  return ok;
}

// The validator's verdict on a seed's GX row (the row itself is not changed).
bool seed_gx_row_valid(const PipelineRow& row) {
  if (row.type != 1) return true;
  if (row.config_version != kGxConfigVersion || row.config.size() != kGxConfigSize) return false;
  gx::PipelineConfig config;
  std::memcpy(&config, row.config.data(), sizeof config);
  if (config.version != kGxConfigVersion) return false;
  gx::ShaderConfig shader = config.shaderConfig;
  if (!gx::canonicalize_shader_config(shader)) return false;
  return gx::validate_pipeline_config(config).empty();
}

}  // namespace

bool register_seed_vfs() {
  static std::once_flag once;
  static bool registered = false;
  std::call_once(once, [] {
    g_vfs.pAppData = sqlite3_vfs_find(nullptr);
    registered = sqlite3_vfs_register(&g_vfs, 0) == SQLITE_OK;
  });
  return registered;
}

std::string initial_seed_name() {
  const RuviveConfig& config = kit_config();
  if (config.pipelineCacheSeed.data != nullptr && config.pipelineCacheSeed.size != 0) return kInitialSeed;
  return join_base(config.resourceFolder, "initial_pipeline_cache.db");
}

std::string skyharrow_seed_name() {
  const RuviveConfig& config = kit_config();
  if (config.extraPipelineCache.data != nullptr && config.extraPipelineCache.size != 0) return kExtraSeed;
  if (config.extraPipelineCachePath != nullptr && config.extraPipelineCachePath[0] != '\0') {
    return join_base(config.resourceFolder, config.extraPipelineCachePath);
  }
  return {};
}

sqlite3* open_pipeline_seed(const std::string& name) {
  if (!register_seed_vfs()) {
    kLog.warn("Failed to register SDL pipeline cache seed VFS");
    return nullptr;
  }
  sqlite3* seed = nullptr;
  if (sqlite3_open_v2(name.c_str(), &seed, SQLITE_OPEN_READONLY | SQLITE_OPEN_PRIVATECACHE, kVfsName) != SQLITE_OK) {
    sqlite3_close_v2(seed);
    kLog.info("No bundled initial pipeline cache found at '{}'", name);
    return nullptr;
  }
  harden_connection(seed);
  bool found = false;
  if (exec_with_row_callback(seed, fmt::format("SELECT 1 FROM ruvive_schema WHERE value = {}", kPipelineCacheSchema),
                             found) != SQLITE_OK) {
    kLog.warn("Failed to read bundled pipeline cache schema from '{}': {}", name, sqlite3_errmsg(seed));
    sqlite3_close_v2(seed);
    return nullptr;
  }
  if (!found) {
    kLog.warn("Bundled pipeline cache '{}' does not use schema version {}", name, kPipelineCacheSchema);
    sqlite3_close_v2(seed);
    return nullptr;
  }
  if (!seed_tables_are_tables(seed)) {
    kLog.warn("Ignoring pipeline cache seed '{}': its tables are not plain tables", name);
    sqlite3_close_v2(seed);
    return nullptr;
  }
  return seed;
}

void seed_pipeline_cache() {
  if (kit_config().skipPipelineSeed || pipeline_cache_disabled() || pipeline_cache_connection() == nullptr) return;
  merge_pipeline_seed(initial_seed_name());
  const std::string extra = skyharrow_seed_name();
  if (!extra.empty() && !pipeline_cache_disabled()) merge_pipeline_seed(extra);
}

void merge_pipeline_seed(const std::string& name) {
  sqlite3* seed = open_pipeline_seed(name);
  if (seed == nullptr) return;
  int32_t epoch = 0;
  if (exec_with_row_callback(seed, "PRAGMA user_version;", epoch) != SQLITE_OK) epoch = 0;
  if (epoch != 0 && epoch != int32_t(kGxLayoutEpoch)) {
    kLog.warn("Ignoring pipeline cache seed '{}': built for GX layout epoch {}, this build is at {} (tools/skyharrow_seed build)",
              name, epoch, kGxLayoutEpoch);
    sqlite3_close_v2(seed);
    return;
  }
  sqlite3_stmt* rows = nullptr;
  if (sqlite3_prepare_v2(seed, "SELECT type, hash, config_version, config_size, config, first_frame_used FROM pipeline_cache",
                         -1, &rows, nullptr) != SQLITE_OK) {
    kLog.warn("Failed to read bundled pipeline cache rows from '{}': {}", name, sqlite3_errmsg(seed));
    sqlite3_close_v2(seed);
    return;
  }
  sqlite3* cache = pipeline_cache_connection();
  bool failed = false, unreadable = false;
  uint64_t merged = 0, left_out = 0, skipped = 0;
  {
    ScopedTransaction tx(cache, kLog);
    if (!tx.begin("BEGIN IMMEDIATE")) {
      kLog.error("Failed to begin pipeline cache seed transaction");
      sqlite3_finalize(rows);
      sqlite3_close_v2(seed);
      disable_pipeline_cache();
      return;
    }
    int rc;
    while ((rc = sqlite3_step(rows)) == SQLITE_ROW) {
      const int type = sqlite3_column_int(rows, 0);
      const sqlite3_int64 hash = sqlite3_column_int64(rows, 1);
      const int version = sqlite3_column_int(rows, 2);
      const int size = sqlite3_column_int(rows, 3);
      const void* blob = sqlite3_column_blob(rows, 4);
      const int bytes = sqlite3_column_bytes(rows, 4);
      const sqlite3_int64 first = sqlite3_column_int64(rows, 5);
      if (uint32_t(type) > 255 || version < 0 || size < 0 || size != bytes || (blob == nullptr && size != 0) ||
          first < 0 || first > 4294967295LL) {
        ++skipped;
        continue;
      }
      PipelineRow row;
      row.type = static_cast<uint8_t>(type);
      row.hash = static_cast<uint64_t>(hash);
      row.config_version = static_cast<uint32_t>(version);
      if (size > 0) row.config.assign(static_cast<const uint8_t*>(blob), static_cast<const uint8_t*>(blob) + size);
      row.first_frame_used = static_cast<uint32_t>(first);
      if (epoch == int32_t(kGxLayoutEpoch)) {
        const int verdict = filter_skyharrow_seed_row(row);
        if (verdict == 1) {
          ++left_out;
          continue;
        }
        if (verdict == 2) {
          ++skipped;
          continue;
        }
      } else if (!seed_gx_row_valid(row)) {
        ++skipped;
        continue;
      }
      if (!upsert_pipeline_row(row)) {
        failed = true;
        break;
      }
      ++merged;
    }
    if (!failed && rc != SQLITE_DONE && rc != SQLITE_ROW) {
      kLog.warn("Failed while reading bundled pipeline cache rows from '{}': {}", name, sqlite3_errmsg(seed));
      unreadable = true;
    }
    if (!failed && !unreadable) {
      sqlite3_stmt* uses = nullptr;
      if (sqlite3_prepare_v2(seed, "SELECT context, hash FROM pipeline_use", -1, &uses, nullptr) == SQLITE_OK) {
        while ((rc = sqlite3_step(uses)) == SQLITE_ROW) {
          if (!insert_pipeline_use(uint64_t(sqlite3_column_int64(uses, 0)), uint64_t(sqlite3_column_int64(uses, 1)))) {
            failed = true;
            break;
          }
        }
        if (!failed && rc != SQLITE_DONE) {
          kLog.warn("Failed while reading bundled pipeline uses from '{}': {}", name, sqlite3_errmsg(seed));
          unreadable = true;
        }
      }
      sqlite3_finalize(uses);
    }
    if (!failed && !unreadable) tx.commit();
  }
  sqlite3_finalize(rows);
  sqlite3_close_v2(seed);
  if (failed) {
    disable_pipeline_cache();
    return;
  }
  if (unreadable) return;
  if (epoch == int32_t(kGxLayoutEpoch)) {
    kLog.info(
        "Seeded pipeline cache from Skyharrow's '{}' ({} rows merged at {}x MSAA, {} eye rows this device doesn't draw "
        "with left out, {} rows skipped)",
        name, merged, msaa_sample_count(), left_out, skipped);
  } else {
    kLog.info("Seeded pipeline cache from '{}' ({} rows merged, {} rows skipped)", name, merged, skipped);
  }
}

int filter_skyharrow_seed_row(PipelineRow& row) {
  if (row.type != 1 || row.config_version != kGxConfigVersion || row.config.size() != kGxConfigSize) return 2;
  gx::PipelineConfig config;
  std::memcpy(&config, row.config.data(), sizeof config);
  if (config.version != kGxConfigVersion) return 2;
  auto* bytes = reinterpret_cast<uint8_t*>(&config);
  if (config.shadowPass == 0) config.sampleCount = msaa_sample_count();
  if ((bytes[21] & 0x03) != 0 && !kit_config().pipelineCacheOption) return 1;
  if (!gx_config_fits_device(bytes)) return 1;
  const uint32_t shadow_pass = config.shadowPass;
  if (shadow_pass > 2 || (shadow_pass != 0 && (bytes[10] & 0x13) != 0x10)) return 1;
  if (bytes[11] != 0 && bytes[16] != 255 && !seed_device_lightmap_binding()) return 1;
  PipelineRow checked = row;
  std::memcpy(checked.config.data(), bytes, kGxConfigSize);
  if (!seed_gx_row_valid(checked)) return 2;
  row.config = std::move(checked.config);
  row.hash = hash_gx_pipeline_config(row.config.data(), 1);
  return 0;
}

}  // namespace ruvive::gfx
