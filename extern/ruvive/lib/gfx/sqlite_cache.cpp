#include "gfx/sqlite_cache.hpp"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "gfx/file_services.hpp"

namespace ruvive::gfx {

namespace {

int quick_check_ok(void* accepted, int columns, char** values, char**) {
  if (columns == 1 && values[0] != nullptr && std::strcmp(values[0], "ok") == 0) {
    *static_cast<bool*>(accepted) = true;
    return 0;
  }
  *static_cast<bool*>(accepted) = false;
  return 1;  // stops the run: SQLITE_ABORT
}

int any_row(void* found, int, char**, char**) {
  *static_cast<bool*>(found) = true;
  return 0;
}

int first_integer(void* value, int columns, char** values, char**) {
  auto* out = static_cast<int32_t*>(value);
  *out = (columns < 1 || values[0] == nullptr) ? 0 : static_cast<int32_t>(std::strtol(values[0], nullptr, 10));
  return 0;
}

// One open attempt; 0 with an open connection, or the failure code with `damaged` set when the
// file showed damage.
int try_open(const std::string& path, sqlite3*& db, const LogModule& log, bool check, bool& damaged) {
  damaged = false;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                           nullptr);
  if (rc == SQLITE_OK) {
    harden_connection(db);
    if (!check) return SQLITE_OK;
    bool accepted = false;
    rc = sqlite3_exec(db, "PRAGMA quick_check;", quick_check_ok, &accepted, nullptr);
    if (rc == SQLITE_OK && accepted) return SQLITE_OK;
  }
  const int code = rc == SQLITE_OK ? SQLITE_CORRUPT : rc;
  damaged = rc == SQLITE_ABORT || (db != nullptr && has_damage_code(db));
  log.warn("Cache database {} failed its check: {}", path,
           rc == SQLITE_ABORT ? "quick_check found damage" : (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
  sqlite3_close_v2(db);
  db = nullptr;
  return code;
}

}  // namespace

bool is_damage_code(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool has_damage_code(sqlite3* db) { return db != nullptr && is_damage_code(sqlite3_extended_errcode(db)); }

void harden_connection(sqlite3* db) {
  if (db == nullptr) return;
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kCacheBlobLimit);
  sqlite3_busy_timeout(db, kCacheBusyTimeoutMs);
  sqlite3_exec(db, "PRAGMA trusted_schema=OFF;", nullptr, nullptr, nullptr);
}

int open_cache_database(const std::string& path, sqlite3*& db, const LogModule& log, bool check) {
  db = nullptr;
  bool damaged = false;
  const int rc = try_open(path, db, log, check, damaged);
  if (rc == SQLITE_OK || !damaged) return rc;
  log.warn("Deleting the damaged cache {}; it will be rebuilt", path);
  delete_cache_database(path, log);
  return try_open(path, db, log, check, damaged);
}

void delete_cache_database(const std::string& path, const LogModule& log) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::error_code ec;
    std::filesystem::remove(path_from_utf8(path + suffix), ec);
    if (ec && ec != std::errc::no_such_file_or_directory) log.warn("Failed to delete {}{}: {}", path, suffix, ec.message());
  }
}

ScopedTransaction::~ScopedTransaction() { rollback(); }

void ScopedTransaction::rollback() {
  if (!active) return;
  active = false;
  if (sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) {
    log->error("Failed to roll back transaction (uh oh?): {}", sqlite3_errmsg(db));
  }
}

bool ScopedTransaction::begin(const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    log->error("Failed to start transaction: {}", sqlite3_errmsg(db));
    return false;
  }
  active = true;
  return true;
}

bool ScopedTransaction::commit() {
  if (!active) return false;
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    log->error("Failed to commit transaction: {}", sqlite3_errmsg(db));
    return false;
  }
  active = false;
  return true;
}

int exec_with_row_callback(sqlite3* db, const std::string& sql, bool& found) {
  return sqlite3_exec(db, sql.c_str(), any_row, &found, nullptr);
}

int exec_with_row_callback(sqlite3* db, const std::string& sql, int32_t& value) {
  return sqlite3_exec(db, sql.c_str(), first_integer, &value, nullptr);
}

}  // namespace ruvive::gfx
