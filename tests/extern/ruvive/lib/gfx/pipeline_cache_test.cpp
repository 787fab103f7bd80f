// The pipeline cache without a device: the row checks (sample counts, the GX edits, refusals and
// the validator), the database (schema, layout epoch, prune, context queries, upserts, damage,
// a second process holding the file), the seeds (merged whole or not at all, refused views and
// epochs, the seed file system's codes) and the writer.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "gfx/file_services.hpp"
#include "gfx/pipeline_cache.hpp"
#include "gx/pipeline_config.hpp"
#include "kit_config.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"
#include "tests/fixtures/gx_shader_configs.hpp"
#include "tests/fixtures/pipeline_seed_writer.hpp"

namespace {

using namespace ruvive::gfx;
using Bytes = std::vector<uint8_t>;

struct Queued {
  ShaderType type;
  Bytes record;
};

uint32_t u32_at(const Bytes& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

class PipelineCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = ruvive::kit_config();
    folder_ = ruvive::path_to_utf8(dir_.path());
    ruvive::kit_config().cacheFolder = folder_.c_str();
    ruvive::kit_config().pipelineCacheSeed = {};
    ruvive::kit_config().extraPipelineCache = {};
    ruvive::kit_config().extraPipelineCachePath = nullptr;
    ruvive::kit_config().resourceFolder = folder_.c_str();
    ruvive::kit_config().skipPipelineSeed = false;
    ruvive::kit_config().skipPbrPipelines = false;
    ruvive::kit_config().lazyPipelines = false;
    set_cache_device_facts_for_testing(&facts_);
    set_cached_row_sink_for_testing([this](ShaderType type, const uint8_t* record, size_t size, uint32_t) {
      queued_.push_back({type, Bytes(record, record + size)});
    });
    reset_pipeline_cache_for_testing();
  }
  void TearDown() override {
    reset_pipeline_cache_for_testing();
    set_cached_row_sink_for_testing(nullptr);
    set_cache_device_facts_for_testing(nullptr);
    ruvive::kit_config() = saved_;
  }
  std::filesystem::path db_path() const { return dir_.path() / "pipeline_cache.db"; }

  kit_test::TempDir dir_{"zk2-pcache"};
  std::string folder_;
  RuviveConfig saved_;
  CacheDeviceFacts facts_;
  std::vector<Queued> queued_;
};

Bytes clear_record(uint32_t samples) {
  Bytes r(64, 0);
  const uint32_t version = 5;
  std::memcpy(r.data() + 44, &version, 4);
  std::memcpy(r.data() + 52, &samples, 4);
  return r;
}

TEST_F(PipelineCacheTest, ClearRowsFollowTheDeviceSampleCount) {
  struct Case {
    uint32_t device, stored;
    std::vector<uint32_t> queued;
  };
  const Case cases[] = {{4, 1, {4, 1}}, {1, 4, {1}}, {4, 4, {4}}, {1, 1, {1}}};
  for (const Case& c : cases) {
    facts_.msaa = c.device;
    queued_.clear();
    CachedRowStats stats;
    const Bytes r = clear_record(c.stored);
    queue_cached_row(0, 5, r.data(), r.size(), 10, {}, stats);
    std::vector<uint32_t> got;
    for (const Queued& q : queued_) got.push_back(u32_at(q.record, 52));
    EXPECT_EQ(got, c.queued) << c.device << " " << c.stored;
    EXPECT_EQ(stats.rows, 1u);
  }
  // Unknown kinds, wrong sizes and wrong inner versions are ignored without counting.
  queued_.clear();
  CachedRowStats stats;
  Bytes r = clear_record(1);
  queue_cached_row(0, 4, r.data(), r.size(), 0, {}, stats);
  queue_cached_row(2, 1, r.data(), r.size(), 0, {}, stats);
  queue_cached_row(0, 5, r.data(), 63, 0, {}, stats);
  queue_cached_row(0, 5, nullptr, 64, 0, {}, stats);
  r[44] = 4;
  queue_cached_row(0, 5, r.data(), r.size(), 0, {}, stats);
  EXPECT_EQ(stats.rows, 0u);
  EXPECT_TRUE(queued_.empty());
}

TEST_F(PipelineCacheTest, GxRowsAreNormalisedCheckedAndValidated) {
  struct Case {
    const char* name;
    void (*edit)(ruvive::gx::PipelineConfig&);
    uint32_t device_msaa;
    bool pbr_off;
    int outcome;  // 0 queued, 1 skipped, 2 invalid, 3 PBR skipped
  };
  const Case cases[] = {
      {"plain", [](ruvive::gx::PipelineConfig&) {}, 1, false, 0},
      {"scene row at 1 sample on 4x", [](ruvive::gx::PipelineConfig&) {}, 4, false, 2},
      {"shadow pass 3", [](ruvive::gx::PipelineConfig& p) { p.shadowPass = 3; }, 1, false, 1},
      {"shadow pass without the shadow flag", [](ruvive::gx::PipelineConfig& p) { p.shadowPass = 1; }, 1, false, 1},
      {"damaged: cull mode 3", [](ruvive::gx::PipelineConfig& p) { p.cullMode = 3; }, 1, false, 2},
      {"damaged: no TEV stage", [](ruvive::gx::PipelineConfig& p) { p.shaderConfig.tevStageCount = 0; }, 1, false, 2},
      {"PBR with PBR off", [](ruvive::gx::PipelineConfig& p) { reinterpret_cast<uint8_t*>(&p)[11] = 1; }, 1, true, 3},
  };
  for (const Case& c : cases) {
    facts_.msaa = c.device_msaa;
    ruvive::kit_config().skipPbrPipelines = c.pbr_off;
    ruvive::gx::PipelineConfig p = fixtures::valid_gx_pipeline_config();
    c.edit(p);
    queued_.clear();
    CachedRowStats stats;
    queue_cached_row(1, 16, &p, sizeof p, 3, {}, stats);
    const uint64_t counts[] = {stats.rows, stats.skipped, stats.invalid, stats.pbr_skipped};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(counts[k], k == c.outcome ? 1u : 0u) << c.name << " counter " << k;
    EXPECT_EQ(queued_.size(), c.outcome == 0 ? 1u : 0u) << c.name;
    for (const Queued& q : queued_) {
      ruvive::gx::PipelineConfig back;
      std::memcpy(&back, q.record.data(), sizeof back);
      EXPECT_EQ(ruvive::gx::validate_pipeline_config(back), "") << c.name << ": only validated records are queued";
    }
  }
}

TEST_F(PipelineCacheTest, AlphaCompareReferencesFoldPerComparison) {
  struct Case {
    uint32_t compare, reference, expected;
  };
  const Case cases[] = {{3, 255, 255}, {3, 200, 256}, {4, 255, 255}, {1, 0, 0},   {1, 9, 256},
                        {6, 0, 0},     {2, 3, 256},   {5, 0, 256},   {0, 77, 0}, {7, 77, 0}};
  for (const Case& c : cases) {
    ruvive::gx::PipelineConfig p = fixtures::valid_gx_pipeline_config();
    auto* bytes = reinterpret_cast<uint8_t*>(&p);
    std::memcpy(bytes + 2652, &c.compare, 4);
    std::memcpy(bytes + 2656, &c.reference, 4);
    Bytes record(bytes, bytes + sizeof p);
    const int verdict = check_gx_row(record.data());
    if (verdict != 0) continue;  // a comparison the generator refuses is not the point here
    EXPECT_EQ(u32_at(record, 2656), c.expected) << c.compare << " " << c.reference;
  }
}

TEST_F(PipelineCacheTest, NewFileGetsSchemaEpochAndNoPurgeLine) {
  ruvive::testing::LogCapture log;
  ASSERT_TRUE(open_pipeline_cache_db());
  int32_t epoch = -1;
  sqlite3* db = pipeline_cache_connection();
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr);
  if (sqlite3_step(s) == SQLITE_ROW) epoch = sqlite3_column_int(s, 0);
  sqlite3_finalize(s);
  EXPECT_EQ(epoch, 3);
  EXPECT_FALSE(log.contains("Dropped"));
  EXPECT_TRUE(log.contains("No bundled initial pipeline cache found"));
}

TEST_F(PipelineCacheTest, OldEpochDropsGxRowsAndOldVersionsArePruned) {
  fixtures::PipelineSeedSpec spec;
  spec.user_version = 2;
  for (int i = 0; i < 40; ++i) spec.rows.push_back({1, uint64_t(i + 1), 16, Bytes(2788, 0), 5});
  for (int i = 0; i < 3; ++i) spec.rows.push_back({0, uint64_t(100 + i), 5, clear_record(1), 5});
  spec.rows.push_back({1, 500, 15, Bytes(2788, 0), 1});
  spec.rows.push_back({0, 501, 4, Bytes(64, 0), 1});
  spec.rows.push_back({0, 502, 6, Bytes(64, 0), 1});
  fixtures::write_pipeline_seed_file(db_path(), spec);
  ruvive::testing::LogCapture log;
  ASSERT_TRUE(open_pipeline_cache_db());
  EXPECT_TRUE(log.contains("Dropped 41 GX pipeline cache rows of cache layout epoch 2 (now 3)"));
  prune_pipeline_cache();
  sqlite3* db = pipeline_cache_connection();
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT hash FROM pipeline_cache ORDER BY hash", -1, &s, nullptr);
  std::vector<int64_t> left;
  while (sqlite3_step(s) == SQLITE_ROW) left.push_back(sqlite3_column_int64(s, 0));
  sqlite3_finalize(s);
  EXPECT_EQ(left, (std::vector<int64_t>{100, 101, 102, 502})) << "v4 pruned, v6 (newer) kept";
}

TEST_F(PipelineCacheTest, ContextQueriesUpsertsAndSignedValues) {
  ASSERT_TRUE(open_pipeline_cache_db());
  const uint64_t big = 0x8000000000000001ull;
  const Bytes r = clear_record(1);
  for (uint64_t h : {uint64_t(1), uint64_t(2), uint64_t(3), big}) {
    ASSERT_TRUE(upsert_pipeline_row({0, h, 5, r, 100}));
  }
  ASSERT_TRUE(upsert_pipeline_row({0, 1, 5, r, 200}));
  ASSERT_TRUE(upsert_pipeline_row({0, 2, 5, r, 50}));
  const uint64_t w7 = uint64_t(7) << 32, w9 = uint64_t(0x80000009) << 32;
  for (uint64_t ctx : {w7 | 0, w7 | 5, w7 | 6}) EXPECT_TRUE(insert_pipeline_use(ctx, 1));
  EXPECT_TRUE(insert_pipeline_use(w7 | 5, 1)) << "a repeated use is fine";
  for (uint64_t ctx : {w9 | 0, w9 | 5, w9 | 6}) EXPECT_TRUE(insert_pipeline_use(ctx, 2));
  EXPECT_TRUE(insert_pipeline_use(w7 | 5, big));
  EXPECT_TRUE(insert_pipeline_use((uint64_t(8) << 32) | 1, 3));

  sqlite3* db = pipeline_cache_connection();
  const auto scalar = [&](const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    int64_t v = -1;
    if (sqlite3_step(s) == SQLITE_ROW) v = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return v;
  };
  EXPECT_EQ(scalar("SELECT first_frame_used FROM pipeline_cache WHERE hash = 1"), 100);
  EXPECT_EQ(scalar("SELECT first_frame_used FROM pipeline_cache WHERE hash = 2"), 50);
  EXPECT_EQ(uint64_t(scalar("SELECT hash FROM pipeline_cache WHERE first_frame_used = 100 AND hash < 0")), big);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM pipeline_use"), 8);

  struct Case {
    uint64_t context;
    uint64_t rows;
  };
  const Case cases[] = {{w7 | 0xFFFFFFFFull, 2}, {w7 | 5, 2}, {w7 | 6, 1}, {uint64_t(8) << 32 | 0xFFFFFFFFull, 1}};
  for (const Case& c : cases) {
    CachedRowStats stats;
    queued_.clear();
    ASSERT_TRUE(load_context_rows(c.context, {}, stats));
    EXPECT_EQ(stats.rows, c.rows) << std::hex << c.context;
  }
  // Shared rows: used by three contexts above 1; a world id with its top bit set is negative.
  bool ok = true;
  const uint64_t queued = prefetch_context_rows(uint64_t(8) << 32 | 1, true, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(queued, 2u) << "the area's own row and handle 1, shared by three areas of world 7";
}

TEST_F(PipelineCacheTest, DamagedFilesAreRebuiltAndASecondProcessIsWaitedFor) {
  {
    std::ofstream out(db_path(), std::ios::binary);
    out << std::string(8192, 'x');
  }
  ruvive::testing::LogCapture log;
  ASSERT_TRUE(open_pipeline_cache_db());
  EXPECT_TRUE(log.contains("Deleting the damaged cache"));
  ASSERT_TRUE(upsert_pipeline_row({0, 1, 5, clear_record(1), 1}));

  // Another instance holds a write transaction for a moment: the writer waits instead of giving up.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(ruvive::path_to_utf8(db_path()).c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  start_pipeline_cache_writer();
  queue_row_write({0, 2, 5, clear_record(1), 1});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  stop_pipeline_cache_writer();
  EXPECT_FALSE(pipeline_cache_disabled());
  EXPECT_FALSE(log.contains("Failed to start transaction"));
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(pipeline_cache_connection(), "SELECT COUNT(*) FROM pipeline_cache", -1, &s, nullptr);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(s, 0), 2);
  sqlite3_finalize(s);
}

class PipelineSeedTest : public PipelineCacheTest {
 protected:
  void use_seed(const Bytes& seed) {
    seed_ = seed;
    ruvive::kit_config().pipelineCacheSeed = {seed_.data(), seed_.size()};
  }
  int64_t count(const char* table) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(pipeline_cache_connection(), (std::string("SELECT COUNT(*) FROM ") + table).c_str(), -1, &s,
                       nullptr);
    int64_t v = -1;
    if (sqlite3_step(s) == SQLITE_ROW) v = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return v;
  }
  Bytes seed_;
};

fixtures::PipelineSeedSpec good_seed() {
  fixtures::PipelineSeedSpec spec;
  spec.user_version = 0;
  ruvive::gx::PipelineConfig gx = fixtures::valid_gx_pipeline_config();
  const auto* b = reinterpret_cast<const uint8_t*>(&gx);
  spec.rows.push_back({1, hash_gx_pipeline_config(b, 1), 16, Bytes(b, b + sizeof gx), 3});
  spec.rows.push_back({0, 11, 5, clear_record(1), 1});
  spec.uses = {{0, 11}, {1, 11}};
  return spec;
}

TEST_F(PipelineSeedTest, SeedsMergeWholeOrNotAtAll) {
  struct Case {
    const char* name;
    void (*edit)(fixtures::PipelineSeedSpec&);
    int64_t rows, uses;
    const char* line;
  };
  const Case cases[] = {
      {"good", [](fixtures::PipelineSeedSpec&) {}, 2, 2, "Seeded pipeline cache from ':embedded-initial-pipeline-cache:' (2 rows merged, 0 rows skipped)"},
      {"epoch 2", [](fixtures::PipelineSeedSpec& s) { s.user_version = 2; }, 0, 0, "built for GX layout epoch 2, this build is at 3"},
      {"schema 2", [](fixtures::PipelineSeedSpec& s) { s.schema = 2; }, 0, 0, "does not use schema version 1"},
      {"tables as views", [](fixtures::PipelineSeedSpec& s) { s.as_views = true; }, 0, 0, "are not plain tables"},
      {"short blob", [](fixtures::PipelineSeedSpec& s) { s.rows[1].size_override = 65; }, 1, 2, "(1 rows merged, 1 rows skipped)"},
      {"damaged GX row", [](fixtures::PipelineSeedSpec& s) { s.rows[0].config[2744] = 3; }, 1, 2, "(1 rows merged, 1 rows skipped)"},
  };
  for (const Case& c : cases) {
    reset_pipeline_cache_for_testing();
    std::filesystem::remove(db_path());
    fixtures::PipelineSeedSpec spec = good_seed();
    c.edit(spec);
    use_seed(fixtures::pipeline_seed_bytes(spec));
    ruvive::testing::LogCapture log;
    ASSERT_TRUE(open_pipeline_cache_db()) << c.name;
    EXPECT_EQ(count("pipeline_cache"), c.rows) << c.name;
    EXPECT_EQ(count("pipeline_use"), c.uses) << c.name;
    EXPECT_TRUE(log.contains(c.line)) << c.name << "\n" << log.all();
  }
  // A seed cut off inside its pages: nothing of it lands.
  reset_pipeline_cache_for_testing();
  std::filesystem::remove(db_path());
  fixtures::PipelineSeedSpec big = good_seed();
  for (int i = 0; i < 400; ++i) big.rows.push_back({0, uint64_t(1000 + i), 5, clear_record(1), 9});
  Bytes cut = fixtures::pipeline_seed_bytes(big);
  cut.resize(cut.size() / 2);
  use_seed(cut);
  ASSERT_TRUE(open_pipeline_cache_db());
  EXPECT_EQ(count("pipeline_cache"), 0);
  EXPECT_FALSE(pipeline_cache_disabled()) << "an unreadable seed leaves the cache enabled";
}

TEST_F(PipelineSeedTest, SkippedSeedAndSeedNames) {
  use_seed(fixtures::pipeline_seed_bytes(good_seed()));
  ruvive::kit_config().skipPipelineSeed = true;
  ruvive::testing::LogCapture log;
  ASSERT_TRUE(open_pipeline_cache_db());
  EXPECT_EQ(count("pipeline_cache"), 0);
  EXPECT_FALSE(log.contains("Seeded")) << log.all();
  EXPECT_FALSE(log.contains("No bundled")) << log.all();

  ruvive::kit_config().pipelineCacheSeed = {};
  struct Case {
    const char* base;
    const char* expected;
  };
  const Case cases[] = {{"", "initial_pipeline_cache.db"},
                        {"/r/", "/r/initial_pipeline_cache.db"},
                        {"C:\\r\\", "C:\\r\\initial_pipeline_cache.db"},
                        {"/r", "/r/initial_pipeline_cache.db"}};
  for (const Case& c : cases) {
    ruvive::kit_config().resourceFolder = c.base;
    EXPECT_EQ(initial_seed_name(), c.expected);
  }
}

TEST(PipelineSeedFileSystem, ReadOnlyCodes) {
  ASSERT_TRUE(register_seed_vfs());
  sqlite3_vfs* vfs = sqlite3_vfs_find("ruvive_pipeline_cache_sdl_vfs");
  ASSERT_NE(vfs, nullptr);
  const RuviveConfig saved = ruvive::kit_config();
  static const uint8_t kSeed[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ruvive::kit_config().pipelineCacheSeed = {kSeed, sizeof kSeed};
  std::vector<uint8_t> storage(size_t(vfs->szOsFile));
  auto* file = reinterpret_cast<sqlite3_file*>(storage.data());
  int out = 0;
  EXPECT_EQ(vfs->xOpen(vfs, ":embedded-initial-pipeline-cache:", file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MAIN_DB, &out),
            SQLITE_CANTOPEN);
  ASSERT_EQ(vfs->xOpen(vfs, ":embedded-initial-pipeline-cache:", file, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &out),
            SQLITE_OK);
  EXPECT_EQ(out, SQLITE_OPEN_READONLY);
  uint8_t buffer[8];
  std::memset(buffer, 0xAA, sizeof buffer);
  EXPECT_EQ(file->pMethods->xRead(file, buffer, 8, 6), SQLITE_IOERR_SHORT_READ);
  EXPECT_EQ(buffer[3], 10);
  EXPECT_EQ(buffer[4], 0) << "the tail is zero-filled";
  EXPECT_EQ(file->pMethods->xWrite(file, buffer, 1, 0), SQLITE_READONLY);
  EXPECT_EQ(file->pMethods->xTruncate(file, 0), SQLITE_READONLY);
  sqlite3_int64 size = 0;
  EXPECT_EQ(file->pMethods->xFileSize(file, &size), SQLITE_OK);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(file->pMethods->xDeviceCharacteristics(file), 0x2800);
  file->pMethods->xClose(file);
  EXPECT_EQ(vfs->xDelete(vfs, "x", 0), SQLITE_READONLY);
  ruvive::kit_config() = saved;
}

}  // namespace
