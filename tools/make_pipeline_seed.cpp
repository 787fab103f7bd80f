// Writes the pipeline-cache seed the program carries (textures/initial_pipeline_cache.db) from a
// pipeline cache the kit recorded while drawing its own scenes: the clear and GX rows and their
// uses, in a rollback-journal database at layout epoch 0, so that it merges as an initial seed.
//
//   make_pipeline_seed <recorded pipeline_cache.db> <seed to write>
//
// Record a cache first, e.g. with the program on the fixture disc:
//   ZK2_USER_PATH=/tmp/u ZK2_HEADLESS=1 ZK2_FRAMES=60 build/zorvani_kavel2_port <fixture disc>
// then point the tool at the cache folder's "pipeline_cache.db".
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

bool run(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return true;
  std::fprintf(stderr, "make_pipeline_seed: %s\n  in: %s\n", error != nullptr ? error : "?", sql.c_str());
  sqlite3_free(error);
  return false;
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_pipeline_seed <recorded pipeline_cache.db> <seed to write>\n");
    return 2;
  }
  const std::string source = argv[1];
  const std::string target = argv[2];
  const std::string building = target + ".building";
  std::error_code ec;
  std::filesystem::remove(building, ec);
  sqlite3* db = nullptr;
  if (sqlite3_open(building.c_str(), &db) != SQLITE_OK) {
    std::fprintf(stderr, "make_pipeline_seed: cannot create %s\n", building.c_str());
    return 1;
  }
  const bool ok =
      run(db, "PRAGMA page_size = 4096; PRAGMA journal_mode = DELETE;") &&
      run(db, "ATTACH DATABASE " + quoted("file:" + source + "?mode=ro") + " AS recorded;") &&
      run(db,
          "CREATE TABLE ruvive_schema(value INTEGER);"
          "INSERT INTO ruvive_schema(value) VALUES (1);"
          "CREATE TABLE pipeline_cache (type INTEGER NOT NULL, hash INTEGER NOT NULL, config_version INTEGER NOT "
          "NULL, config_size INTEGER NOT NULL, config BLOB NOT NULL, first_frame_used INTEGER NOT NULL, PRIMARY KEY "
          "(type, hash));"
          "CREATE INDEX pipeline_cache_load_order_idx ON pipeline_cache(type, config_version, first_frame_used);"
          "CREATE TABLE pipeline_use (context INTEGER NOT NULL, hash INTEGER NOT NULL, PRIMARY KEY (context, hash)) "
          "WITHOUT ROWID;") &&
      // Particle-effect and water rows are left out: nothing in the kit builds them yet.
      run(db,
          "INSERT INTO pipeline_cache SELECT type, hash, config_version, config_size, config, first_frame_used FROM "
          "recorded.pipeline_cache WHERE (type = 0 AND config_version = 5 AND config_size = 64) OR (type = 1 AND "
          "config_version = 16 AND config_size = 2788) ORDER BY first_frame_used, type, hash;") &&
      run(db,
          "INSERT OR IGNORE INTO pipeline_use SELECT u.context, u.hash FROM recorded.pipeline_use u WHERE u.hash IN "
          "(SELECT hash FROM pipeline_cache) ORDER BY u.context, u.hash;") &&
      run(db, "DETACH DATABASE recorded; PRAGMA user_version = 0; VACUUM;");
  sqlite3_stmt* s = nullptr;
  if (ok && sqlite3_prepare_v2(db,
                               "SELECT (SELECT COUNT(*) FROM pipeline_cache WHERE type = 0), (SELECT COUNT(*) FROM "
                               "pipeline_cache WHERE type = 1), (SELECT COUNT(*) FROM pipeline_use), (SELECT "
                               "COUNT(DISTINCT context) FROM pipeline_use)",
                               -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW) {
    std::printf("seed: %d clear rows, %d GX rows, %d uses over %d contexts\n", sqlite3_column_int(s, 0),
                sqlite3_column_int(s, 1), sqlite3_column_int(s, 2), sqlite3_column_int(s, 3));
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  if (!ok) {
    std::filesystem::remove(building, ec);
    return 1;
  }
  std::filesystem::rename(building, target, ec);
  if (ec) {
    std::fprintf(stderr, "make_pipeline_seed: cannot replace %s: %s\n", target.c_str(), ec.message().c_str());
    return 1;
  }
  return 0;
}
