// What the kit's two SQLite caches share: opening a cache file (hardened, with an optional
// integrity check and self-repair by deletion), deleting a database with its companion files, the
// scoped transaction, and the runners that read a flag or an integer from a statement's rows.
#pragma once

#include <cstdint>
#include <string>

#include "log.hpp"

struct sqlite3;

namespace ruvive::gfx {

// Stored values longer than this are refused by every cache connection.
inline constexpr int kCacheBlobLimit = 64 * 1024 * 1024;
// How long a connection waits for another process holding the file.
inline constexpr int kCacheBusyTimeoutMs = 5000;

// Primary code (low 8 bits) 11 (corrupt) or 26 (not a database).
bool is_damage_code(int code);
// The connection's last extended error code is a damage code.
bool has_damage_code(sqlite3* db);

// Applies the limits every cache or seed connection runs under: defensive mode, untrusted schema,
// no extension loading, the blob length limit and the busy timeout.
void harden_connection(sqlite3* db);

// Opens `path` read-write (created when missing). With `check`, a failed quick check deletes the
// file and its companions and tries once more. 0 when `db` holds a usable connection.
int open_cache_database(const std::string& path, sqlite3*& db, const LogModule& log, bool check);
// Removes the file and its "-wal", "-shm" and "-journal" companions.
void delete_cache_database(const std::string& path, const LogModule& log);

struct ScopedTransaction {
  ScopedTransaction(sqlite3* connection, const LogModule& module) : db(connection), log(&module) {}
  ScopedTransaction(const ScopedTransaction&) = delete;
  ScopedTransaction& operator=(const ScopedTransaction&) = delete;
  ~ScopedTransaction();
  // Runs the begin text; logs "Failed to start transaction: {}" on failure.
  bool begin(const char* sql);
  // False (and still active) when COMMIT failed.
  bool commit();
  // Rolls an active transaction back now (as the destructor would).
  void rollback();

  sqlite3* db;
  const LogModule* log;
  bool active = false;
};

// Any-row form: sets `found` when the text returns a row.
int exec_with_row_callback(sqlite3* db, const std::string& sql, bool& found);
// First-integer form: the first column of each row as a signed 32-bit integer (0 for NULL).
int exec_with_row_callback(sqlite3* db, const std::string& sql, int32_t& value);

}  // namespace ruvive::gfx
