// The WebGPU blob cache without a device: round trips, damage and impossible sizes as misses,
// the unused-entry prune (vacuum at a quarter, checkpoint below), and no prune when lazy.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/file_services.hpp"
#include "kit_config.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"
#include "webgpu/blob_cache.hpp"

namespace {

using namespace ruvive::webgpu;
using Bytes = std::vector<uint8_t>;

class BlobCache : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = ruvive::kit_config();
    folder_ = ruvive::path_to_utf8(dir_.path());
    ruvive::kit_config().cacheFolder = folder_.c_str();
    ruvive::kit_config().lazyPipelines = false;
    reset_blob_cache_for_testing();
  }
  void TearDown() override {
    reset_blob_cache_for_testing();
    ruvive::kit_config() = saved_;
  }
  // Runs SQL on the file from a second connection (the cache closed).
  void poke(const std::string& sql) {
    shutdown_blob_cache();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(ruvive::path_to_utf8(dir_.path() / "dawn_cache.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  Bytes load(const std::string& key) {
    const size_t size = blob_cache_load(key.data(), key.size(), nullptr, 0);
    Bytes out(size);
    if (size == 0) return out;
    if (blob_cache_load(key.data(), key.size(), out.data(), out.size()) != size) out.clear();
    return out;
  }
  void store(const std::string& key, const Bytes& value) { blob_cache_store(key.data(), key.size(), value.data(), value.size()); }

  kit_test::TempDir dir_{"zk2-blob"};
  std::string folder_;
  RuviveConfig saved_;
};

Bytes compressible(size_t n) { return Bytes(n, 0x5A); }
Bytes noise(size_t n, uint32_t seed) {
  Bytes out(n);
  for (auto& b : out) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
  return out;
}

TEST_F(BlobCache, ValuesSurviveARestartAndDamageIsAMiss) {
  store("packed", compressible(5000));
  store("raw", noise(300, 1));
  EXPECT_EQ(load("packed"), compressible(5000));
  shutdown_blob_cache();
  EXPECT_EQ(load("packed"), compressible(5000)) << "the next launch reads what this one stored";
  EXPECT_EQ(load("raw"), noise(300, 1));
  Bytes wrong(10);
  EXPECT_EQ(blob_cache_load("raw", 3, wrong.data(), wrong.size()), 300u) << "a wrong capacity only gives the size";
  EXPECT_EQ(load("absent"), Bytes{});

  struct Case {
    const char* name;
    const char* sql;
  };
  const Case cases[] = {
      {"flipped byte", "UPDATE cache SET value = CAST(zeroblob(1) || substr(value, 2) AS BLOB) WHERE compressed = 0"},
      {"size 0", "UPDATE cache SET size = 0 WHERE compressed = 0"},
      {"size above 64 MiB", "UPDATE cache SET size = 100000000 WHERE compressed = 0"},
      {"raw size differs", "UPDATE cache SET size = 299 WHERE compressed = 0"},
      {"frame size differs", "UPDATE cache SET size = 4999 WHERE compressed = 1"},
  };
  for (const Case& c : cases) {
    store("raw", noise(300, 1));
    store("packed", compressible(5000));
    poke(c.sql);
    const bool raw_ok = load("raw") == noise(300, 1);
    const bool packed_ok = load("packed") == compressible(5000);
    EXPECT_FALSE(raw_ok && packed_ok) << c.name << ": a damaged entry is a miss";
    EXPECT_EQ(blob_cache_load("raw", 3, nullptr, 0) == 0 || raw_ok, true) << c.name;
  }
}

TEST_F(BlobCache, UnusedEntriesArePrunedAfterStartUp) {
  struct Case {
    int unused;
    bool vacuumed;
  };
  for (const Case& c : {Case{100, true}, Case{99, false}}) {
    reset_blob_cache_for_testing();
    std::filesystem::remove(dir_.path() / "dawn_cache.db");
    std::filesystem::remove(dir_.path() / "dawn_cache.db-wal");
    for (int i = 0; i < 400; ++i) store("k" + std::to_string(i), noise(3000, uint32_t(i)));
    shutdown_blob_cache();
    reset_blob_cache_for_testing();
    for (int i = c.unused; i < 400; ++i) ASSERT_FALSE(load("k" + std::to_string(i)).empty());
    ruvive::testing::LogCapture log;
    prune_unused_blob_entries();
    EXPECT_TRUE(log.contains("Pruned " + std::to_string(c.unused) + " stale Dawn cache entries"));
    EXPECT_EQ(*blob_cache_query_int("SELECT COUNT(*) FROM cache"), 400 - c.unused);
    const int64_t free_pages = *blob_cache_query_int("PRAGMA freelist_count");
    EXPECT_EQ(free_pages == 0, c.vacuumed) << c.unused;
  }
}

TEST_F(BlobCache, LazyRunsKeepOtherAreasEntries) {
  for (int i = 0; i < 10; ++i) store("k" + std::to_string(i), noise(100, uint32_t(i)));
  shutdown_blob_cache();
  reset_blob_cache_for_testing();
  ruvive::kit_config().lazyPipelines = true;
  ASSERT_FALSE(load("k1").empty());
  prune_unused_blob_entries();
  EXPECT_EQ(*blob_cache_query_int("SELECT COUNT(*) FROM cache"), 10);
}

TEST_F(BlobCache, NoCacheFolderMeansNoCache) {
  ruvive::kit_config().cacheFolder = "";
  store("a", noise(10, 3));
  EXPECT_EQ(load("a"), Bytes{});
}

}  // namespace
